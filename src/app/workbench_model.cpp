/*
 * Adapts the controller's rows and columns to the toolkit's table views. It stores nothing but a
 * row count: data() and headerData() ask the controller for text on each call. SetRowCount() is
 * how the logic's changes reach the views, so it has to follow every change of the rows, even one
 * that leaves their number the same.
 */
#include "app/workbench_model.h"

#include <QString>
#include <algorithm>
#include <limits>

namespace qm {

WorkbenchModel::WorkbenchModel(const ui::WorkbenchController& controller, QObject* parent)
    : QAbstractTableModel(parent), controller_(controller) {}

int WorkbenchModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

int WorkbenchModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ui::kWbColumnCount;
}

QVariant WorkbenchModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_) return {};
  const auto column = static_cast<ui::WbColumn>(index.column());
  if (role == Qt::DisplayRole) {
    return QString::fromStdString(
        controller_.CellText(static_cast<std::size_t>(index.row()), column));
  }
  if (role == Qt::TextAlignmentRole) {
    // Numbers line up on their last digit.
    const bool number = column == ui::WbColumn::Index || column == ui::WbColumn::Offset ||
                        column == ui::WbColumn::Size;
    return static_cast<int>((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  }
  return {};
}

QVariant WorkbenchModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
      section >= ui::kWbColumnCount) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  return QString::fromStdString(controller_.ColumnTitle(static_cast<ui::WbColumn>(section)));
}

void WorkbenchModel::SetRowCount(std::size_t rows) {
  // A view's rows are counted in int.
  const int count = static_cast<int>(std::min<std::size_t>(rows, std::numeric_limits<int>::max()));
  // Taken before rows_ changes, so rows just added are not also reported as changed.
  const int kept = std::min(count, rows_);
  if (count < rows_) {
    beginRemoveRows(QModelIndex(), count, rows_ - 1);
    // The count must change between the begin and end calls. Going from 5 rows to 3 removes rows 3
    // to 4; going from 3 to 5 inserts 3 to 4.
    rows_ = count;
    endRemoveRows();
  } else if (count > rows_) {
    beginInsertRows(QModelIndex(), rows_, count - 1);
    rows_ = count;
    endInsertRows();
  }
  if (kept > 0) emit dataChanged(index(0, 0), index(kept - 1, ui::kWbColumnCount - 1));
}

}  // namespace qm
