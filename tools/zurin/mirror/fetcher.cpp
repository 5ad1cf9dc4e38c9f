#include "mirror/fetcher.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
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
#include "mirror/fetch_metrics.h"
#include "mirror/fetch_plan.h"
#include "mirror/fetch_report.h"
#include "mirror/fetch_state.h"
#include "mirror/file_lock.h"
#include "mirror/index_expiry.h"
#include "mirror/key_trust.h"
#include "mirror/minisign.h"
#include "mirror/mirror_index.h"
#include "mirror/mirror_source.h"
#include "mirror/patch_chain.h"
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

// Nothing is returned for a missing file as well as for one without a signature version; report()
// then says "installed" rather than "updated from".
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

// True for a full disk, an exceeded quota or the file size limit. run() empties staging for these;
// after another failure the partial downloads stay, so that a later run can resume them.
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
  if (o.on_failure_given) {
    const std::string why = why_command_unusable(o.on_failure);
    if (!why.empty()) cli::fail_usage("--on-failure '" + o.on_failure + "': " + why);
  }
  if (o.public_key_paths.empty()) cli::fail_usage("--key is required");
}

// One run of fetch over the mirrors. Failures are thrown as cli::Failure
// throughout: refused (exit 1) for what a mirror served that failed its
// check, a file or network error (exit 3) otherwise, with the errno of a
// local file; each mirror's own failure is caught in run(), which goes on
// to the next.
class Fetcher {
 public:
  Fetcher(const FetchOptions& o, FetchReport& report)
      : o_(o),
        report_(report),
        http_(http_options(o, report)),
        target_(cli::file_behind(o.sig_path)),
        staging_path_(cli::directory_of(target_) + "/." + cli::base_name(target_) + ".staging") {
    for (const std::string& path : o.public_key_paths) {
      given_keys_.push_back(parse_public_key(cli::read_whole_file_string(path), path));
    }
  }

  int run();

 private:
  int run_locked();
  int report_plan(const std::optional<FetchPlan>& plan);
  void note_failure(const cli::Failure& f);
  static HttpOptions http_options(const FetchOptions& o, const FetchReport& report) {
    HttpOptions h = o.http;
    h.deadline = std::chrono::steady_clock::now() +
                 std::chrono::milliseconds(static_cast<int64_t>(o.max_time_s * 1000));
    h.note = [&report](const std::string& line) { report.note(line); };  // quiet: said there
    return h;
  }

  MirrorSource& source(const std::string& mirror);
  void trust_keys();
  // The index of `mirror`, checked and taken into index_; false when it is
  // not modified since `condition`.
  bool fetch_index(const std::string& mirror, const Validators* condition);
  // The mirror's index, or why it is refused; the current SIG when it stands.
  std::optional<FetchPlan> plan_from(const std::string& mirror);
  std::string download_verified(const PublishedFile& f);
  // The chain's result in the staging folder, or refused (exit 1) when the
  // deltas cannot be had or applied, and the full file is to be fetched.
  std::string patch_with_deltas(const FetchPlan& plan);
  void check_free_space(const FetchPlan& plan);
  StagingFolder& staging();
  void prepare_staging(const FetchPlan& plan);
  void clear_staging();
  FetchState accepted_state(const FetchPlan& plan) const;
  void save_state(const FetchState& s);
  int update(FetchPlan plan);
  int install(const std::string& result, const FetchPlan& plan, const std::string& how);
  int run_hook(bool updated);
  void report_success(uint32_t version, const std::string& how, const char* method,
                      uint64_t bytes) const;

  const FetchOptions& o_;
  FetchReport& report_;
  HttpClient http_;
  std::map<std::string, std::unique_ptr<MirrorSource>> sources_;  // by --mirror
  std::string target_;
  std::string staging_path_;
  std::optional<StagingFolder> staging_;
  std::vector<PublicKey> given_keys_;
  std::optional<KeyTrust> trust_;
  std::optional<FetchState> state_;
  FetchState saved_;  // the state as this run last wrote it (or found it)
  std::optional<CurrentFile> current_;
  MirrorIndex index_;
  Validators validators_;
  std::string mirror_;
  bool hook_failed_ = false;
};

MirrorSource& Fetcher::source(const std::string& mirror) {
  std::unique_ptr<MirrorSource>& found = sources_[mirror];
  if (!found) found = open_mirror_source(mirror, http_);
  return *found;
}

