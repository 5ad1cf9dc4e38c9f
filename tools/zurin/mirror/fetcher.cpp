#include "mirror/fetcher.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <zurin.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "checked_input.h"
#include "diagnostics.h"
#include "failure.h"
#include "mirror/exec_command.h"
#include "mirror/fetch_plan.h"
#include "mirror/fetch_state.h"
#include "mirror/file_lock.h"
#include "mirror/key_rotation.h"
#include "mirror/minisign.h"
#include "mirror/mirror_index.h"
#include "mirror/mirror_source.h"
#include "mirror/sha256.h"
#include "mirror/sig_guard.h"
#include "mirror/signature_header.h"
#include "mirror/staging_folder.h"
#include "output_file.h"
#include "produce/message_text.h"
#include "system_reason.h"
#include "toolkit/display_text.h"

namespace zurin::mirror {
namespace {

constexpr std::size_t kMaxIndexBytes = 16u << 20;
constexpr std::size_t kMaxSignatureBytes = 4096;
constexpr std::size_t kMaxRotationBytes = 4096;
constexpr int kMaxRotationSteps = 8;

// A mirror that failed during the run: named on stderr and in --json even
// when another mirror then served what was needed.
struct MirrorProblem {
  std::string mirror;
  std::string reason;
  bool bad_data = false;  // it served something that failed its check
};

std::string age_text(std::time_t seconds) {
  if (seconds >= 2 * 86400) return std::to_string(seconds / 86400) + " days";
  if (seconds >= 2 * 3600) return std::to_string(seconds / 3600) + " hours";
  if (seconds >= 120) return std::to_string(seconds / 60) + " minutes";
  return std::to_string(seconds) + " seconds";
}

// The longest validity publish signs, and how far a host's clock may lag
// the publisher's before an index that long seems longer.
constexpr std::time_t kMaxValidity = 366 * 86400;
constexpr std::time_t kClockSlack = 86400;

// Why an index with `expires` (the index's form; empty: none) is refused
// now, or "": an index must expire, within the longest validity publish
// gives, and not have expired.
std::string expiry_refusal(const std::string& what, const std::string& expires,
                           bool allow_no_expiry) {
  if (expires.empty()) {
    if (allow_no_expiry) return "";
    return what +
           ": the index has no expiry, so it could be replayed for ever; refused "
           "(--allow-no-expiry accepts a mirror published before expiries)";
  }
  const std::optional<std::time_t> at = parse_utc(expires);
  const std::time_t now = std::time(nullptr);
  if (!at) return what + ": its expiry '" + expires + "' cannot be read; refused";
  if (*at - now > kMaxValidity + kClockSlack) {
    return what + ": expires at " + expires + ", more than 366 days ahead; refused";
  }
  if (*at > now) return "";
  return what + ": expired at " + expires + " (" + age_text(now - *at) +
         " ago); the mirror may be frozen (serving an old index); refused";
}

std::optional<CurrentFile> read_current(const std::string& path) {
  if (!cli::path_exists(path)) return std::nullopt;
  const std::string data = cli::read_whole_file_string(path);
  // Anything but a signature file is simply replaced by the full one.
  auto version = signature_version(data);
  if (!version) return std::nullopt;
  CurrentFile c;
  c.version = *version;
  c.sha256 = sha256_hex(data);
  return c;
}

bool disk_failure(const cli::Failure& f) {
  const int e = f.system_error();
  return e == ENOSPC || e == EDQUOT || e == EFBIG;
}

// What the command line asks that no fetch can do: a usage error before
// anything changes.
void check_options(const FetchOptions& o) {
  for (const std::string& m : o.mirrors) {
    if (const std::string why = mirror_address_problem(m); !why.empty()) {
      cli::fail_usage("--mirror '" + produce::escape_for_display(m) + "' " + why);
    }
  }
  if (o.exec_given) {
    const std::string why = why_command_unusable(o.exec);
    if (!why.empty()) cli::fail_usage("--exec '" + o.exec + "': " + why);
  }
  if (o.public_key_paths.empty()) cli::fail_usage("--key is required");
}

class Fetcher {
 public:
  Fetcher(const FetchOptions& o, std::vector<MirrorProblem>& problems)
      : o_(o),
        problems_(problems),
        http_(http_options(o)),
        target_(cli::file_behind(o.sig_path)),
        staging_path_(cli::directory_of(target_) + "/." + cli::base_name(target_) + ".staging") {
    for (const std::string& path : o.public_key_paths) {
      given_keys_.push_back(parse_public_key(cli::read_whole_file_string(path), path));
    }
  }

