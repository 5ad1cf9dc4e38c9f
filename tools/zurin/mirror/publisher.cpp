#include "mirror/publisher.h"

#include <unistd.h>
#include <zurin.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <vector>

#include "checked_input.h"
#include "failure.h"
#include "mirror/file_lock.h"
#include "mirror/json_fields.h"
#include "mirror/key_rotation.h"
#include "mirror/minisign.h"
#include "mirror/mirror_index.h"
#include "mirror/passphrase.h"
#include "mirror/published_delta.h"
#include "mirror/sha256.h"
#include "mirror/signature_header.h"
#include "output_file.h"

namespace zurin::mirror {
namespace {

constexpr const char* kHistoryName = ".publish-history.json";
constexpr const char* kHistoryFormat = "zurin-publish-history-1";

// The new file must be a whole signature file the library loads.
uint32_t check_signature_file(const std::string& path, const std::string& data) {
  // The header gives the version, but only loading shows that the library accepts the rest. The
  // handle is released at once because just the outcome matters.
  auto version = signature_version(data);
  if (!version) cli::fail_file(path, "not a signature file");
  zurin_handle h = nullptr;
  int rc = zurin_init(path.c_str(), &h);
  if (rc != RESULT_OK) {
    cli::fail_file(path, std::string("does not load (") + zurin_result_description(rc) + ")");
  }
  if (zurin_shutdown(h) != RESULT_OK) cli::fail_file(path, "cannot release it after loading");
  return *version;
}

// Fills `key` from a secret key file, asking for a passphrase only if the file is encrypted. The
// nested try blocks wipe the passphrase and the key text whether parsing succeeds or throws; a new
// early exit must keep to that.
void load_key(const std::string& path, SecretKey& key) {
  std::string text = cli::read_whole_file_string(path);
  try {
    std::string passphrase;
    if (secret_key_is_encrypted(text, path))
      passphrase = read_passphrase("passphrase for " + path, false);
    try {
      parse_secret_key(text, passphrase, key, path);
    } catch (...) {
      wipe(passphrase);
      throw;
    }
    wipe(passphrase);
  } catch (...) {
    wipe(text);
    throw;
  }
  wipe(text);
}

// The existing index, checked with the publisher's own key: a folder whose
// index someone else signed is not extended.
// With `new_root`, the index is taken as it is: the publisher vouches for
// the folder with a new key.
MirrorIndex load_existing(const std::string& dir, const PublicKey& key, bool new_root,
                          bool& exists) {
  const std::string index_path = dir + "/" + kIndexName;
  exists = cli::path_exists(index_path);
  if (!exists) return MirrorIndex{};
  const std::string body = cli::read_whole_file_string(index_path);
  if (new_root) return parse_index(body, index_path);
  const std::string signature = cli::read_whole_file_string(dir + "/" + kIndexSignatureName);
  std::string reason;
  if (!verify(key, body, signature, reason)) {
    cli::fail_refused(index_path + ": not signed by this key (" + reason + ")");
  }
  return parse_index(body, index_path);
}

// Applies the new delta to the old file and compares, so that nothing is
// published that fetching could not use.
void check_delta(const std::string& dir, const std::string& old_path, const std::string& delta,
                 const std::string& new_sha) {
  // The delta is finished (synced and closed) before the library reads it by name. Neither scratch
  // file is ever renamed into place, so their destructors remove both on success and on failure.
  cli::ReplacementFile delta_file(dir + "/.publish-check.zrnd");
  delta_file.write(delta);
  delta_file.finish();
  cli::ReplacementFile out(dir + "/.publish-check.zrnl");
  int rc = zurin_sig_patch(old_path.c_str(), delta_file.path().c_str(), out.path().c_str());
  if (rc != RESULT_OK || sha256_file_hex(out.path()) != new_sha) {
    cli::fail_file(old_path, "the delta made from it does not rebuild the new file");
  }
}

PublishedFile describe(const std::string& name, const std::string& data) {
  PublishedFile f;
  f.file = name;
  f.size = data.size();
  f.sha256 = sha256_hex(data);
  return f;
}

// Indexes replaced within the grace period, and what they named.
struct Replaced {
  int64_t at = 0;  // seconds since the epoch
  std::vector<std::string> files;
};

std::vector<Replaced> load_history(const std::string& path) {
  std::vector<Replaced> out;
  if (!cli::path_exists(path)) return out;
  try {
    auto j = nlohmann::json::parse(cli::read_whole_file_string(path));
    for (const auto& e : j.at("replaced")) {
      out.push_back(
          {signed_whole_number(e.at("at"), "at"), e.at("files").get<std::vector<std::string>>()});
    }
  } catch (const std::exception& e) {
    cli::fail_file(path, std::string("malformed publishing history (") + e.what() + ")");
  }
  return out;
}

// Replaces the whole file, so entries the caller leaves out are forgotten.
void save_history(const std::string& path, const std::vector<Replaced>& history) {
  nlohmann::json list = nlohmann::json::array();
  for (const Replaced& r : history) list.push_back({{"at", r.at}, {"files", r.files}});
  nlohmann::json j{{"format", kHistoryFormat}, {"replaced", list}};
  cli::write_file_atomically(path, j.dump(2) + "\n", 0644);
}

std::vector<std::string> names_of(const MirrorIndex& index) {
  std::vector<std::string> names;
  for (const auto& v : index.versions) names.push_back(v.file);
  for (const auto& d : index.deltas) names.push_back(d.file);
  return names;
}

// Writes the signature beside the file it is for. It covers `text` exactly as given, so the caller
// must store the very same bytes under `name`.
void sign_into(const std::string& dir, const std::string& name, const SecretKey& key,
               const std::string& text) {
  const std::string comment =
      "timestamp:" + std::to_string(std::time(nullptr)) + "\tfile:" + name + "\thashed";
  cli::write_file_atomically(dir + "/" + name + ".minisig", sign(key, text, comment), 0644);
}

// A key that an earlier rotation of this mirror retired strands the hosts
// that followed it: a statement from a key exists only once that key was
// rotated away.
void refuse_retired_target(const PublishOptions& o, const PublicKey& from, const PublicKey& to) {
  if (to.id == from.id) cli::fail_usage("--rotate-to names the --key itself");
  const std::string retired = rotation_file_name(to.id);
  if (cli::path_exists(o.mirror_dir + "/" + retired)) {
    cli::fail_refused(o.rotate_to_path + ": key " + key_id_hex(to.id) +
                      " was retired by an earlier rotation (" + o.mirror_dir + "/" + retired +
                      "); hosts that followed it never trust it again");
  }
}

// Writes the new version's file and its delta from `previous` (checked by
// applying it) into the folder and the index; returns what was published,
// in words, and adds the file names to `written`.
std::string add_version(const PublishOptions& o, const std::string& data, uint32_t version,
                        const VersionEntry* previous, MirrorIndex& index,
                        std::vector<std::string>& written) {
  VersionEntry entry;
  static_cast<PublishedFile&>(entry) = describe(signature_file_name(version), data);
  entry.version = version;
  cli::write_file_atomically(o.mirror_dir + "/" + entry.file, data, 0644);
  written.push_back(entry.file);
  std::string what = version_text(version) + " (" + std::to_string(entry.size) + " bytes";
  if (previous) {
    const std::string old_path = o.mirror_dir + "/" + previous->file;
    std::string old_data = cli::read_whole_file_string(old_path);
    if (sha256_hex(old_data) != previous->sha256) {
      cli::fail_file(old_path, "its SHA-256 is not the one the index lists");
    }
    std::string delta = make_delta_file(old_data, data);
    check_delta(o.mirror_dir, old_path, delta, entry.sha256);
    DeltaEntry d;
    static_cast<PublishedFile&>(d) = describe(delta_file_name(previous->version, version), delta);
    d.from = previous->version;
    d.to = version;
    cli::write_file_atomically(o.mirror_dir + "/" + d.file, delta, 0644);
    written.push_back(d.file);
    what += ", delta from " + version_text(d.from) + " " + std::to_string(d.size) + " bytes";
    index.deltas.push_back(std::move(d));
  }
  index.versions.push_back(entry);
  return what + ")";
}

void keep_last(MirrorIndex& index, unsigned keep) {
  if (keep == 0 || index.versions.size() <= keep) return;
  index.versions.erase(index.versions.begin(),
                       index.versions.end() - static_cast<std::ptrdiff_t>(keep));
  const uint32_t oldest = index.versions.front().version;
  std::erase_if(index.deltas, [&](const DeltaEntry& d) { return d.from < oldest; });
}

// The statement that hands trust from `key` to `to`, written before the
// index it leads to: a host that meets the index signed by the new key must
// find what hands trust to it. Returns the words for the summary.
std::string write_rotation(const PublishOptions& o, const SecretKey& key, const PublicKey& to,
                           const std::string& published) {
  KeyRotation r;
  r.from = key.public_key().id;
  r.to = to;
  r.published = published;
  const std::string name = rotation_file_name(r.from);
  const std::string text = format_rotation(r);
  sign_into(o.mirror_dir, name, key, text);
  cli::write_file_atomically(o.mirror_dir + "/" + name, text, 0644);
  return "; trust handed from key " + key_id_hex(r.from) + " to key " + key_id_hex(r.to.id) + " (" +
         name + ")";
}

// With --keep, the files that neither the new index nor one replaced within
// the grace period names, removed once the new index is in place; returns
// their names.
std::vector<std::string> remove_unheld(const PublishOptions& o, const MirrorIndex* old_index,
                                       const MirrorIndex& index,
                                       const std::vector<std::string>& written, std::time_t now) {
  std::vector<std::string> removed;
  if (o.keep == 0) return removed;
  const std::string history_path = o.mirror_dir + "/" + kHistoryName;
  std::vector<Replaced> history = load_history(history_path);
  if (old_index) history.push_back({static_cast<int64_t>(now), names_of(*old_index)});
  std::set<std::string> held;
  for (const std::string& n : names_of(index)) held.insert(n);
  // Files written now but left out of the new index were never served.
  std::set<std::string> candidates(written.begin(), written.end());
  std::vector<Replaced> recent;
  for (const Replaced& r : history) {
    const bool within = r.at + o.grace_s > now;
    for (const std::string& n : r.files) (within ? held : candidates).insert(n);
    if (within) recent.push_back(r);
  }
  save_history(history_path, recent);
  for (const std::string& n : candidates) {
    if (held.count(n)) continue;
    const std::string p = o.mirror_dir + "/" + n;
    if (::unlink(p.c_str()) == 0) removed.push_back(n);
  }
  if (!removed.empty()) cli::sync_directory(o.mirror_dir);
  return removed;
}

std::string count_text(std::size_t n, const char* noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace

int run_publish(const PublishOptions& o) {
  SecretKey key;
  load_key(o.key_path, key);
  SecretKey new_key;
  if (!o.rotate_to_path.empty()) load_key(o.rotate_to_path, new_key);
  const SecretKey& signer = o.rotate_to_path.empty() ? key : new_key;

  std::string data;
  uint32_t version = 0;
  if (!o.new_file.empty()) {
    data = cli::read_whole_file_string(o.new_file);
    if (data.size() > 0xFFFFFFFFu) cli::fail_file(o.new_file, "larger than 4 GiB");
    version = check_signature_file(o.new_file, data);
  }

  FileLock lock(o.mirror_dir + "/.publish.lock", o.mirror_dir, -1);
  if (!o.rotate_to_path.empty()) {
    refuse_retired_target(o, key.public_key(), new_key.public_key());
  }
  bool existed = false;
  const MirrorIndex old_index = load_existing(o.mirror_dir, key.public_key(), o.new_root, existed);
  if (!existed && o.new_file.empty()) {
    cli::fail_usage(o.mirror_dir + ": holds no index to sign again; give NEW, a signature file");
  }
  const VersionEntry* previous = old_index.latest();
  if (previous && !o.new_file.empty() && version <= previous->version) {
    cli::fail_refused(o.new_file + ": version " + version_text(version) +
                      " is not newer than the latest published " + version_text(previous->version));
  }

  MirrorIndex index = old_index;
  std::vector<std::string> written;
  const std::string what =
      o.new_file.empty() ? "" : add_version(o, data, version, previous, index, written);
  // Publishing times never go back, whatever the clock does.
  index.published = std::max(utc_now(), old_index.published);
  const std::time_t now = std::time(nullptr);
  index.expires = utc_text(now + o.valid_for_s);
  keep_last(index, o.keep);

  const std::string rotated =
      o.rotate_to_path.empty() ? "" : write_rotation(o, key, new_key.public_key(), index.published);
  const std::string text = format_index(index);
  sign_into(o.mirror_dir, kIndexName, signer, text);
  cli::write_file_atomically(o.mirror_dir + "/" + kIndexName, text, 0644);

  // Only now may files go that no index current within the grace names.
  const std::vector<std::string> removed =
      remove_unheld(o, existed ? &old_index : nullptr, index, written, now);
  if (!o.quiet) {
    std::printf(
        "%s; the index lists %s, valid until %s%s%s\n",
        what.empty() ? "signed the index again" : ("published " + what).c_str(),
        count_text(index.versions.size(), "version").c_str(), index.expires.c_str(),
        removed.empty() ? "" : ("; removed " + count_text(removed.size(), "old file")).c_str(),
        rotated.c_str());
  }
  return cli::kExitOk;
}

}  // namespace zurin::mirror
