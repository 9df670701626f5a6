#include "archive/entry_prefetch.h"

namespace qm {

EntryPrefetcher::EntryPrefetcher(ArchiveSource& archive, const std::vector<ArchiveEntry>& entries,
                                 const Limits& limits, unsigned threads, std::size_t window)
    : archive_(archive), entries_(entries), limits_(limits), window_(window ? window : 1) {
  for (unsigned i = 0; i < (threads ? threads : 1); ++i) threads_.emplace_back([this] { Load(); });
}

EntryPrefetcher::~EntryPrefetcher() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void EntryPrefetcher::Load() {
  for (;;) {
    std::size_t index = 0;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        while (next_ < entries_.size() && IsEmptyEntry(entries_[next_])) ++next_;
        if (stopping_ || next_ >= entries_.size()) return;
        if (next_ < taken_ + window_ && (ready_.empty() || readyBytes_ < kBytesAhead)) break;
        changed_.wait(lock);
      }
      index = next_++;
    }
    Result result;
    try {
      result.data = LoadEntry(archive_, entries_[index], limits_);
    } catch (...) {
      result.error = std::current_exception();
    }
    {
      std::lock_guard lock(mutex_);
      readyBytes_ += result.data.bytes.size();
      ready_.emplace(index, std::move(result));
    }
    changed_.notify_all();
  }
}

EntryData EntryPrefetcher::Take(std::size_t index) {
  std::unique_lock lock(mutex_);
  taken_ = index;
  changed_.notify_all();
  changed_.wait(lock, [&] { return ready_.count(index) > 0; });
  Result result = std::move(ready_.at(index));
  ready_.erase(index);
  readyBytes_ -= result.data.bytes.size();
  taken_ = index + 1;
  lock.unlock();
  changed_.notify_all();
  if (result.error) std::rethrow_exception(result.error);
  return std::move(result.data);
}

}  // namespace qm