  int run();

 private:
  HttpOptions http_options(const FetchOptions& o) {
    HttpOptions h = o.http;
    h.deadline = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(static_cast<int64_t>(o.max_time_s * 1000));
    if (!o.quiet) {
      h.note = [](const std::string& line) { cli::say(line); };
    }
    return h;
  }
  void note(const std::string& line) const {
    if (!o_.quiet) cli::say(line);
  }
  void problem(const std::string& mirror, const std::string& reason, bool bad_data) {
    problems_.push_back({mirror, reason, bad_data});
    // A mirror that serves bad data is named whatever --quiet says: someone
    // should look at it, even when another mirror made the run succeed.
    if (bad_data) cli::warn(reason);
  }

  void trust_keys();
  const PublicKey* trusted_key(const KeyId& id) const;
  MirrorSource& source(const std::string& mirror);
  bool follow_rotation(const std::string& mirror);
  bool verify_index(const std::string& mirror, const std::string& body,
                    const std::string& signature, std::string& reason);

  enum class IndexResult { got, not_modified, failed, refused };
  IndexResult fetch_index(const std::string& mirror, const Validators* condition, std::string& why);
  std::string download_verified(const PublishedFile& f);
  std::optional<std::string> apply_chain(const FetchPlan& plan, std::string& why);
  void check_free_space(const FetchPlan& plan);
  StagingFolder& staging();
  void prepare_staging(const FetchPlan& plan);
  void clear_staging();
  FetchState accepted_state(const FetchPlan& plan) const;
  void save_state(const FetchState& s);
  int install(const std::string& result, const FetchPlan& plan, const std::string& how);
  int run_hook(bool updated);
  // The one line (or JSON object) of a success; `method` null when SIG was
  // already current.
  void report(uint32_t version, const std::string& how, const char* method, uint64_t bytes) const;

