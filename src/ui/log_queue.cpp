#include "ui/log_queue.h"

namespace qm::ui {

LogQueue::LogQueue(std::function<void()> wake) : wake_(std::move(wake)) {}

void LogQueue::Append(std::string line) {
  std::lock_guard lock(mutex_);
  if (!wake_) return;
  queue_.push_back(std::move(line));
  if (pending_) return;
  pending_ = true;
  // Waking under the lock keeps Detach() from letting the window go while
  // the post is under way.
  wake_();
}

std::vector<std::string> LogQueue::Take() {
  std::deque<std::string> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(queue_);
    pending_ = false;
  }
  return {std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end())};
}

void LogQueue::Detach() {
  std::lock_guard lock(mutex_);
  wake_ = nullptr;
  queue_.clear();
}

bool LogQueue::Attached() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(wake_);
}

}  // namespace qm::ui