void Fetcher::trust_keys() {
  KeyTrustHooks hooks;
  hooks.note = [this](const std::string& line) { report_.note(line); };
  hooks.bad_statement = [this](const std::string& reason) {
    report_.problem(mirror_, reason, true);
  };
  hooks.followed = [this](const std::vector<FetchState::Rotation>& rotations) {
    if (o_.dry_run) return;
    FetchState s = saved_;
    s.rotations = rotations;
    save_state(s);
  };
  trust_.emplace(given_keys_, state_ ? state_->rotations : std::vector<FetchState::Rotation>{},
                 state_path_for(o_.sig_path), std::move(hooks));
}

bool Fetcher::fetch_index(const std::string& mirror, const Validators* condition) {
  MirrorSource& from = source(mirror);
  const std::string url = from.where(kIndexName);
  for (int round = 0;; ++round) {
    std::string body, signature;
    const SourceResponse r = from.get(kIndexName, body, kMaxIndexBytes, condition);
    if (r.outcome == SourceOutcome::not_modified && condition) return false;
    if (r.outcome != SourceOutcome::ok) {
      cli::fail_network(r.outcome == SourceOutcome::too_large ? url + ": too large"
                        : r.outcome == SourceOutcome::not_modified
                            ? url + ": 304 to a request that was not conditional"
                            : r.error);
    }
    const SourceResponse s = from.get(kIndexSignatureName, signature, kMaxSignatureFileBytes);
    if (s.outcome != SourceOutcome::ok) {
      cli::fail_network(s.outcome == SourceOutcome::too_large
                            ? from.where(kIndexSignatureName) + ": too large"
                            : s.error);
    }
    try {
      trust_->verify_index(from, body, signature);
    } catch (const cli::Failure& f) {
      if (f.status() != cli::kExitNo) throw;
      if (round > 0) cli::fail_refused(url + ": bad signature: " + f.what());
      // A publish between the two requests pairs an index with the other
      // one's signature; one more look tells that from tampering.
      report_.note(url + ": " + f.what() + "; fetching it once more");
      std::this_thread::sleep_for(std::chrono::seconds(1));
      condition = nullptr;
      continue;
    }
    try {
      index_ = parse_index(body, url);
    } catch (const cli::Failure& e) {
      cli::fail_refused(e.what());
    }
    if (const std::string why = expiry_refusal(url, index_.expires, o_.allow_no_expiry);
        !why.empty()) {
      cli::fail_refused(why);
    }
    if (index_.expires.empty()) {
      cli::warn(url + ": the index has no expiry; accepted as --allow-no-expiry asks");
    }
    validators_ = r.validators;
    return true;
  }
}

// A conditional request when SIG is what the last run of this mirror left.
std::optional<FetchPlan> Fetcher::plan_from(const std::string& mirror) {
  const bool conditional = state_ && current_ && state_->mirror == mirror &&
                           state_->version == current_->version &&
                           state_->sha256 == current_->sha256 && !state_->validators.empty();
  if (!fetch_index(mirror, conditional ? &state_->validators : nullptr)) {
    // The index accepted before is the one that stands, with its expiry.
    const std::string why = expiry_refusal(source(mirror).where(kIndexName) + " (not modified)",
                                           state_->expires, o_.allow_no_expiry);
    if (!why.empty()) cli::fail_refused(why);
    return std::nullopt;
  }
  try {
    return plan_fetch(index_, current_, state_);
  } catch (const cli::Failure& e) {
    cli::fail_refused(source(mirror).where(kIndexName) + ": " + e.what());
  }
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
        report_.problem(m, r.error, false);
        if (&m != &order.back()) report_.note(r.error + "; trying the next mirror");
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
        report_.problem(m, refusal, true);
        break;
      }
      report_.note(refusal + "; downloading it again from the start");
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

std::string Fetcher::patch_with_deltas(const FetchPlan& plan) {
  std::vector<ChainStep> steps;
  for (const DeltaEntry& d : plan.chain) {
    try {
      steps.push_back({download_verified(d), d.file});
    } catch (const cli::Failure& f) {
      if (f.system_error() != 0) throw;  // a local file failed: the full file would too
      cli::fail_refused(f.what());
    }
  }
  try {
    return apply_chain(target_, steps, staging(), plan.target.sha256,
                       version_text(plan.target.version));
  } catch (const cli::Failure& f) {
    // A local write failed: the full file would fail the same way. What
    // this run downloaded goes, as the disk may be full.
    if (f.status() != cli::kExitNo) clear_staging();
    throw;
  }
}

void Fetcher::report_success(uint32_t version, const std::string& how, const char* method,
                             uint64_t bytes) const {
  FetchOutcome r;
  r.version = version;
  if (current_) r.from = current_->version;
  r.how = how;
  r.method = method;
  r.bytes = bytes;
  r.mirror = mirror_;
  r.expires = saved_.expires;
  report_.success(r);
}

