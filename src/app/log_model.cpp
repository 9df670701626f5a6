/*
 * Keeps the log's texts as a flat, append-only list until cleared, announcing each change to the
 * attached views.
 */
#include "app/log_model.h"

namespace qm {

int LogModel::rowCount(const QModelIndex& parent) const {
  // Only the invisible root has rows; a line has no children.
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

QVariant LogModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
    return lines_[static_cast<std::size_t>(index.row())];
  }
  return {};
}

void LogModel::Append(std::vector<QString> lines) {
  if (lines.empty()) return;
  const int first = rowCount();
  // An empty batch has returned above, as its range would end before it starts.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
  lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                std::make_move_iterator(lines.end()));
  endInsertRows();
}

void LogModel::Clear() {
  // The reset also makes views drop their stored indexes and selection.
  beginResetModel();
  lines_.clear();
  endResetModel();
}

QStringList LogModel::Lines() const {
  QStringList out;
  out.reserve(rowCount());
  for (const QString& line : lines_) out.push_back(line);
  return out;
}

}  // namespace qm
