/*
 * Runs run_jobs with no jobs, with fewer jobs than threads and with many more, and checks bounds
 * on what useful_threads returns.
 */
#include "delta/parallel_jobs.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <vector>

namespace zurin::produce {
namespace {

TEST(ParallelJobs, EveryJobRunsOnceAndProgressStaysOnTheCaller) {
  const pthread_t caller = pthread_self();
  for (std::size_t count : {0u, 1u, 7u, 200u}) {
    for (unsigned threads : {0u, 1u, 3u, 16u}) {
      SCOPED_TRACE(testing::Message() << count << " jobs on " << threads << " threads");
      std::vector<std::atomic<int>> runs(count);
      // Starting from 0 makes a first report of 0 fail, as a repeated or falling one does. With no
      // jobs, a single progress call fails one check or the other.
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
      EXPECT_LE(last, count);
    }
  }
}

TEST(ParallelJobs, UsefulThreadsAreWithinTheCap) {
  EXPECT_EQ(useful_threads(1), 1u);
  EXPECT_GE(useful_threads(8), 1u);
  EXPECT_LE(useful_threads(8), 8u);
}

}  // namespace
}  // namespace zurin::produce
