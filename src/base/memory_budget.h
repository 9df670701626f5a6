// One budget for the memory a conversion on several threads holds: entries
// loaded ahead, the entry the decoder works on, and the files waiting for
// their write or being written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qm {

// Holders count what they hold and give it back when it is freed. The
// decoder's own entry and picture are what a one-thread run holds too, so
// they are always let in (Add); everything that only a run on several
// threads holds (an entry loaded ahead, a copy kept for a pool write) is
// taken only when it fits beside what is held (TryTake), or waits for the
// pool's writes to give room back (WaitForRoom).
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::size_t limit() const { return limit_; }
  std::size_t held() const;
  // Takes whatever fits beside what is held, up to `cap`; returns it.
  std::size_t TakeUpTo(std::size_t cap);

  // Counts `bytes` whether or not they fit.
  void Add(std::size_t bytes);
  // Counts `bytes` when they fit beside what is held.
  bool TryTake(std::size_t bytes);
  void Give(std::size_t bytes);

  // Bytes held by writes, which give them back without any help from the
  // thread that waits for room.
  bool TryTakeWriting(std::size_t bytes);
  void GiveWriting(std::size_t bytes);
  // Returns once `bytes` fit beside what is held, or at once when no write
  // holds anything (nothing would be given back by waiting). Takes nothing.
  void WaitForRoom(std::size_t bytes);

 private:
  bool Fits(std::size_t bytes) const { return bytes <= limit_ && held_ <= limit_ - bytes; }

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable given_;
  std::size_t held_ = 0;
  std::size_t writing_ = 0;  // the part of held_ that writes hold
};

}  // namespace qm
