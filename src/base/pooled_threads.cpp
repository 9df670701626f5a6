#include "base/pooled_threads.h"

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace qm {

unsigned ThreadsFor(unsigned jobs) {
  if (jobs != 0) return jobs;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware ? hardware : 1;
}

// The process's threads. Never destroyed: an idle thread waits on it until
// the process ends, and static destructors run while it may still wait.
class ThreadStore {
 public:
  static ThreadStore& Get() {
    static ThreadStore* const store = new ThreadStore;
    return *store;
  }

  void Lend(std::function<void()> body, PooledThreads& owner) {
    std::unique_lock lock(mutex_);
    Worker* worker = nullptr;
    if (!idle_.empty()) {
      worker = idle_.back();
      idle_.pop_back();
    } else {
      // Kept before it starts, so that the thread never sees its worker
      // go; one that cannot be started is dropped again.
      workers_.push_back(std::make_unique<Worker>());
      worker = workers_.back().get();
      try {
        std::thread([this, worker] { Run(*worker); }).detach();
      } catch (...) {
        workers_.pop_back();
        throw;
      }
    }
    worker->body = std::move(body);
    worker->owner = &owner;
    lock.unlock();
    worker->wake.notify_one();
  }

  std::size_t IdleCount() {
    std::lock_guard lock(mutex_);
    return idle_.size();
  }

 private:
  struct Worker {
    std::condition_variable wake;
    std::function<void()> body;      // set while lent
    PooledThreads* owner = nullptr;  // the lender to tell when body returns
  };

  void Run(Worker& worker) {
    std::unique_lock lock(mutex_);
    for (;;) {
      worker.wake.wait(lock, [&] { return worker.owner != nullptr; });
      std::function<void()> body = std::move(worker.body);
      PooledThreads* const owner = worker.owner;
      lock.unlock();
      body();
      // What the body holds goes before its owner learns it has returned.
      body = nullptr;
      lock.lock();
      worker.owner = nullptr;
      idle_.push_back(&worker);
      // Last: once told, the owner may be gone.
      owner->Finished();
    }
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;
  std::vector<Worker*> idle_;
};

void PooledThreads::Add(std::function<void()> body) {
  {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  try {
    ThreadStore::Get().Lend(std::move(body), *this);
  } catch (...) {
    std::lock_guard lock(mutex_);
    --running_;
    throw;
  }
}

void PooledThreads::Finished() {
  std::lock_guard lock(mutex_);
  --running_;
  done_.notify_all();
}

void PooledThreads::Join() {
  std::unique_lock lock(mutex_);
  done_.wait(lock, [&] { return running_ == 0; });
}

std::size_t PooledThreads::IdleCount() { return ThreadStore::Get().IdleCount(); }

}  // namespace qm