FetchState Fetcher::accepted_state(const FetchPlan& plan) const {
  FetchState s;
  s.version = plan.target.version;
  s.published = index_.published;
  s.expires = index_.expires;
  s.sha256 = plan.target.sha256;
  s.mirror = mirror_;
  s.validators = validators_;
  s.rotations = trust_->rotations();
  s.exec_owed = state_ && state_->exec_owed;
  s.last_check = utc_now();
  s.last_result = plan.kind == FetchPlan::Kind::up_to_date ? "current" : "updated";
  s.last_update = plan.kind == FetchPlan::Kind::up_to_date ? saved_.last_update : s.last_check;
  return s;
}

void Fetcher::save_state(const FetchState& s) {
  save_fetch_state(state_path_for(o_.sig_path), s);
  // Assigned after the write, so when saving throws, saved_ still matches what was last written.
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
  hook_failed_ = true;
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
  report_success(plan.target.version, how, plan.kind == FetchPlan::Kind::full ? "full" : "deltas",
                 plan.bytes());
  return run_hook(true);
}

// The deltas when the plan says so, the full file when they cannot be had.
int Fetcher::update(FetchPlan plan) {
  try {
    check_free_space(plan);
    prepare_staging(plan);
    if (plan.kind == FetchPlan::Kind::deltas) {
      try {
        const std::string result = patch_with_deltas(plan);
        return install(result, plan,
                       "with " + std::to_string(plan.chain.size()) + " delta" +
                           (plan.chain.size() == 1 ? "" : "s") + " (" + size_text(plan.bytes()) +
                           ")");
      } catch (const cli::Failure& f) {
        if (f.status() != cli::kExitNo) throw;
        report_.note(std::string(f.what()) + "; fetching the full file instead");
      }
      plan.kind = FetchPlan::Kind::full;
      check_free_space(plan);
      prepare_staging(plan);
    }
    const std::string full = download_verified(plan.target);
    return install(full, plan, "from the full file (" + size_text(plan.target.size) + ")");
  } catch (const cli::Failure& f) {
    // A full disk (or the file size limit) gets back what this run took.
    if (disk_failure(f) && staging_) clear_staging();
    throw;
  }
}

int Fetcher::run() {
  check_sig_is_ours(o_.sig_path, target_);
  const double lock_timeout = o_.lock_timeout_s >= 0 ? o_.lock_timeout_s : o_.max_time_s;
  // A dry run changes nothing, the lock file included; it reads SIG, which
  // a fetch replaces whole, and its state.
  std::optional<FileLock> lock;
  if (!o_.dry_run) {
    lock.emplace(o_.sig_path + ".lock", o_.sig_path, lock_timeout, [this, lock_timeout](long pid) {
      report_.note(o_.sig_path + ": another fetch" +
                   (pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string()) +
                   " is running; waiting for it, at most " +
                   std::to_string(static_cast<long>(lock_timeout)) + " s");
    });
  }
  state_ = load_fetch_state(state_path_for(o_.sig_path));
  if (state_) saved_ = *state_;
  try {
    return run_locked();
  } catch (const cli::Failure& f) {
    note_failure(f);
    throw;
  }
}

// A failed run is kept in the state, for zurin status, where there is a
// state to keep it in (a host that never fetched has none to mislead).
void Fetcher::note_failure(const cli::Failure& f) {
  // A failed --exec is kept as owed; the run's result stays what it was.
  if (!state_ || f.status() == cli::kExitUsage || hook_failed_ || o_.dry_run) return;
  FetchState s = saved_;
  s.last_check = utc_now();
  s.last_result = std::string(f.status() == cli::kExitNo ? "refused: " : "failed: ") + f.what();
  try {
    save_state(s);
  } catch (const cli::Failure&) {
    // The run's own failure is what to say; a state that cannot be written
    // says no more.
  }
}

