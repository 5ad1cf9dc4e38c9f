/*
 * Carries out one fetch from lock to installed file. run() walks the mirrors until one gives an
 * index that verifies and yields a plan, then asks that mirror first for the downloads.
 * fetch_index() fills index_ and validators_, which planning, install() and the saved state rely
 * on. Downloads and patch steps stay in the staging folder, and install() alone replaces SIG.
 * Refusals and failures are kept apart throughout because they end in different exit statuses.
 */
#include "mirror/fetch.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zurin.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <set>
#include <thread>

#include "mirror/errors.h"
#include "mirror/exec_command.h"
#include "mirror/fetch_plan.h"
#include "mirror/fetch_state.h"
#include "mirror/files.h"
#include "mirror/minisign.h"
#include "mirror/mirror_index.h"
#include "mirror/sha256.h"
#include "mirror/signature_header.h"

namespace zurin::mirror {
namespace {

// Caps on what a mirror can make this process hold before a signature is checked: 16 MiB for the
// index, 4 KiB for its signature.
constexpr std::size_t kMaxIndexBytes = 16u << 20;
constexpr std::size_t kMaxSignatureBytes = 4096;

std::string join_url(std::string base, const std::string& name) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/" + name;
}

std::string kib(uint64_t bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
  return buf;
}

// What SIG holds now: the version in its header and the hash of its whole content. Without a
// result, planning has no base for deltas and picks the full file.
std::optional<CurrentFile> read_current(const std::string& sig_path) {
  if (!file_exists(sig_path)) return std::nullopt;
  std::string data = read_file(sig_path);
  // Anything but a signature file is simply replaced by the full one.
  auto version = signature_version(data);
  if (!version) return std::nullopt;
  CurrentFile c;
  c.version = *version;
  c.sha256 = sha256_hex(data);
  return c;
}

class Fetcher {
 public:
  // Keeps a reference to the options, which must outlive this object. The key is read and parsed
  // here, before the lock is taken or a mirror is asked.
  explicit Fetcher(const FetchOptions& o)
      : o_(o),
        http_(http_options(o)),
        key_(parse_public_key(read_file(o.public_key_path), o.public_key_path)),
        staging_(directory_of(o.sig_path) + "/." + base_name(o.sig_path) + ".staging") {}

  int run();

 private:
  static HttpOptions http_options(const FetchOptions& o) {
    HttpOptions h = o.http;
    if (!o.quiet) {
      h.note = [](const std::string& line) { std::fprintf(stderr, "zurin: %s\n", line.c_str()); };
    }
    return h;
  }
  void note(const std::string& line) const {
    if (!o_.quiet) std::fprintf(stderr, "zurin: %s\n", line.c_str());
  }

  enum class IndexResult { got, not_modified, failed, refused };
  IndexResult fetch_index(const std::string& mirror, const Validators* condition, std::string& why);
  std::string download_verified(const PublishedFile& f, const std::string& first_mirror);
  std::optional<std::string> apply_chain(const FetchPlan& plan, std::string& why);
  void prepare_staging(const FetchPlan& plan);
  void clear_staging();
  int install(const std::string& result, const FetchPlan& plan, const std::string& how);
  // The one line (or JSON object) of a success; `method` null when SIG was
  // already current.
  void report(uint32_t version, const std::string& how, const char* method, uint64_t bytes) const;

