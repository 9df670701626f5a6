// The log list's model.
#pragma once

#include <QAbstractListModel>
#include <QString>
#include <vector>

namespace qm {

// The lines of the log list. A plain vector of texts with uniform rows, so
// that tens of thousands of lines stay cheap to append and to scroll.
class LogModel final : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Appends the lines in order as the last rows.
  void Append(std::vector<QString> lines);
  void Clear();
  const QString& Line(int row) const { return lines_[static_cast<std::size_t>(row)]; }
  QStringList Lines() const;

 private:
  std::vector<QString> lines_;
};

}  // namespace qm
