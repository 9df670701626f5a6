#include "archive/entry_prefetch.h"

#include <algorithm>

#include "base/memory_budget.h"

namespace qm {

EntryPrefetcher::EntryPrefetcher(ArchiveSource& archive, const std::vector<ArchiveEntry>& entries,
                                 const Limits& limits, PauseGate& pause,
                                 const std::atomic<bool>& abort, unsigned threads,
                                 std::size_t window)
    : archive_(archive),
      entries_(entries),
      limits_(limits),
      pause_(pause),
      abort_(abort),
      window_(window ? window : 1),
      ring_(window_) {
  try {
    for (unsigned i = 0; i < (threads ? threads : 1); ++i) {
      threads_.Add([this] { Load(); });
    }
  } catch (...) {
    Stop();
    throw;
  }
}

EntryPrefetcher::~EntryPrefetcher() { Stop(); }

void EntryPrefetcher::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  loadable_.notify_all();
  threads_.Join();
  if (MemoryBudget* budget = limits_.budget) {
    for (std::optional<Result>& slot : ring_) {
      if (slot) budget->Give(slot->held);
      slot.reset();
    }
    budget->SetDecoderEntry(0);
  }
}

void EntryPrefetcher::HoldForDecoder(std::size_t bytes) {
  if (limits_.budget) limits_.budget->SetDecoderEntry(bytes);
}

EntryData EntryPrefetcher::LoadForDecoder(std::size_t index) {
  // The entry before is done with; this one counts once it is loaded.
  HoldForDecoder(0);
  EntryData data = LoadEntry(archive_, entries_[index], limits_);
  HoldForDecoder(data.bytes.capacity());
  return data;
}

void EntryPrefetcher::Load() {
  MemoryBudget* const budget = limits_.budget;
  for (;;) {
    pause_.Checkpoint();
    std::size_t index = 0;
    std::size_t room = static_cast<std::size_t>(-1);
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        while (next_ < entries_.size() && IsEmptyEntry(entries_[next_])) ++next_;
        if (stopping_ || next_ >= entries_.size()) return;
        if (next_ < taken_ + window_ && readyBytes_ < kBytesAhead && leftAt_ == kNone &&
            !abort_.load(std::memory_order_relaxed)) {
          // No room in the budget: the next Take() looks again.
          if (!budget) break;
          room = budget->TakeUpTo(kBytesAhead - readyBytes_);
          if (room > 0) break;
        }
        loadable_.wait(lock);
      }
      index = next_++;
    }
    Result result;
    result.index = index;
    try {
      std::optional<EntryData> data = LoadEntryWithin(archive_, entries_[index], limits_, room);
      if (data) {
        result.data = std::move(*data);
      } else {
        result.left = true;
      }
    } catch (...) {
      result.error = std::current_exception();
    }
    if (budget) {
      // What the entry holds stays counted; the rest of its room goes back.
      result.held = result.data.bytes.capacity();
      if (result.held <= room) {
        budget->Give(room - result.held);
      } else {
        budget->Add(result.held - room);
      }
    }
    {
      std::lock_guard lock(mutex_);
      readyBytes_ += result.data.bytes.size();
      if (result.left) leftAt_ = std::min(leftAt_, index);
      ring_[index % window_] = std::move(result);
    }
    loaded_.notify_one();
  }
}

EntryData EntryPrefetcher::Take(std::size_t index) {
  std::unique_lock lock(mutex_);
  // The entry left to the decoder is finished: the room it took is free.
  if (leftAt_ < index) leftAt_ = kNone;
  taken_ = index;
  if (next_ <= index) {
    // Not claimed yet (the loaders are behind, or stopped for an abort
    // request): load it here.
    next_ = index + 1;
    lock.unlock();
    loadable_.notify_all();
    EntryData data = LoadForDecoder(index);
    {
      std::lock_guard relock(mutex_);
      taken_ = index + 1;
    }
    loadable_.notify_all();
    return data;
  }
  loadable_.notify_all();
  // A claimed entry is always finished by its loader.
  std::optional<Result>& slot = ring_[index % window_];
  loaded_.wait(lock, [&] { return slot && slot->index == index; });
  Result result = std::move(*slot);
  slot.reset();
  readyBytes_ -= result.data.bytes.size();
  // Its room, held ahead until now, is the decoder's.
  if (limits_.budget) limits_.budget->Give(result.held);
  HoldForDecoder(result.held);
  taken_ = index + 1;
  lock.unlock();
  loadable_.notify_all();
  if (result.error) std::rethrow_exception(result.error);
  if (result.left) {
    // It did not fit beside what was held: loaded here, as on one thread.
    result.data = LoadForDecoder(index);
  }
  return std::move(result.data);
}

}  // namespace qm
