// zurin status SIG [--warn-before DURATION] [--json]
//
// What an operator asks of a host's database: its version, the index it
// came from (published when, expiring when, from which mirror), the last
// fetch and how it ended, the last update, and an owed --exec. All of it is
// read from SIG and SIG.fetch-state, which fetch keeps; nothing is asked of
// a mirror.
#include <ctime>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "checked_input.h"
#include "commands.h"
#include "failure.h"
#include "mirror/duration.h"
#include "mirror/fetch_state.h"
#include "mirror/mirror_index.h"
#include "mirror/signature_header.h"
#include "output.h"

namespace zurin::cli {
namespace {

// Judges how current a fetched signature file is, from the file itself and the state kept beside
// it. After the options are parsed, run reads the version and the fetch state, and judge reduces
// the state and the clock to one Verdict. That verdict gives the first lines of the output and the
// exit status, while the remaining fields are copied from the state. The version is shown but
// plays no part in the verdict.
struct Options {
  std::string sig;
  std::string warn_before = "1d";
  bool json = false;
};

// The state, worst first: what the exit status and the first line say.
struct Verdict {
  // Points to string literals, so a Verdict can be copied and kept freely.
  const char* state;  // "failing", "expired", "warning", "current", "never fetched"
  std::string why;
  // Decides the exit status by itself; a warning still counts as ok.
  bool ok;
};

// The first match wins, so the order is the ranking: a failed last fetch is reported even if the
// index has expired too.
Verdict judge(const std::optional<mirror::FetchState>& s, std::time_t warn_s) {
  if (!s) return {"never fetched", "no SIG.fetch-state: no fetch has brought it up to date", false};
  // The stored result begins with the verb, so it completes the sentence: "the last fetch
  // failed...".
  if (s->last_result.starts_with("failed") || s->last_result.starts_with("refused")) {
    return {"failing", "the last fetch " + s->last_result, false};
  }
  const std::time_t now = std::time(nullptr);
  const std::optional<std::time_t> expires = mirror::parse_utc(s->expires);
  // Has to come before the next test, which would otherwise take the empty text for an unreadable
  // date and say expired.
  if (s->expires.empty()) return {"current", "the index has no expiry", true};
  // A date that cannot be parsed counts as expired, and so does the exact second of expiry.
  if (!expires || *expires <= now) return {"expired", "the index expired at " + s->expires, false};
  // With the default of 1d, 86,400 seconds, an index with 80,000 seconds left gives a warning and
  // one with 90,000 is current.
  if (*expires - now <= warn_s) {
    return {"warning", "the index expires at " + s->expires + ", within --warn-before", true};
  }
  return {"current", "", true};
}

int run(const Options& o) {
  const std::optional<int64_t> warn = mirror::parse_duration(o.warn_before);
  if (!warn) fail_usage("--warn-before '" + o.warn_before + "' is not a duration");
  // Stays empty if the file does not exist or its start yields no version; the command still goes
  // on to report the fetch state.
  std::optional<uint32_t> version;
  if (path_exists(o.sig))
    version = mirror::signature_version(read_file_start(o.sig, mirror::kSignatureProbeSize));
  const std::optional<mirror::FetchState> s =
      mirror::load_fetch_state(mirror::state_path_for(o.sig));
  const Verdict v = judge(s, static_cast<std::time_t>(*warn));
  const auto text = [](const std::string& t) { return t.empty() ? Json() : Json(t); };
  if (o.json) {
    Json out{{"sig", o.sig},
             {"state", v.state},
             {"reason", text(v.why)},
             {"version", version ? Json(version_text(*version)) : Json()}};
    // Without a state these keys are absent; with one, an empty value is written as null.
    if (s) {
      out["published"] = text(s->published);
      out["expires"] = text(s->expires);
      out["mirror"] = text(s->mirror);
      out["last_check"] = text(s->last_check);
      out["last_result"] = text(s->last_result);
      out["last_update"] = text(s->last_update);
      out["exec_owed"] = s->exec_owed;
    }
    print_json(out);
  } else {
    std::vector<std::pair<std::string, std::string>> fields{
        {"state", std::string(v.state) + (v.why.empty() ? "" : ": " + v.why)},
        {"version", version ? version_text(*version) : "(not a signature file)"}};
    if (s) {
      // The text form of the same rule: "-" marks a value that the state holds but that is empty.
      const auto field = [&](const char* label, const std::string& value) {
        fields.emplace_back(label, value.empty() ? "-" : value);
      };
      field("published", s->published);
      field("expires", s->expires);
      field("mirror", s->mirror);
      field("last check", s->last_check);
      field("last result", s->last_result);
      field("last update", s->last_update);
      fields.emplace_back("owed --exec", s->exec_owed ? "yes: the next fetch runs it" : "no");
    }
    print_fields(fields);
  }
  return v.ok ? kExitOk : kExitNo;
}

}  // namespace

void add_status(CommandSet& commands) {
  // The callback shares ownership, as the parser fills these fields only after this function is
  // done.
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add(
      "status",
      "Tell how current a fetched signature file is: its index, the last fetch, an owed --exec",
      [o] { return run(*o); });
  cmd.add_option("SIG", o->sig, "The signature file that zurin fetch keeps")->required();
  cmd.add_option("--warn-before", o->warn_before,
                 "Say warning this long before the index expires (DURATION: a number with s, m, "
                 "h or d)")
      ->capture_default_str();
  add_json_flag(cmd, o->json);
  cmd.footer(exit_status_footer(
      {{kExitOk, "current (or warning: it expires within --warn-before)"},
       {kExitNo, "expired, the last fetch failed or was refused, or never fetched"},
       {kExitUsage, kExitUsageMeaning},
       {kExitFile, kExitFileMeaning}}));
}

}  // namespace zurin::cli
