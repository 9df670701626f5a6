/*
 * Counts bytes against one limit under one mutex, split between what is held ahead, the decoder's
 * entry and pictures, and pool writes. TakeUpTo, TryTake and TakeWriting measure a request against
 * RoomAhead and answer without waiting for room. Only HoldPicture waits, on given_, so the calls
 * that lower held_ notify it after unlocking. FinishEntry closes an entry and records its size as
 * the forecast for the next.
 */
#include "base/memory_budget.h"

#include <algorithm>
#include <cassert>

namespace qm {

// Needs mutex_ held. With a limit of 100, 30 held (10 of it the decoder's) and 50 expected, 40
// stay reserved and 30 are free. The comparisons come first because the unsigned subtractions
// would wrap.
std::size_t MemoryBudget::RoomAhead() const {
  const std::size_t decoder = entry_ + pictures_ + handedOver_;
  const std::size_t pending = expected_ > decoder ? expected_ - decoder : 0;
  return held_ >= limit_ || limit_ - held_ <= pending ? 0 : limit_ - held_ - pending;
}

std::size_t MemoryBudget::TakeUpTo(std::size_t cap) {
  std::lock_guard lock(mutex_);
  const std::size_t bytes = std::min(cap, RoomAhead());
  held_ += bytes;
  return bytes;
}

bool MemoryBudget::TryTake(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes > RoomAhead()) return false;
  held_ += bytes;
  return true;
}

void MemoryBudget::PassToWriting(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  assert(writing_ + bytes <= held_);
  writing_ += bytes;
}

void MemoryBudget::Add(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  held_ += bytes;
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
  return TakeWriting(bytes);
}

bool MemoryBudget::TakeWriting(std::size_t bytes) {
  if (bytes > RoomAhead()) return false;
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

std::size_t MemoryBudget::Writing() const {
  std::lock_guard lock(mutex_);
  return writing_;
}

bool MemoryBudget::HandOverPicture(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (entryFinished_ || bytes > pictures_ || held_ > limit_) return TakeWriting(bytes);
  pictures_ -= bytes;
  handedOver_ += bytes;
  writing_ += bytes;
  return true;
}

void MemoryBudget::SetDecoderEntry(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    assert(entry_ <= held_);
    held_ = held_ - entry_ + bytes;
    entry_ = bytes;
  }
  given_.notify_all();
}

void MemoryBudget::AheadToDecoderEntry(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    assert(entry_ + bytes <= held_);
    // The new entry's bytes are in held_ already, so only the old entry's leave it.
    held_ -= entry_;
    entry_ = bytes;
  }
  given_.notify_all();
}

void MemoryBudget::HoldPicture(std::size_t bytes) {
  std::unique_lock lock(mutex_);
  given_.wait(lock, [&] { return writing_ == 0 || Fits(bytes); });
  held_ += bytes;
  pictures_ += bytes;
}

void MemoryBudget::FinishEntry() {
  {
    std::lock_guard lock(mutex_);
    // Summed before the counters are cleared. Handed-over pictures count towards the forecast but
    // stay in held_ until GiveWriting returns them.
    expected_ = entry_ + pictures_ + handedOver_;
    held_ -= pictures_;
    pictures_ = 0;
    handedOver_ = 0;
    entryFinished_ = true;
  }
  given_.notify_all();
}

}  // namespace qm
