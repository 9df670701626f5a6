// The log list's model and the hand-over of log lines from the worker.
#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/log_target.h"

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

// The job's log target while the window runs. Append() runs on the worker:
// it only queues the line under a short lock and, when no delivery is
// pending, posts one queued call to the interface thread; it never waits for
// that thread. The interface thread drains the queue in order. The bridge is
// shared by the window and the worker, so it outlives whichever lets go
// first; once detached, lines are dropped.
class LogBridge final : public LogTarget, public std::enable_shared_from_this<LogBridge> {
 public:
  // `receiver` lives on the interface thread; `deliver` runs there, from
  // the event loop, whenever lines are waiting.
  LogBridge(QObject* receiver, std::function<void()> deliver);

  void Append(std::string line) override;

  // Interface thread: takes every waiting line, oldest first.
  std::vector<QString> Take();
  // Interface thread: no more deliveries; later lines are dropped. Called
  // before the receiver goes away.
  void Detach();
  bool Attached() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> queue_;
  QObject* receiver_;
  std::function<void()> deliver_;
  bool pending_ = false;
};

}  // namespace qm
