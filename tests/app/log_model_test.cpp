// The log list's model.
#include "app/log_model.h"

#include <gtest/gtest.h>

namespace qm {
namespace {

// Appends three batches, the second empty, and checks that rows keep their order, that a row past
// the end has no data and that clearing removes them all.
TEST(LogModelTest, AppendAndClearKeepRowsAndOrder) {
  LogModel model;
  model.Append({QStringLiteral("a"), QStringLiteral("b")});
  model.Append({});
  model.Append({QStringLiteral("c")});
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.Lines(), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(model.data(model.index(2), Qt::DisplayRole).toString(), QStringLiteral("c"));
  EXPECT_FALSE(model.data(model.index(3), Qt::DisplayRole).isValid());
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace qm
