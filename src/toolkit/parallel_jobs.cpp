#include "toolkit/parallel_jobs.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace zurin::toolkit {
namespace {

struct Shared {
  std::size_t count;
  const std::function<void(std::size_t)>& job;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> done{0};
};

// Takes jobs until none is left; the number of jobs finished after each.
template <typename After>
void take_jobs(Shared& shared, After after) {
  for (;;) {
    const std::size_t j = shared.next.fetch_add(1);
    if (j >= shared.count) return;
    shared.job(j);
    after(shared.done.fetch_add(1) + 1);
  }
}

void* worker(void* arg) {
  take_jobs(*static_cast<Shared*>(arg), [](std::size_t) {});
  return nullptr;
}

}  // namespace

void run_jobs(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& job,
              const std::function<void(std::size_t)>& finished) {
  Shared shared{count, job};
  const std::size_t extra =
      std::min<std::size_t>(threads > 0 ? threads - 1 : 0, count > 0 ? count - 1 : 0);
  std::vector<pthread_t> started;
  started.reserve(extra);
  for (std::size_t t = 0; t < extra; ++t) {
    pthread_t id;
    if (pthread_create(&id, nullptr, &worker, &shared) == 0) started.push_back(id);
  }
  std::size_t reported = 0;
  take_jobs(shared, [&](std::size_t n) {
    reported = n;
    if (finished) finished(n);
  });
  for (pthread_t id : started) pthread_join(id, nullptr);
  // The other threads may have run the last jobs, or all of them, while this
  // one was not scheduled: the end is reported all the same.
  if (finished && count > 0 && reported != count) finished(count);
}

unsigned useful_threads(unsigned cap) {
#if defined(_WIN32)
  const auto available = std::thread::hardware_concurrency();
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  const int available = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
#endif
  return std::clamp<unsigned>(static_cast<unsigned>(available), 1, std::max(cap, 1u));
}

}  // namespace zurin::toolkit