  const FetchOptions& o_;
  HttpClient http_;
  PublicKey key_;
  // Beside SIG, so that the final rename stays within one file system.
  std::string staging_;
  std::optional<FetchState> state_;
  std::optional<CurrentFile> current_;
  MirrorIndex index_;
  Validators validators_;
  std::string mirror_;
};

// Parses the index only once its signature holds. The caller may use index_ and validators_ after
// `got` alone; `why` is filled for `failed` and `refused`.
Fetcher::IndexResult Fetcher::fetch_index(const std::string& mirror, const Validators* condition,
                                          std::string& why) {
  for (int round = 0; round < 2; ++round) {
    std::string body, signature;
    HttpResponse r = http_.get(join_url(mirror, kIndexName), body, kMaxIndexBytes, condition);
    // An unchanged index ends the work here: neither its signature nor its content is needed
    // again.
    if (r.outcome == HttpOutcome::not_modified && condition) return IndexResult::not_modified;
    if (r.outcome != HttpOutcome::ok) {
      why = r.outcome == HttpOutcome::too_large      ? join_url(mirror, kIndexName) + ": too large"
            : r.outcome == HttpOutcome::not_modified ? join_url(mirror, kIndexName) +
                                                           ": 304 to a request that was not conditional"
                                                     : r.error;
      return IndexResult::failed;
    }
    HttpResponse s = http_.get(join_url(mirror, kIndexSignatureName), signature, kMaxSignatureBytes);
    if (s.outcome != HttpOutcome::ok) {
      why = s.outcome == HttpOutcome::too_large
                ? join_url(mirror, kIndexSignatureName) + ": too large"
                : s.error;
      return IndexResult::failed;
    }
    std::string reason;
    if (!verify(key_, body, signature, reason)) {
      if (round == 0) {
        // A publish between the two requests pairs an index with the other
        // one's signature; one more look tells that from tampering.
        note(join_url(mirror, kIndexName) + ": " + reason + "; fetching it once more");
        std::this_thread::sleep_for(std::chrono::seconds(1));
        // The second round asks unconditionally, so that it gets a body to pair with the new
        // signature.
        condition = nullptr;
        continue;
      }
      why = join_url(mirror, kIndexName) + ": bad signature: " + reason;
      return IndexResult::refused;
    }
    try {
      index_ = parse_index(body, join_url(mirror, kIndexName));
    } catch (const Refused& e) {
      why = e.what();
      return IndexResult::refused;
    }
    // Taken only after the index verified and parsed, so a bad one is never remembered as a
    // version to skip.
    validators_ = r.validators;
    return IndexResult::got;
  }
  return IndexResult::failed;  // not reached
}

// Returns the path of a staging file whose size and hash match the signed index. The mirror that
// gave the index comes first, but since the hash decides, the others may supply the file too. When
// all of them fail, a refusal outranks a failure: one wrong file and one timeout throw Refused.
std::string Fetcher::download_verified(const PublishedFile& f, const std::string& first_mirror) {
  std::vector<std::string> order{first_mirror};
  for (const auto& m : o_.mirrors) {
    if (m != first_mirror) order.push_back(m);
  }
  const std::string path = staging_ + "/" + f.file;
  std::string refusal, failure;
  for (const auto& m : order) {
    for (int fresh = 0; fresh < 2; ++fresh) {
      // Must be asked before the download adds to the file. After the unlink below it is false, so
      // the second pass is the last.
      const bool resumed = file_size(path) > 0;
      HttpResponse r = http_.download(join_url(m, f.file), path, f.size, f.file);
      // What has arrived stays in place, for the next mirror or the next run to resume.
      if (r.outcome == HttpOutcome::failed) {
        failure = r.error;
        break;
      }
      if (r.outcome == HttpOutcome::ok && file_size(path) == static_cast<int64_t>(f.size) &&
          sha256_file_hex(path) == f.sha256) {
        return path;
      }
      ::unlink(path.c_str());
      refusal = join_url(m, f.file) + (r.outcome == HttpOutcome::too_large
                                           ? ": larger than the signed index says"
                                           : ": SHA-256 does not match the signed index");
      // A partial file from an earlier run may be what was wrong: once more
      // from the start.
      if (!resumed) break;
      note(refusal + "; downloading it again from the start");
    }
  }
  if (!refusal.empty()) throw Refused(refusal);
  throw Failure(failure);
}

void Fetcher::prepare_staging(const FetchPlan& plan) {
  if (::mkdir(staging_.c_str(), 0700) != 0 && errno != EEXIST) throw_errno(staging_);
  // Keep only the partial downloads this plan can resume.
  std::set<std::string> keep;
  // A delta plan drops a partial full file; after a failed chain the kind is full and both sorts
  // are kept.
  if (plan.kind == FetchPlan::Kind::full) keep.insert(plan.target.file);
  for (const auto& d : plan.chain) keep.insert(d.file);
  DIR* dir = ::opendir(staging_.c_str());
  if (!dir) throw_errno(staging_);
  // Names are collected first and deleted after closedir(), since readdir() makes no promise about
  // entries that change while it runs.
  std::vector<std::string> stale;
  while (dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && !keep.count(name)) stale.push_back(name);
  }
  ::closedir(dir);
  for (const auto& name : stale) {
    std::string p = staging_ + "/" + name;
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) throw_errno(p);
  }
}

