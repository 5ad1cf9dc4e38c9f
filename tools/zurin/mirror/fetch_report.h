// What a fetch says: notes and mirror problems on stderr as the run goes,
// and its outcome, as one line or one JSON object on stdout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"
#include "mirror/fetcher.h"

namespace zurin::mirror {

// A mirror that failed during the run: named on stderr and in --json even
// when another mirror then served what was needed.
struct MirrorProblem {
  std::string mirror;
  std::string reason;
  bool bad_data = false;  // it served something that failed its check
};

// How a run ended well.
struct FetchOutcome {
  uint32_t version = 0;
  std::optional<uint32_t> from;  // SIG's version before, when it had one
  std::string how;               // "with 2 deltas (8.1 KiB)", "(index not modified)", ...
  const char* method = nullptr;  // "deltas" or "full"; null when SIG was current
  uint64_t bytes = 0;
  std::string mirror;
  std::string expires;  // of the index accepted; empty: none
};

class FetchReport {
 public:
  explicit FetchReport(const FetchOptions& options) : o_(options) {}

  // A line on stderr, unless --quiet.
  void note(const std::string& line) const;
  // A mirror that failed; one that served bad data is named on stderr
  // whatever --quiet says, unless `last` (the run's own failure then says
  // it, once): someone should look at it.
  void problem(const std::string& mirror, const std::string& reason, bool bad_data,
               bool last = false);
  void success(const FetchOutcome& outcome);
  // --dry-run: what the run would fetch; `files` empty when SIG is current.
  void plan(const FetchOutcome& outcome, const std::vector<std::string>& files) const;
  // With --json, the failure as the run's one JSON object.
  void failure(const cli::Failure& failure) const;

  // The outcome success() was given, when the run got that far (a failing
  // --exec comes after it).
  const std::optional<FetchOutcome>& outcome() const { return outcome_; }

 private:
  const FetchOptions& o_;
  std::optional<FetchOutcome> outcome_;
  std::vector<MirrorProblem> problems_;
};

}  // namespace zurin::mirror