  const FetchOptions& o_;
  std::vector<MirrorProblem>& problems_;
  HttpClient http_;
  std::map<std::string, std::unique_ptr<MirrorSource>> sources_;  // by --mirror
  std::string target_;
  std::string staging_path_;
  std::optional<StagingFolder> staging_;
  std::vector<PublicKey> given_keys_;
  std::vector<PublicKey> trusted_;
  std::vector<FetchState::Rotation> rotations_;  // followed, in order
  std::set<std::string> retired_;                // key ids that rotations retired
  std::optional<FetchState> state_;
  FetchState saved_;  // the state as this run last wrote it (or found it)
  std::optional<CurrentFile> current_;
  MirrorIndex index_;
  Validators validators_;
  std::string mirror_;
};

// The --key keys, each replaced by the key its recorded rotations lead to.
// Every key a recorded rotation retired stays retired, whatever keys this
// run is given: a host that saw a rotation never trusts the old key again,
// and the rotations stay in the state for the next run.
void Fetcher::trust_keys() {
  for (const PublicKey& k : given_keys_) {
    if (!trusted_key(k.id)) trusted_.push_back(k);
  }
  if (!state_) return;
  rotations_ = state_->rotations;
  for (const FetchState::Rotation& r : rotations_) retired_.insert(r.from);
  for (bool moved = true; moved;) {
    moved = false;
    for (const FetchState::Rotation& r : rotations_) {
      auto from = std::find_if(trusted_.begin(), trusted_.end(),
                               [&](const PublicKey& k) { return key_id_hex(k.id) == r.from; });
      if (from == trusted_.end()) continue;
      const PublicKey to = parse_public_key(r.to, state_path_for(o_.sig_path));
      trusted_.erase(from);
      if (!trusted_key(to.id) && !retired_.count(key_id_hex(to.id))) trusted_.push_back(to);
      moved = true;
    }
  }
}

MirrorSource& Fetcher::source(const std::string& mirror) {
  std::unique_ptr<MirrorSource>& found = sources_[mirror];
  if (!found) found = open_mirror_source(mirror, http_);
  return *found;
}

const PublicKey* Fetcher::trusted_key(const KeyId& id) const {
  for (const PublicKey& k : trusted_) {
    if (k.id == id) return &k;
  }
  return nullptr;
}

// Looks for a rotation statement of each trusted key on `mirror`; follows
// the first that its key signed. True when one was followed.
bool Fetcher::follow_rotation(const std::string& mirror) {
  for (std::size_t i = 0; i < trusted_.size(); ++i) {
    const PublicKey old = trusted_[i];
    const std::string name = rotation_file_name(old.id);
    std::string text, signature;
    MirrorSource& from = source(mirror);
    if (from.get(name, text, kMaxRotationBytes).outcome != SourceOutcome::ok ||
        from.get(name + ".minisig", signature, kMaxSignatureBytes).outcome != SourceOutcome::ok) {
      continue;
    }
    std::string reason;
    if (!verify(old, text, signature, reason)) {
      problem(mirror, from.where(name) + ": bad signature: " + reason, true);
      continue;
    }
    const KeyRotation r = parse_rotation(text, from.where(name));
    const std::string old_id = key_id_hex(old.id);
    const std::string new_id = key_id_hex(r.to.id);
    if (key_id_hex(r.from) != old_id || retired_.count(new_id) || trusted_key(r.to.id)) continue;
    note("key " + old_id + " handed trust to key " + new_id + " (" + from.where(name) +
         ", published " + r.published + "); key " + old_id + " is no longer trusted");
    trusted_.erase(trusted_.begin() + static_cast<std::ptrdiff_t>(i));
    trusted_.push_back(r.to);
    retired_.insert(old_id);
    rotations_.push_back({old_id, public_key_line(r.to)});
    // Kept at once: a run that fails later must not forget the rotation.
    FetchState s = saved_;
    s.rotations = rotations_;
    save_state(s);
    return true;
  }
  return false;
}

bool Fetcher::verify_index(const std::string& mirror, const std::string& body,
                           const std::string& signature, std::string& reason) {
  for (int step = 0; step <= kMaxRotationSteps; ++step) {
    const std::optional<KeyId> id = signature_key_id(signature);
    if (!id) {
      reason = "not a minisign signature file";
      return false;
    }
    if (const PublicKey* key = trusted_key(*id))
      return verify(*key, body, signature, reason).has_value();
    const std::string hex = key_id_hex(*id);
    if (retired_.count(hex)) {
      reason = "signed by key " + hex + ", which a key rotation retired";
      return false;
    }
    if (!follow_rotation(mirror)) {
      std::string ids;
      for (const PublicKey& k : trusted_) ids += (ids.empty() ? "" : ", ") + key_id_hex(k.id);
      reason = "signed by key " + hex + ", not by a trusted key (" + ids + ")";
      return false;
    }
  }
  reason = "too many key rotations";
  return false;
}

Fetcher::IndexResult Fetcher::fetch_index(const std::string& mirror, const Validators* condition,
                                          std::string& why) {
  MirrorSource& from = source(mirror);
  const std::string url = from.where(kIndexName);
  for (int round = 0; round < 2; ++round) {
    std::string body, signature;
    SourceResponse r = from.get(kIndexName, body, kMaxIndexBytes, condition);
    if (r.outcome == SourceOutcome::not_modified && condition) return IndexResult::not_modified;
    if (r.outcome != SourceOutcome::ok) {
      why = r.outcome == SourceOutcome::too_large ? url + ": too large"
            : r.outcome == SourceOutcome::not_modified
                ? url + ": 304 to a request that was not conditional"
                : r.error;
      return IndexResult::failed;
    }
    SourceResponse s = from.get(kIndexSignatureName, signature, kMaxSignatureBytes);
    if (s.outcome != SourceOutcome::ok) {
      why = s.outcome == SourceOutcome::too_large ? from.where(kIndexSignatureName) + ": too large"
                                                  : s.error;
      return IndexResult::failed;
    }
    std::string reason;
    if (!verify_index(mirror, body, signature, reason)) {
      if (round == 0) {
        // A publish between the two requests pairs an index with the other
        // one's signature; one more look tells that from tampering.
        note(url + ": " + reason + "; fetching it once more");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        condition = nullptr;
        continue;
      }
      why = url + ": bad signature: " + reason;
      return IndexResult::refused;
    }
    try {
      index_ = parse_index(body, url);
    } catch (const cli::Failure& e) {
      why = e.what();
      return IndexResult::refused;
    }
    why = expiry_refusal(url, index_.expires, o_.allow_no_expiry);
    if (!why.empty()) return IndexResult::refused;
    if (index_.expires.empty()) {
      cli::warn(url + ": the index has no expiry; accepted as --allow-no-expiry asks");
    }
    validators_ = r.validators;
    return IndexResult::got;
  }
  return IndexResult::failed;  // not reached
}

std::string Fetcher::download_verified(const PublishedFile& f) {
  std::vector<std::string> order{mirror_};
  for (const auto& m : o_.mirrors) {
    if (m != mirror_) order.push_back(m);
  }
  StagingFolder& folder = staging();
  const std::string path = folder.file(f.file);
  std::string refusal, failure;
  for (const auto& m : order) {
    for (int fresh = 0; fresh < 2; ++fresh) {
      const bool resumed = folder.size_of(f.file) > 0;
      SourceResponse r = source(m).download(f.file, folder.open_for_append(f.file),
                                            folder.path() + "/" + f.file, f.size);
      if (r.outcome == SourceOutcome::failed) {
        failure = r.error;
        problem(m, r.error, false);
        if (&m != &order.back()) note(r.error + "; trying the next mirror");
        break;
      }
      if (r.outcome == SourceOutcome::ok &&
          folder.size_of(f.file) == static_cast<int64_t>(f.size) &&
          sha256_file_hex(path) == f.sha256) {
        return path;
      }
      folder.remove(f.file);
      refusal = source(m).where(f.file) + (r.outcome == SourceOutcome::too_large
                                               ? ": larger than the signed index says"
                                               : ": SHA-256 does not match the signed index");
      // A partial file from an earlier run may be what was wrong: once more
      // from the start.
      if (!resumed) {
        problem(m, refusal, true);
        break;
      }
      note(refusal + "; downloading it again from the start");
    }
  }
  if (!refusal.empty()) cli::fail_refused(refusal);
  cli::fail_network(failure);
}

void Fetcher::check_free_space(const FetchPlan& plan) {
  struct statvfs fs {};
  const std::string dir = cli::directory_of(target_);
  if (::statvfs(dir.c_str(), &fs) != 0) return;
  const uint64_t free_bytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
  // Downloads not yet on disk, and the patched files: a step's input and its
  // output are there at once.
  uint64_t need = 0;
  auto download = [&](const PublishedFile& f) {
    const int64_t have = staging().size_of(f.file);
    need += f.size -
            (have > 0 && static_cast<uint64_t>(have) <= f.size ? static_cast<uint64_t>(have) : 0);
  };
  if (plan.kind == FetchPlan::Kind::full) {
    download(plan.target);
  } else {
    uint64_t largest = plan.target.size;
    for (const DeltaEntry& d : plan.chain) {
      download(d);
      if (const VersionEntry* v = index_.find(d.to)) largest = std::max(largest, v->size);
    }
    need += (plan.chain.size() > 1 ? 2 : 1) * largest;
  }
  if (need > free_bytes) {
    cli::fail_file(dir,
                   "no space left on device: the update needs " + std::to_string(need) +
                       " bytes (the sizes the signed index gives), " + std::to_string(free_bytes) +
                       " are free; nothing was downloaded",
                   ENOSPC);
  }
}

StagingFolder& Fetcher::staging() {
  if (!staging_) staging_.emplace(staging_path_);
  return *staging_;
}

void Fetcher::prepare_staging(const FetchPlan& plan) {
  // Keep only the partial downloads this plan can resume.
  std::set<std::string> keep;
  if (plan.kind == FetchPlan::Kind::full) keep.insert(plan.target.file);
  for (const auto& d : plan.chain) keep.insert(d.file);
  staging().keep_only(keep);
}

void Fetcher::clear_staging() {
  staging().remove_all();
  staging_.reset();
}

std::optional<std::string> Fetcher::apply_chain(const FetchPlan& plan, std::string& why) {
  std::vector<std::string> deltas;
  for (const auto& d : plan.chain) {
    try {
      deltas.push_back(download_verified(d));
    } catch (const cli::Failure& f) {
      if (f.system_error() != 0) throw;  // a local file failed: the full file would too
      why = f.what();
      return std::nullopt;
    }
  }
  std::string input = target_;
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    std::string out = staging().file("step-" + std::to_string(i) + ".zrnl");
    errno = 0;
    int rc = zurin_sig_patch(input.c_str(), deltas[i].c_str(), out.c_str());
    const int error = errno;  // the failed call's after RESULT_IO_ERROR (zurin.h)
    if (input != target_) ::unlink(input.c_str());
    if (rc != RESULT_OK) {
      ::unlink(out.c_str());
      why = plan.chain[i].file + ": patching failed (" + zurin_result_description(rc) + ")";
      if (rc == RESULT_IO_ERROR) {
        // A local write failed: the full file would fail the same way. What
        // this run downloaded goes, as the disk may be full.
        clear_staging();
        cli::fail_file(out,
                       "cannot be written: " +
                           (error != 0 ? cli::system_reason(error) : std::string("an I/O error")),
                       error);
      }
      return std::nullopt;
    }
    input = out;
  }
  if (sha256_file_hex(input) != plan.target.sha256) {
    ::unlink(input.c_str());
    why = "the patched file's SHA-256 is not the one the index gives for " +
          version_text(plan.target.version);
    return std::nullopt;
  }
  return input;
}

void Fetcher::report(uint32_t version, const std::string& how, const char* method,
                     uint64_t bytes) const {
  if (o_.json) {
    nlohmann::json problems = nlohmann::json::array();
    for (const MirrorProblem& p : problems_) {
      problems.push_back({{"mirror", p.mirror}, {"reason", p.reason}, {"bad_data", p.bad_data}});
    }
    nlohmann::json j{
        {"sig", o_.sig_path},
        {"result", method ? "updated" : "current"},
        {"version", version_text(version)},
        {"from",
         method && current_ ? nlohmann::json(version_text(current_->version)) : nlohmann::json()},
        {"method", method ? nlohmann::json(method) : nlohmann::json()},
        {"bytes", bytes},
        {"mirror", mirror_},
        {"expires", saved_.expires.empty() ? nlohmann::json() : nlohmann::json(saved_.expires)},
        {"mirror_problems", problems}};
    std::printf("%s\n", j.dump().c_str());
  } else if (!o_.quiet) {
    std::string what = !method    ? "current at " + version_text(version)
                       : current_ ? "updated from " + version_text(current_->version) + " to " +
                                        version_text(version)
                                  : "installed " + version_text(version);
    std::printf("%s: %s%s%s\n", produce::escape_for_display(o_.sig_path).c_str(), what.c_str(),
                how.empty() ? "" : " ", how.c_str());
  }
  std::fflush(stdout);
}

FetchState Fetcher::accepted_state(const FetchPlan& plan) const {
  FetchState s;
  s.version = plan.target.version;
  s.published = index_.published;
  s.expires = index_.expires;
  s.sha256 = plan.target.sha256;
  s.mirror = mirror_;
  s.validators = validators_;
  s.rotations = rotations_;
  s.exec_owed = state_ && state_->exec_owed;
  return s;
}

void Fetcher::save_state(const FetchState& s) {
  save_fetch_state(state_path_for(o_.sig_path), s);
  saved_ = s;
}

int Fetcher::run_hook(bool updated) {
  if (!o_.exec_given || (!updated && !saved_.exec_owed)) return cli::kExitOk;
  const int rc = run_command(o_.exec);
  const bool owed = rc != 0;
  if (owed != saved_.exec_owed) {
    FetchState s = saved_;
    s.exec_owed = owed;
    save_state(s);
  }
  if (!owed) return cli::kExitOk;
  throw cli::Failure(cli::kExitFile, o_.sig_path + ": " + (updated ? "updated" : "current") +
                                         ", but --exec \"" + o_.exec + "\" exited with status " +
                                         std::to_string(rc) + "; the next fetch runs it again");
}

int Fetcher::install(const std::string& result, const FetchPlan& plan, const std::string& how) {
  struct stat old {};
  const bool had = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  cli::install_file(result, target_, had ? &old : nullptr);
  save_state(accepted_state(plan));
  clear_staging();
  report(plan.target.version, how, plan.kind == FetchPlan::Kind::full ? "full" : "deltas",
         plan.bytes());
  return run_hook(true);
}

int Fetcher::run() {
  check_sig_is_ours(o_.sig_path, target_);
  const double lock_timeout = o_.lock_timeout_s >= 0 ? o_.lock_timeout_s : o_.max_time_s;
  FileLock lock(o_.sig_path + ".lock", o_.sig_path, lock_timeout, [this, lock_timeout](long pid) {
    note(o_.sig_path + ": another fetch (pid " + std::to_string(pid) +
         ") is running; waiting for it, at most " +
         std::to_string(static_cast<long>(lock_timeout)) + " s");
  });
  state_ = load_fetch_state(state_path_for(o_.sig_path));
  if (state_) saved_ = *state_;
  trust_keys();
  current_ = read_current(target_);

  std::string refusal, failure;
  for (const auto& mirror : o_.mirrors) {
    const bool conditional = state_ && current_ && state_->mirror == mirror &&
                             state_->version == current_->version &&
                             state_->sha256 == current_->sha256 && !state_->validators.empty();
    std::string why;
    IndexResult got = fetch_index(mirror, conditional ? &state_->validators : nullptr, why);
    if (got == IndexResult::not_modified) {
      // The index accepted before is the one that stands, with its expiry.
      why = expiry_refusal(source(mirror).where(kIndexName) + " (not modified)", state_->expires,
                           o_.allow_no_expiry);
      if (why.empty()) {
        mirror_ = mirror;
        report(current_->version, "(index not modified)", nullptr, 0);
        return run_hook(false);
      }
      got = IndexResult::refused;
    }
    if (got != IndexResult::got) {
      (got == IndexResult::refused ? refusal : failure) = why;
      problem(mirror, why, got == IndexResult::refused);
      if (&mirror != &o_.mirrors.back()) note(why + "; trying the next mirror");
      continue;
    }
    FetchPlan plan;
    try {
      plan = plan_fetch(index_, current_, state_);
    } catch (const cli::Failure& e) {
      refusal = source(mirror).where(kIndexName) + ": " + e.what();
      problem(mirror, refusal, true);
      if (&mirror != &o_.mirrors.back()) note(refusal + "; trying the next mirror");
      continue;
    }
    mirror_ = mirror;
    if (plan.kind == FetchPlan::Kind::up_to_date) {
      save_state(accepted_state(plan));
      if (staging_ || cli::path_exists(staging_path_)) clear_staging();
      report(plan.target.version, "", nullptr, 0);
      return run_hook(false);
    }
    try {
      check_free_space(plan);
      prepare_staging(plan);
      if (plan.kind == FetchPlan::Kind::deltas) {
        std::string why_not;
        if (auto result = apply_chain(plan, why_not)) {
          return install(*result, plan,
                         "with " + std::to_string(plan.chain.size()) + " delta" +
                             (plan.chain.size() == 1 ? "" : "s") + " (" + size_text(plan.bytes()) +
                             ")");
        }
        note(why_not + "; fetching the full file instead");
        plan.kind = FetchPlan::Kind::full;
        check_free_space(plan);
        prepare_staging(plan);
      }
      std::string full = download_verified(plan.target);
      return install(full, plan, "from the full file (" + size_text(plan.target.size) + ")");
    } catch (const cli::Failure& f) {
      // A full disk (or the file size limit) gets back what this run took.
      if (disk_failure(f) && staging_) clear_staging();
      throw;
    }
  }
  if (!refusal.empty()) cli::fail_refused(refusal);
  cli::fail_network(failure);
}

void print_failure(const FetchOptions& o, const cli::Failure& f,
                   const std::vector<MirrorProblem>& problems) {
  nlohmann::json list = nlohmann::json::array();
  for (const MirrorProblem& p : problems) {
    list.push_back({{"mirror", p.mirror}, {"reason", p.reason}, {"bad_data", p.bad_data}});
  }
  const char* result = f.status() == cli::kExitNo      ? "refused"
                       : f.status() == cli::kExitUsage ? "usage"
                                                       : "failed";
  nlohmann::json j{{"sig", o.sig_path},
                   {"result", result},
                   {"status", f.status()},
                   {"error", f.what()},
                   {"mirror_problems", list}};
  std::printf("%s\n", j.dump().c_str());
  std::fflush(stdout);
}

}  // namespace

int run_fetch(const FetchOptions& options) {
  // A peer that closes a TLS connection must end a transfer, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<MirrorProblem> problems;
  try {
    check_options(options);
    Fetcher f(options, problems);
    return f.run();
  } catch (const cli::Failure& f) {
    if (options.json) print_failure(options, f, problems);
    throw;
  }
}

}  // namespace zurin::mirror
