#include "toolkit/parallel_jobs.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace zurin::toolkit {
namespace {

TEST(ParallelJobs, EveryJobRunsOnceAndProgressStaysOnTheCaller) {
  const pthread_t caller = pthread_self();
  for (std::size_t count : {0u, 1u, 7u, 200u}) {
    for (unsigned threads : {0u, 1u, 3u, 16u}) {
      SCOPED_TRACE(testing::Message() << count << " jobs on " << threads << " threads");
      std::vector<std::atomic<int>> runs(count);
      std::size_t last = 0;
      bool elsewhere = false;
      run_jobs(
          count, threads, [&](std::size_t job) { ++runs[job]; },
          [&](std::size_t finished) {
            elsewhere |= pthread_equal(pthread_self(), caller) == 0;
            EXPECT_GT(finished, last);
            last = finished;
          });
      for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
      EXPECT_FALSE(elsewhere);
      EXPECT_EQ(last, count);
    }
  }
}

// The caller's own last job ends before another thread's: the end is still
// reported, once every job has finished. (The caller waits for the other
// thread to be inside its job; the other waits for the caller's report.)
TEST(ParallelJobs, TheEndIsReportedWhenAnotherThreadRanTheLastJob) {
  const pthread_t caller = pthread_self();
  std::atomic<bool> other_inside{false}, caller_reported{false};
  const auto wait_for = [](const std::atomic<bool>& flag) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  };
  std::vector<std::size_t> reports;
  run_jobs(
      2, 2,
      [&](std::size_t) {
        if (pthread_equal(pthread_self(), caller) != 0) {
          wait_for(other_inside);
        } else {
          other_inside = true;
          wait_for(caller_reported);
        }
      },
      [&](std::size_t finished) {
        reports.push_back(finished);
        caller_reported = true;
      });
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 2u);
}

TEST(ParallelJobs, UsefulThreadsAreWithinTheCap) {
  EXPECT_EQ(useful_threads(1), 1u);
  EXPECT_GE(useful_threads(8), 1u);
  EXPECT_LE(useful_threads(8), 8u);
}

}  // namespace
}  // namespace zurin::toolkit
