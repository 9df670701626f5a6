// The hand-over of log lines from a worker thread to the interface thread.
#include "app/log_bridge.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace qm {
namespace {

TEST(LogBridgeTest, WorkerNeverWaitsAndLinesArriveInOrder) {
  QObject receiver;
  std::vector<QString> delivered;
  int deliveries = 0;
  std::shared_ptr<LogBridge> bridge;
  bridge = std::make_shared<LogBridge>(&receiver, [&] {
    ++deliveries;
    for (QString& line : bridge->Take()) delivered.push_back(std::move(line));
  });

  // The interface thread does not serve its event loop while the worker
  // runs: a hand-over that waited for it would never let join() return.
  constexpr int kLines = 20000;
  std::thread worker([&] {
    for (int i = 0; i < kLines; ++i) bridge->Append("line " + std::to_string(i));
  });
  worker.join();
  EXPECT_TRUE(delivered.empty());

  QCoreApplication::processEvents();
  ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kLines));
  for (int i = 0; i < kLines; ++i) {
    ASSERT_EQ(delivered[static_cast<std::size_t>(i)], QStringLiteral("line %1").arg(i));
  }
  // One queued call served the whole burst.
  EXPECT_EQ(deliveries, 1);

  bridge->Append("after");
  QCoreApplication::processEvents();
  ASSERT_EQ(delivered.size(), static_cast<std::size_t>(kLines + 1));
  EXPECT_EQ(delivered.back(), QStringLiteral("after"));
}

TEST(LogBridgeTest, DetachedBridgeDropsLinesAndOutlivesItsReceiver) {
  auto receiver = std::make_unique<QObject>();
  int deliveries = 0;
  auto bridge = std::make_shared<LogBridge>(receiver.get(), [&] { ++deliveries; });
  bridge->Append("queued before detach");
  bridge->Detach();
  receiver.reset();
  // The worker may still be running after the window has gone.
  std::thread worker([bridge] {
    for (int i = 0; i < 1000; ++i) bridge->Append("late");
  });
  worker.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(deliveries, 0);
  EXPECT_TRUE(bridge->Take().empty());
  EXPECT_FALSE(bridge->Attached());
}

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
