// A reusable barrier for the tests' threads, on a mutex and a condition
// variable. Not std::barrier: GCC 12's libstdc++ builds it on its atomic
// wait, which without a futex (mingw-w64, for the Windows build) can miss a
// wake-up and leave every thread waiting for good.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace zurin::test {

class ThreadBarrier {
 public:
  explicit ThreadBarrier(std::size_t threads) : threads_(threads) {}

  // Returns once `threads` threads have arrived in this round.
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    const std::size_t round = round_;
    if (++arrived_ == threads_) {
      arrived_ = 0;
      ++round_;
      all_arrived_.notify_all();
      return;
    }
    all_arrived_.wait(lock, [&] { return round_ != round; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_arrived_;
  const std::size_t threads_;
  std::size_t arrived_ = 0;
  std::size_t round_ = 0;
};

}  // namespace zurin::test
