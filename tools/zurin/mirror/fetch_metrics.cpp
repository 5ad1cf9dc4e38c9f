/*
 * Renders the outcome of a fetch run as gauges and counters in a text format and replaces the
 * metrics file with it. The old file is the only memory between runs: write_metrics_file reads it,
 * and metrics_text uses value_of to carry over the last success time and the failure counts.
 * Series names and labels must therefore be built the same way on each run, or the carried values
 * are lost.
 */
#include "mirror/fetch_metrics.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "checked_input.h"
#include "output_file.h"
#include "toolkit/display_text.h"

namespace zurin::mirror {
namespace {

// The reasons that are counted. Each gets a series even at zero, and FetchRun's failure must equal
// one of them to raise a count.
constexpr const char* kFailureReasons[] = {"refused", "error", "hook"};

// A label value as the text format quotes it: backslash, double quote and
// line feed escaped.
std::string label_value(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string number(double value) {
  char text[64];
  // Seventeen significant digits let a double survive being written and read back unchanged, which
  // the carried-over values depend on. Whole numbers stay short: 3 prints as "3".
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The value of the series `name{labels}` in `text`, when it is there.
std::optional<double> value_of(const std::string& text, const std::string& series) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The space must follow directly, so a longer series name that starts the same way does not
    // match. The size test comes first to keep that index inside the line.
    if (line.size() > series.size() && line.compare(0, series.size(), series) == 0 &&
        line[series.size()] == ' ') {
      try {
        // std::stod throws on text that is no number or is out of range; either way the series
        // counts as absent.
        return std::stod(line.substr(series.size() + 1));
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

std::string metrics_text(const std::string& sig, const FetchRun& run, const std::string& before) {
  const std::string sig_label = "sig=\"" + label_value(sig) + "\"";
  std::string out;
  const auto gauge = [&](const char* name, const char* help, const std::string& labels,
                         double value) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n";
    out += std::string(name) + "{" + labels + "} " + number(value) + "\n";
  };
  gauge("zurin_fetch_last_run_timestamp_seconds", "When the last fetch run ended.", sig_label,
        run.ended_at);
  gauge("zurin_fetch_last_run_success", "Whether the last fetch run ended well.", sig_label,
        run.ok ? 1 : 0);
  gauge("zurin_fetch_last_run_duration_seconds", "The wall time of the last fetch run.", sig_label,
        run.seconds);
  gauge("zurin_fetch_last_run_bytes", "The bytes the last fetch run downloaded.", sig_label,
        static_cast<double>(run.bytes));
  const std::string success_series =
      "zurin_fetch_last_success_timestamp_seconds{" + sig_label + "}";
  // A failed run keeps the earlier success time. If there has been none, the series is left out
  // rather than given as zero.
  const std::optional<double> last_success =
      run.ok ? std::optional<double>(run.ended_at) : value_of(before, success_series);
  if (last_success) {
    gauge("zurin_fetch_last_success_timestamp_seconds", "When a fetch run last ended well.",
          sig_label, *last_success);
  }
  if (run.version) {
    // The value is the plain number, so version 1.2 would be 1 * 65536 + 2 = 65538; the label
    // carries the readable form.
    gauge("zurin_fetch_database_version",
          "The version word of the signature file (major * 65536 + minor).",
          sig_label + ",version=\"" + version_text(*run.version) + "\"", *run.version);
  }
  out += "# HELP zurin_fetch_failures_total Failed fetch runs, by reason.\n";
  out += "# TYPE zurin_fetch_failures_total counter\n";
  for (const char* reason : kFailureReasons) {
    const std::string series =
        "zurin_fetch_failures_total{" + sig_label + ",reason=\"" + reason + "\"}";
    // Counts continue from the old text: with "refused" at 2, a run refused now writes 3 and the
    // other reasons keep their values. A series not found starts at 0.
    double count = value_of(before, series).value_or(0);
    if (!run.ok && run.failure != nullptr && std::string(run.failure) == reason) ++count;
    out += series + " " + number(count) + "\n";
  }
  return out;
}

void write_metrics_file(const std::string& path, const std::string& sig, const FetchRun& run) {
  // A first run has no file and starts from empty text. The new text holds series for `sig` alone
  // and replaces the whole file, so each signature file needs a metrics path of its own.
  const std::string before = std::filesystem::exists(path) ? cli::read_whole_file_string(path) : "";
  cli::write_file_atomically(cli::file_behind(path), metrics_text(sig, run, before), 0644);
}

}  // namespace zurin::mirror