void Fetcher::clear_staging() {
  FetchPlan none;
  none.kind = FetchPlan::Kind::deltas;  // keeps nothing
  // The folder is emptied first because rmdir() removes only an empty one.
  prepare_staging(none);
  ::rmdir(staging_.c_str());
}

// Downloads all deltas, then patches step by step: step 0 reads SIG and writes step-0.zrnl, step 1
// reads that and writes step-1.zrnl. Nothing is returned when patching fails or the final hash
// differs, and run() then takes the full file; a failed download throws instead.
std::optional<std::string> Fetcher::apply_chain(const FetchPlan& plan, std::string& why) {
  std::vector<std::string> deltas;
  for (const auto& d : plan.chain) deltas.push_back(download_verified(d, mirror_));
  std::string input = o_.sig_path;
  for (std::size_t i = 0; i < deltas.size(); ++i) {
    std::string out = staging_ + "/step-" + std::to_string(i) + ".zrnl";
    int rc = zurin_sig_patch(input.c_str(), deltas[i].c_str(), out.c_str());
    // An intermediate file goes as soon as it has been used, but SIG, the first input, must stay.
    if (input != o_.sig_path) ::unlink(input.c_str());
    if (rc != RESULT_OK) {
      ::unlink(out.c_str());
      why = plan.chain[i].file + ": patching failed (result " + std::to_string(rc) + ")";
      return std::nullopt;
    }
    input = out;
  }
  // The hashes checked so far cover the deltas; this one covers what they made of SIG.
  if (sha256_file_hex(input) != plan.target.sha256) {
    ::unlink(input.c_str());
    why = "the patched file's SHA-256 is not the one the index gives for " +
          version_text(plan.target.version);
    return std::nullopt;
  }
  return input;
}

// JSON is printed even with quiet set, since json is tested first. Its "from" is null for a first
// install and when nothing changed.
void Fetcher::report(uint32_t version, const std::string& how, const char* method,
                     uint64_t bytes) const {
  if (o_.json) {
    nlohmann::json j{{"sig", o_.sig_path},
                     {"result", method ? "updated" : "current"},
                     {"version", version_text(version)},
                     {"from", method && current_ ? nlohmann::json(version_text(current_->version))
                                                 : nlohmann::json()},
                     {"method", method ? nlohmann::json(method) : nlohmann::json()},
                     {"bytes", bytes},
                     {"mirror", mirror_}};
    std::printf("%s\n", j.dump().c_str());
  } else if (!o_.quiet) {
    std::string what = !method    ? "current at " + version_text(version)
                       : current_ ? "updated from " + version_text(current_->version) + " to " +
                                        version_text(version)
                                  : "installed " + version_text(version);
    std::printf("%s: %s%s%s\n", o_.sig_path.c_str(), what.c_str(), how.empty() ? "" : " ",
                how.c_str());
  }
  std::fflush(stdout);
}

// `result` must already be verified, as nothing here checks it. Permissions and sync come before
// the rename, so that SIG appears under its name complete. The state follows the rename, so it
// never claims a version SIG does not have yet; if the process dies between the two, the next run
// goes by SIG's own version and saves the state again.
int Fetcher::install(const std::string& result, const FetchPlan& plan, const std::string& how) {
  struct stat st;
  if (::stat(o_.sig_path.c_str(), &st) == 0) ::chmod(result.c_str(), st.st_mode & 07777);
  sync_file(result);
  rename_durably(result, o_.sig_path);
  FetchState s{plan.target.version, index_.published, plan.target.sha256, mirror_, validators_};
  save_fetch_state(state_path_for(o_.sig_path), s);
  clear_staging();
  report(plan.target.version, how, plan.kind == FetchPlan::Kind::full ? "full" : "deltas",
         plan.bytes());
  // SIG is already replaced and reported, so a failing command changes the exit status but undoes
  // nothing.
  if (!o_.exec.empty()) {
    int rc = run_command(o_.exec);
    if (rc != 0) {
      std::fprintf(stderr, "zurin: fetch: %s updated, but --exec \"%s\" exited with status %d\n",
                   o_.sig_path.c_str(), o_.exec.c_str(), rc);
      return kFetchFailed;
    }
  }
  return kFetchOk;
}

