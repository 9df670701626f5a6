#include "base/memory_budget.h"

#include <algorithm>
#include <cassert>

namespace qm {

std::size_t MemoryBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t MemoryBudget::TakeUpTo(std::size_t cap) {
  std::lock_guard lock(mutex_);
  const std::size_t bytes = held_ >= limit_ ? 0 : std::min(cap, limit_ - held_);
  held_ += bytes;
  return bytes;
}

void MemoryBudget::Add(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  held_ += bytes;
}

bool MemoryBudget::TryTake(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (!Fits(bytes)) return false;
  held_ += bytes;
  return true;
}

void MemoryBudget::Give(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    assert(bytes <= held_);
    held_ -= bytes;
  }
  given_.notify_all();
}

bool MemoryBudget::TryTakeWriting(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (!Fits(bytes)) return false;
  held_ += bytes;
  writing_ += bytes;
  return true;
}

void MemoryBudget::GiveWriting(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    assert(bytes <= writing_ && bytes <= held_);
    writing_ -= bytes;
    held_ -= bytes;
  }
  given_.notify_all();
}

void MemoryBudget::WaitForRoom(std::size_t bytes) {
  std::unique_lock lock(mutex_);
  given_.wait(lock, [&] { return writing_ == 0 || Fits(bytes); });
}

}  // namespace qm
