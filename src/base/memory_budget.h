// One budget for the memory a conversion on several threads holds: entries
// loaded ahead, the entry the decoder works on, and the files waiting for
// their write or being written.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace qm {

// Holders count what they hold and give it back when it is freed. The
// decoder's own entry and pictures are what a one-thread run holds too, so
// they are always let in; what only a run on several threads holds (entries
// loaded ahead, copies kept for pool writes) is taken only as far as it
// fits beside what is held and beside the room the decoder's next entry is
// expected to need: as much as its last entry took (entry and pictures),
// and before its first entry is finished, all of it.
class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit) : limit_(limit), expected_(limit) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  std::size_t limit() const { return limit_; }

  // Held ahead: takes whatever fits, up to `cap`, and returns it; Add
  // counts more whether or not it fits; Give hands it back.
  std::size_t TakeUpTo(std::size_t cap);
  // All of `bytes` or nothing, as far as it fits.
  bool TryTake(std::size_t bytes);
  void Add(std::size_t bytes);
  void Give(std::size_t bytes);
  // What is held ahead (a picture decoded ahead of the decoder) passes to a
  // pool write as it is: still held, given back by GiveWriting.
  void PassToWriting(std::size_t bytes);

  // Held by pool writes, which give it back without any help from the
  // decoder: taken only when it fits.
  bool TryTakeWriting(std::size_t bytes);
  void GiveWriting(std::size_t bytes);
  // What pool writes hold now, waiting or being written.
  std::size_t Writing() const;
  // A picture the decoder counted (HoldPicture) and hands to a write as it
  // is, without a copy. Before its first entry is finished, when nothing
  // tells yet what its entries take, the room ahead is all kept for the
  // decoder; the picture's bytes, held already, then pass from the
  // decoder's pictures to the writes as long as what the run holds is
  // within the limit, so the first pictures are written on the pool too.
  // Otherwise as TryTakeWriting. Given back by GiveWriting.
  bool HandOverPicture(std::size_t bytes);

  // The entry the decoder works on, in place of the one before.
  void SetDecoderEntry(std::size_t bytes);
  // The same for an entry that was held ahead: its bytes pass to the
  // decoder's count as they are, in one step.
  void AheadToDecoderEntry(std::size_t bytes);
  // A picture the decoder allocates: waits until it fits beside what is
  // held, or no write holds anything (nothing would be given back by
  // waiting), then counts it until the decoder has finished its entry
  // (FinishEntry), whether it was freed or handed over (a copy of it is
  // counted by its write as well; the picture itself passes to the write,
  // HandOverPicture).
  void HoldPicture(std::size_t bytes);
  void FinishEntry();

 private:
  bool Fits(std::size_t bytes) const { return bytes <= limit_ && held_ <= limit_ - bytes; }
  // What may be held ahead of the decoder now.
  std::size_t RoomAhead() const;
  // TryTakeWriting with mutex_ held.
  bool TakeWriting(std::size_t bytes);

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable given_;
  std::size_t held_ = 0;
  std::size_t writing_ = 0;     // the part of held_ that writes hold
  std::size_t entry_ = 0;       // the part that the decoder's entry holds
  std::size_t pictures_ = 0;    // the part that the decoder's pictures hold
  std::size_t handedOver_ = 0;  // pictures of the decoder's entry that writes hold
  std::size_t expected_;        // what the decoder's last entry took
  bool entryFinished_ = false;  // the decoder has finished an entry
};

}  // namespace qm
