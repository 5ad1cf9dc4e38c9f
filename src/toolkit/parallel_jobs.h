// Runs numbered jobs on a few threads: the calling thread and up to
// `threads - 1` more, each taking the next job until none is left. A thread
// that cannot be started leaves its share to the others, so every job runs
// even when no thread can be had. Job results go wherever the job writes
// them (each job its own slot), so the outcome never depends on which thread
// ran which job.
#pragma once

#include <cstddef>
#include <functional>

namespace zurin::toolkit {

// `finished` (may be empty) is called on the calling thread only, after each
// job that thread ran, with the number of jobs finished so far by all; its
// last call is always with `count` (once all jobs have finished), also when
// other threads ran the last jobs.
void run_jobs(std::size_t count, unsigned threads, const std::function<void(std::size_t job)>& job,
              const std::function<void(std::size_t finished)>& finished = {});

// The threads worth using here: the processors this process may run on, at
// most `cap`, at least 1.
unsigned useful_threads(unsigned cap);

}  // namespace zurin::toolkit
