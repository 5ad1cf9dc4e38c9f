/*
 * Gathers mirror problems during a fetch and prints the run's result as text or JSON. problem()
 * adds to one list as mirrors fail, and success(), plan() and failure() copy that list into their
 * JSON, so problems must be recorded before them. success() also keeps the outcome for the metrics
 * written after the run.
 */
#include "mirror/fetch_report.h"

#include <nlohmann/json.hpp>

#include <cstdio>

#include "diagnostics.h"
#include "produce/message_text.h"
#include "toolkit/display_text.h"

namespace zurin::mirror {
namespace {

// Starting from an array makes a run without problems give [] instead of null.
nlohmann::json problems_json(const std::vector<MirrorProblem>& problems) {
  nlohmann::json list = nlohmann::json::array();
  for (const MirrorProblem& p : problems) {
    list.push_back({{"mirror", p.mirror}, {"reason", p.reason}, {"bad_data", p.bad_data}});
  }
  return list;
}

}  // namespace

void FetchReport::note(const std::string& line) const {
  if (!o_.quiet) cli::say(line);
}

void FetchReport::problem(const std::string& mirror, const std::string& reason, bool bad_data,
                          bool last) {
  // Recorded in every case, so JSON lists it; a plain network error gets no warning here.
  problems_.push_back({mirror, reason, bad_data});
  if (bad_data && !last) cli::warn(reason);
}

void FetchReport::success(const FetchOutcome& r) {
  // Kept even under --quiet: a failure that comes after this point is counted as "hook" in the
  // metrics.
  outcome_ = r;
  if (o_.json) {
    // r.from may be set while SIG is current, so r.method decides: without it, "from" and "method"
    // are both null. The test also keeps a null pointer from being made into a string.
    const nlohmann::json j{
        {"sig", o_.sig_path},
        {"result", r.method ? "updated" : "current"},
        {"version", version_text(r.version)},
        {"from", r.method && r.from ? nlohmann::json(version_text(*r.from)) : nlohmann::json()},
        {"method", r.method ? nlohmann::json(r.method) : nlohmann::json()},
        {"bytes", r.bytes},
        {"mirror", r.mirror},
        {"expires", r.expires.empty() ? nlohmann::json() : nlohmann::json(r.expires)},
        {"mirror_problems", problems_json(problems_)}};
    std::printf("%s\n", j.dump().c_str());
  } else if (!o_.quiet) {
    const std::string what =
        !r.method ? "current at " + version_text(r.version)
        : r.from  ? "updated from " + version_text(*r.from) + " to " + version_text(r.version)
                  : "installed " + version_text(r.version);
    std::printf("%s: %s%s%s\n", produce::escape_for_display(o_.sig_path).c_str(), what.c_str(),
                r.how.empty() ? "" : " ", r.how.c_str());
  }
  // The --exec command runs after this, so the flush puts the result ahead of its output.
  std::fflush(stdout);
}

// Prints even under --quiet and leaves outcome_ unset. Unlike success(), it gives "from" even when
// SIG is current.
void FetchReport::plan(const FetchOutcome& r, const std::vector<std::string>& files) const {
  if (o_.json) {
    const nlohmann::json j{
        {"sig", o_.sig_path},
        {"result", "dry run"},
        {"version", version_text(r.version)},
        {"from", r.from ? nlohmann::json(version_text(*r.from)) : nlohmann::json()},
        {"method", r.method ? nlohmann::json(r.method) : nlohmann::json()},
        {"files", files},
        {"bytes", r.bytes},
        {"mirror", r.mirror},
        {"expires", r.expires.empty() ? nlohmann::json() : nlohmann::json(r.expires)},
        {"mirror_problems", problems_json(problems_)}};
    std::printf("%s\n", j.dump().c_str());
  } else {
    std::string what = "current at " + version_text(r.version) + ": nothing to fetch";
    if (r.method) {
      // With two deltas: "would update from 1.10 to 1.11 with 2 deltas (8.1 KiB) from MIRROR:
      // FILE1 FILE2".
      what = std::string("would ") +
             (r.from ? "update from " + version_text(*r.from) + " to " : "install ") +
             version_text(r.version) + " " + r.how + " from " + r.mirror + ":";
      for (const std::string& f : files) what += " " + f;
    }
    std::printf("%s: %s\n", produce::escape_for_display(o_.sig_path).c_str(), what.c_str());
  }
  std::fflush(stdout);
}

void FetchReport::failure(const cli::Failure& f) const {
  if (!o_.json) return;
  // Any status other than these two, such as 3 for a network error, reads "failed".
  const char* result = f.status() == cli::kExitNo      ? "refused"
                       : f.status() == cli::kExitUsage ? "usage"
                                                       : "failed";
  const nlohmann::json j{{"sig", o_.sig_path},
                         {"result", result},
                         {"status", f.status()},
                         {"error", f.what()},
                         {"mirror_problems", problems_json(problems_)}};
  std::printf("%s\n", j.dump().c_str());
  std::fflush(stdout);
}

}  // namespace zurin::mirror
