#include "archive/entry_prefetch.h"

#include <algorithm>

#include "base/memory_budget.h"

namespace qm {
namespace {

// What a result holds while it waits to be taken.
std::size_t ReadyBytes(const EntryData& data, const DecodedEntry* decoded) {
  return decoded ? decoded->bytes() : data.bytes.size();
}

}  // namespace

EntryPrefetcher::EntryPrefetcher(ArchiveSource& archive, const std::vector<ArchiveEntry>& entries,
                                 const Limits& limits, PauseGate& pause,
                                 const std::atomic<bool>& abort, unsigned threads,
                                 std::size_t window, const AheadDecoder* ahead)
    : archive_(archive),
      entries_(entries),
      limits_(limits),
      pause_(pause),
      abort_(abort),
      window_(window ? window : 1),
      ahead_(ahead),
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
    DecodeAhead(result);
    {
      std::lock_guard lock(mutex_);
      readyBytes_ += ReadyBytes(result.data, result.decoded.get());
      if (result.left) leftAt_ = std::min(leftAt_, index);
      ring_[index % window_] = std::move(result);
    }
    loaded_.notify_one();
  }
}

void EntryPrefetcher::DecodeAhead(Result& result) {
  if (!ahead_ || result.left || result.error || abort_.load(std::memory_order_relaxed)) return;
  const std::optional<std::size_t> need = ahead_->Need(result.data);
  if (!need) return;
  MemoryBudget* const budget = limits_.budget;
  {
    // A few pictures ready are enough to keep busy writers busy; more would
    // only wait, holding memory. One is let through whatever its size.
    const std::size_t writing = budget ? budget->Writing() : kFeedWrites;
    const std::size_t cap =
        std::max(kDecodedAhead, writing < kFeedWrites ? kFeedWrites - writing : 0);
    std::lock_guard lock(mutex_);
    if (readyBytes_ > 0 && readyBytes_ + *need > cap) return;
  }
  // Counted before it exists, and only if it fits: a loader never waits
  // for room, so a small budget slows the run but cannot stop it.
  if (budget && !budget->TryTake(*need)) return;
  try {
    auto decoded = std::make_unique<DecodedEntry>();
    *decoded = ahead_->Decode(result.data, entries_[result.index]);
    result.decoded = std::move(decoded);
  } catch (...) {
    // No memory for it here: the decoder decodes it in order, from its data.
    if (budget) budget->Give(*need);
    return;
  }
  const std::size_t before = result.held + *need;
  result.data = EntryData{};
  if (budget) {
    const std::size_t now = result.decoded->bytes();
    if (now <= before) {
      budget->Give(before - now);
    } else {
      budget->Add(now - before);
    }
    result.held = now;
  }
}

TakenEntry EntryPrefetcher::Take(std::size_t index) {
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
    TakenEntry taken{LoadForDecoder(index), nullptr};
    {
      std::lock_guard relock(mutex_);
      taken_ = index + 1;
    }
    loadable_.notify_all();
    return taken;
  }
  loadable_.notify_all();
  // A claimed entry is always finished by its loader.
  std::optional<Result>& slot = ring_[index % window_];
  loaded_.wait(lock, [&] { return slot && slot->index == index; });
  Result result = std::move(*slot);
  slot.reset();
  readyBytes_ -= ReadyBytes(result.data, result.decoded.get());
  if (result.decoded) {
    // What its outputs hold stays held ahead until their writes take it.
    HoldForDecoder(0);
  } else if (limits_.budget) {
    // Its room, held ahead until now, is the decoder's.
    limits_.budget->AheadToDecoderEntry(result.held);
  }
  taken_ = index + 1;
  lock.unlock();
  loadable_.notify_all();
  if (result.error) std::rethrow_exception(result.error);
  if (result.left) {
    // It did not fit beside what was held: loaded here, as on one thread.
    result.data = LoadForDecoder(index);
  }
  return TakenEntry{std::move(result.data), std::move(result.decoded)};
}

}  // namespace qm
