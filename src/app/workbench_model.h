// The workbench's entry table as a model of the toolkit's views: a row count
// the logic sets, and every cell asked of the logic as it is drawn, so that
// thousands of rows cost only the ones on screen.
#pragma once

#include <QAbstractTableModel>
#include <cstddef>

#include "ui/workbench_controller.h"

namespace qm {

class WorkbenchModel final : public QAbstractTableModel {
 public:
  WorkbenchModel(const ui::WorkbenchController& controller, QObject* parent);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // `rows` rows are shown from now on. Rows added at the end or taken from
  // it are told as such (the view keeps its scroll position and what it
  // can of its selection); the rows kept are told they may have changed
  // (sorted, filtered).
  void SetRowCount(std::size_t rows);

 private:
  const ui::WorkbenchController& controller_;
  int rows_ = 0;
};

}  // namespace qm