int Fetcher::run() {
  // State and SIG are read only under the lock, since a fetch that was waited for may have changed
  // both.
  FileLock lock(o_.sig_path + ".lock",
                [this] { note(o_.sig_path + ": another fetch is running; waiting for it"); });
  state_ = load_fetch_state(state_path_for(o_.sig_path));
  current_ = read_current(o_.sig_path);

  std::string refusal, failure;
  for (const auto& mirror : o_.mirrors) {
    // A 304 is of use only if the validators came from this mirror and SIG is still the file
    // recorded with them. If SIG was replaced or damaged since, its version or hash differs and
    // the index is fetched in full.
    const bool conditional = state_ && current_ && state_->mirror == mirror &&
                             state_->version == current_->version &&
                             state_->sha256 == current_->sha256 && !state_->validators.empty();
    std::string why;
    IndexResult got = fetch_index(mirror, conditional ? &state_->validators : nullptr, why);
    if (got == IndexResult::not_modified) {
      mirror_ = mirror;
      report(current_->version, "(index not modified)", nullptr, 0);
      return kFetchOk;
    }
    if (got != IndexResult::got) {
      (got == IndexResult::refused ? refusal : failure) = why;
      // Comparing addresses finds the last entry even when the same URL is listed twice.
      if (&mirror != &o_.mirrors.back()) note(why + "; trying the next mirror");
      continue;
    }
    FetchPlan plan;
    try {
      plan = plan_fetch(index_, current_, state_);
    } catch (const Refused& e) {
      refusal = join_url(mirror, kIndexName) + ": " + e.what();
      if (&mirror != &o_.mirrors.back()) note(refusal + "; trying the next mirror");
      continue;
    }
    mirror_ = mirror;
    if (plan.kind == FetchPlan::Kind::up_to_date) {
      // Saved even without an update, because the index may be newer or come from another mirror,
      // and the next run needs that for its rollback check and its conditional request.
      save_fetch_state(state_path_for(o_.sig_path),
                       FetchState{plan.target.version, index_.published, plan.target.sha256,
                                  mirror_, validators_});
      if (file_exists(staging_)) clear_staging();
      report(plan.target.version, "", nullptr, 0);
      return kFetchOk;
    }
    prepare_staging(plan);
    if (plan.kind == FetchPlan::Kind::deltas) {
      std::string why_not;
      if (auto result = apply_chain(plan, why_not)) {
        return install(*result, plan,
                       "with " + std::to_string(plan.chain.size()) + " delta" +
                           (plan.chain.size() == 1 ? "" : "s") + " (" + kib(plan.bytes()) + ")");
      }
      note(why_not + "; fetching the full file instead");
      plan.kind = FetchPlan::Kind::full;
      prepare_staging(plan);
    }
    // download_verified() goes through the other mirrors by itself, so a throw here ends the whole
    // fetch.
    std::string full = download_verified(plan.target, mirror_);
    return install(full, plan, "from the full file (" + kib(plan.target.size) + ")");
  }
  // One refusal outweighs any number of failures, and the last message of its kind is shown.
  if (!refusal.empty()) {
    std::fprintf(stderr, "zurin: fetch: %s\n", refusal.c_str());
    return kFetchRefused;
  }
  std::fprintf(stderr, "zurin: fetch: %s\n", failure.c_str());
  return kFetchFailed;
}

}  // namespace

// Turns what run() throws into a message and an exit status. Refused has to be caught first
// because it is also a std::exception.
int run_fetch(const FetchOptions& options) {
  // A peer that closes a TLS connection must end a transfer, not the process.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    Fetcher f(options);
    return f.run();
  } catch (const Refused& e) {
    std::fprintf(stderr, "zurin: fetch: %s\n", e.what());
    return kFetchRefused;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zurin: fetch: %s\n", e.what());
    return kFetchFailed;
  }
}

}  // namespace zurin::mirror