int Fetcher::run_locked() {
  trust_keys();
  current_ = read_current(target_);

  std::string refusal, failure;
  for (const auto& mirror : o_.mirrors) {
    mirror_ = mirror;
    std::optional<FetchPlan> plan;
    try {
      plan = plan_from(mirror);
    } catch (const cli::Failure& f) {
      if (f.system_error() != 0) throw;  // a local file: no mirror does better
      const bool refused = f.status() == cli::kExitNo;
      (refused ? refusal : failure) = f.what();
      // The last mirror's reason is the run's, said once when it fails.
      report_.problem(mirror, f.what(), refused, &mirror == &o_.mirrors.back());
      if (&mirror != &o_.mirrors.back())
        report_.note(std::string(f.what()) + "; trying the next mirror");
      continue;
    }
    if (o_.dry_run) return report_plan(plan);
    if (!plan) {
      FetchState s = saved_;
      s.last_check = utc_now();
      s.last_result = "current";
      save_state(s);
      report_success(current_->version, "(index not modified)", nullptr, 0);
      return run_hook(false);
    }
    if (plan->kind == FetchPlan::Kind::up_to_date) {
      save_state(accepted_state(*plan));
      if (staging_ || cli::path_exists(staging_path_)) clear_staging();
      report_success(plan->target.version, "", nullptr, 0);
      return run_hook(false);
    }
    return update(*plan);
  }
  if (!refusal.empty()) cli::fail_refused(refusal);
  cli::fail_network(failure);
}

// What the run would do; nothing is changed. A plan of nothing: SIG stands.
int Fetcher::report_plan(const std::optional<FetchPlan>& plan) {
  FetchOutcome r;
  r.mirror = mirror_;
  if (current_) r.from = current_->version;
  std::vector<std::string> files;
  if (!plan || plan->kind == FetchPlan::Kind::up_to_date) {
    r.version = plan ? plan->target.version : current_->version;
    r.expires = plan ? index_.expires : saved_.expires;
  } else {
    r.version = plan->target.version;
    r.expires = index_.expires;
    r.bytes = plan->bytes();
    if (plan->kind == FetchPlan::Kind::deltas) {
      r.method = "deltas";
      for (const DeltaEntry& d : plan->chain) files.push_back(d.file);
      r.how = "with " + std::to_string(files.size()) + " delta" + (files.size() == 1 ? "" : "s") +
              " (" + size_text(r.bytes) + ")";
    } else {
      r.method = "full";
      files.push_back(plan->target.file);
      r.how = "from the full file (" + size_text(r.bytes) + ")";
    }
  }
  report_.plan(r, files);
  return cli::kExitOk;
}

// The operator's --on-failure command, told why in its environment. Its own
// failure is said, and the run's status stands.
void run_failure_hook(const FetchOptions& o, const cli::Failure& f) {
  try {
    const int rc =
        run_command(o.on_failure,
                    {"ZURIN_FETCH_STATUS=" + std::to_string(f.status()),
                     "ZURIN_FETCH_ERROR=" + std::string(f.what()), "ZURIN_SIG=" + o.sig_path},
                    "--on-failure");
    if (rc != 0)
      cli::warn("--on-failure \"" + o.on_failure + "\" exited with status " + std::to_string(rc));
  } catch (const cli::Failure& hook) {
    cli::warn(hook.what());
  }
}

}  // namespace

// --metrics-file: the run written down; a failure to write it is said and
// changes nothing else.
void write_run_metrics(const FetchOptions& o, const FetchReport& report,
                       std::chrono::steady_clock::time_point started, const cli::Failure* failed) {
  if (o.metrics_file.empty() || o.dry_run) return;
  FetchRun run;
  run.ok = failed == nullptr;
  if (failed != nullptr) {
    run.failure = report.outcome()                   ? "hook"
                  : failed->status() == cli::kExitNo ? "refused"
                                                     : "error";
  }
  run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  run.ended_at =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  if (report.outcome()) {
    run.bytes = report.outcome()->bytes;
    run.version = report.outcome()->version;
  } else {
    try {
      run.version = signature_version(cli::read_file_start(o.sig_path, kSignatureProbeSize));
    } catch (const cli::Failure&) {
      // No SIG to read (a first fetch that failed): no version series.
    }
  }
  try {
    write_metrics_file(o.metrics_file, o.sig_path, run);
  } catch (const cli::Failure& f) {
    cli::warn(std::string("metrics not written: ") + f.what());
  }
}

int run_fetch(const FetchOptions& options) {
  // A peer that closes a TLS connection must end a transfer, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  const auto started = std::chrono::steady_clock::now();
  FetchReport report(options);
  try {
    check_options(options);
    Fetcher f(options, report);
    const int status = f.run();
    write_run_metrics(options, report, started, nullptr);
    return status;
  } catch (const cli::Failure& f) {
    report.failure(f);
    if (f.status() != cli::kExitUsage) write_run_metrics(options, report, started, &f);
    if (options.on_failure_given && !options.dry_run && f.status() != cli::kExitUsage) {
      run_failure_hook(options, f);
    }
    throw;
  }
}

}  // namespace zurin::mirror
