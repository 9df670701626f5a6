#include "archive/entry_prefetch.h"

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
      threads_.emplace_back([this] { Load(); });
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
  for (std::thread& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void EntryPrefetcher::Load() {
  for (;;) {
    pause_.Checkpoint();
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        while (next_ < entries_.size() && IsEmptyEntry(entries_[next_])) ++next_;
        if (stopping_ || next_ >= entries_.size()) return;
        if (next_ < taken_ + window_ && readyBytes_ < kBytesAhead &&
            !abort_.load(std::memory_order_relaxed)) {
          break;
        }
        loadable_.wait(lock);
      }
      index = next_++;
    }
    Result result;
    result.index = index;
    try {
      result.data = LoadEntry(archive_, entries_[index], limits_);
    } catch (...) {
      result.error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      readyBytes_ += result.data.bytes.size();
      ring_[index % window_] = std::move(result);
    }
    loaded_.notify_one();
  }
}

EntryData EntryPrefetcher::Take(std::size_t index) {
  std::unique_lock lock(mutex_);
  taken_ = index;
  if (next_ <= index) {
    // Not claimed yet (the loaders are behind, or stopped for an abort
    // request): load it here.
    next_ = index + 1;
    lock.unlock();
    loadable_.notify_all();
    EntryData data = LoadEntry(archive_, entries_[index], limits_);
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
  taken_ = index + 1;
  lock.unlock();
  loadable_.notify_all();
  if (result.error) std::rethrow_exception(result.error);
  return std::move(result.data);
}

}  // namespace qm
