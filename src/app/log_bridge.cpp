/*
 * Carries log lines from a worker thread to the interface thread and holds the list model that
 * shows such lines. Append queues under the mutex and posts one delivery, and further lines join
 * that delivery until Take empties the queue. The deliver callback therefore has to lead to Take,
 * or pending_ stays set and nothing more is posted.
 */
#include "app/log_bridge.h"

#include <QMetaObject>

namespace qm {

int LogModel::rowCount(const QModelIndex& parent) const {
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
  // The last row is inclusive: two lines added to three rows announce rows 3 to 4.
  beginInsertRows(QModelIndex(), first, first + static_cast<int>(lines.size()) - 1);
  lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()),
                std::make_move_iterator(lines.end()));
  endInsertRows();
}

void LogModel::Clear() {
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

LogBridge::LogBridge(QObject* receiver, std::function<void()> deliver)
    : receiver_(receiver), deliver_(std::move(deliver)) {}

void LogBridge::Append(std::string line) {
  std::lock_guard lock(mutex_);
  if (!receiver_) return;
  queue_.push_back(std::move(line));
  if (pending_) return;
  pending_ = true;
  // Posting only queues an event; the lock keeps Detach() from letting the
  // receiver go while the post is under way. The weak pointer lets the
  // delivery notice a bridge that is gone by the time it runs.
  std::weak_ptr<LogBridge> self = weak_from_this();
  QMetaObject::invokeMethod(
      receiver_,
      [self] {
        // Attached() has released the mutex by the time deliver_ runs, so the callback can call
        // Take() without deadlock.
        if (auto bridge = self.lock(); bridge && bridge->Attached()) bridge->deliver_();
      },
      Qt::QueuedConnection);
}

std::vector<QString> LogBridge::Take() {
  std::deque<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    // Swapping keeps the lock short; the text conversion below runs without holding up the worker.
    taken.swap(queue_);
    // Cleared under the same lock as the swap, so a line queued afterwards posts a new delivery
    // and is not stranded.
    pending_ = false;
  }
  std::vector<QString> lines;
  lines.reserve(taken.size());
  for (const std::string& line : taken) lines.push_back(QString::fromStdString(line));
  return lines;
}

void LogBridge::Detach() {
  std::lock_guard lock(mutex_);
  receiver_ = nullptr;
  queue_.clear();
}

bool LogBridge::Attached() const {
  std::lock_guard lock(mutex_);
  return receiver_ != nullptr;
}

}  // namespace qm
