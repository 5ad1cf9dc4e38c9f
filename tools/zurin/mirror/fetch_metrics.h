// The metrics of fetch runs (fetch --metrics-file PATH), in the textfile
// format of Prometheus' node_exporter: its textfile collector reads every
// *.prom file of a folder, so the file is replaced whole, never written in
// place. Every series carries the label sig="SIG", so that one folder holds
// the files of several signature files.
//
//   zurin_fetch_last_run_timestamp_seconds      when the last run ended
//   zurin_fetch_last_run_success                1 or 0
//   zurin_fetch_last_run_duration_seconds       its wall time
//   zurin_fetch_last_run_bytes                  the bytes it downloaded
//   zurin_fetch_last_success_timestamp_seconds  when a run last ended well
//   zurin_fetch_database_version{version="1.11"}  the version word of SIG
//   zurin_fetch_failures_total{reason="..."}    failed runs by reason:
//       refused  a mirror refused (bad signature, rollback, expired, ...)
//       error    network or file errors
//       hook     SIG updated, but --exec failed
//
// The last success and the counters carry over from the file that is
// replaced, when it holds them for the same SIG.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zurin::mirror {

struct FetchRun {
  bool ok = false;
  const char* failure = nullptr;  // "refused", "error" or "hook" when !ok
  double seconds = 0;
  uint64_t bytes = 0;
  std::optional<uint32_t> version;  // SIG's version word after the run
  double ended_at = 0;              // seconds since the epoch
};

// The file's text after `run`, from the text of the file it replaces ("" for
// none).
std::string metrics_text(const std::string& sig, const FetchRun& run, const std::string& before);

// Replaces the file at `path` (mode 0644) with metrics_text; Failure when
// it cannot be written.
void write_metrics_file(const std::string& path, const std::string& sig, const FetchRun& run);

}  // namespace zurin::mirror
