/*
 * Adds one version to a mirror folder and signs the new index. run_publish loads the key and
 * checks the new file, then takes the folder's lock, verifies the existing index, writes the
 * version and its delta, replaces the index, and last deletes what is no longer listed. That order
 * matters: files are in place before the index names them and are removed only after it stops
 * doing so. Helpers report trouble by throwing, and run_publish turns that into a message and an
 * exit status.
 */
#include "mirror/publish.h"

#include <unistd.h>
#include <zurin.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <set>
#include <vector>

#include "mirror/delta_maker.h"
#include "mirror/errors.h"
#include "mirror/files.h"
#include "mirror/minisign.h"
#include "mirror/mirror_index.h"
#include "mirror/passphrase.h"
#include "mirror/sha256.h"
#include "mirror/signature_header.h"

namespace zurin::mirror {
namespace {

// The new file must be a whole signature file the library loads.
uint32_t check_signature_file(const std::string& path, const std::string& data) {
  // The version comes from the file's header, then the library has to load the file as well. The
  // handle must be released again, and a failure to do so counts as an error.
  auto version = signature_version(data);
  if (!version) throw Failure(path + ": not a signature file");
  zurin_handle h = nullptr;
  int rc = zurin_init(path.c_str(), &h);
  if (rc != RESULT_OK) {
    throw Failure(path + ": does not load (result " + std::to_string(rc) + ")");
  }
  if (zurin_shutdown(h) != RESULT_OK) throw Failure(path + ": cannot release it after loading");
  return *version;
}

// The file text and the passphrase are wiped on success and when parsing throws; `key` wipes
// itself. An unencrypted key is parsed with an empty passphrase and without a prompt.
void load_key(const std::string& path, SecretKey& key) {
  std::string text = read_file(path);
  try {
    std::string passphrase;
    if (secret_key_is_encrypted(text, path)) passphrase = read_passphrase("passphrase for " + path, false);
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
MirrorIndex load_existing(const std::string& dir, const PublicKey& key) {
  const std::string index_path = dir + "/" + kIndexName;
  // No index means a new mirror: the empty result has no latest version, so no delta is made, and
  // its empty `published` sorts before any time.
  if (!file_exists(index_path)) return MirrorIndex{};
  std::string body = read_file(index_path);
  std::string signature = read_file(dir + "/" + kIndexSignatureName);
  std::string reason;
  if (!verify(key, body, signature, reason)) {
    throw Refused(index_path + ": not signed by this key (" + reason + ")");
  }
  return parse_index(body, index_path);
}

// Applies the new delta to the old file and compares, so that nothing is
// published that fetching could not use.
void check_delta(const std::string& dir, const std::string& old_path, const std::string& delta,
                 const std::string& new_sha) {
  // The names are fixed, so two runs at once would overwrite each other's files; run_publish calls
  // this while it holds the folder's lock.
  const std::string delta_tmp = dir + "/.publish-check.zrnd";
  const std::string out_tmp = dir + "/.publish-check.zrnl";
  write_file_atomic(delta_tmp, delta);
  int rc = zurin_sig_patch(old_path.c_str(), delta_tmp.c_str(), out_tmp.c_str());
  bool same = rc == RESULT_OK && sha256_file_hex(out_tmp) == new_sha;
  ::unlink(delta_tmp.c_str());
  ::unlink(out_tmp.c_str());
  if (!same) throw Failure("the delta made from " + old_path + " does not rebuild the new file");
}

PublishedFile describe(const std::string& name, const std::string& data) {
  PublishedFile f;
  f.file = name;
  f.size = data.size();
  f.sha256 = sha256_hex(data);
  return f;
}

}  // namespace

int run_publish(const PublishOptions& o) {
  try {
    SecretKey key;
    load_key(o.key_path, key);
    const PublicKey pub = key.public_key();

    std::string data = read_file(o.new_file);
    // parse_index refuses larger sizes, so listing such a file would make the index unreadable.
    if (data.size() > 0xFFFFFFFFu) throw Failure(o.new_file + ": larger than 4 GiB");
    const uint32_t version = check_signature_file(o.new_file, data);

    // Held until the try block ends, over both reading and replacing the index. The passphrase has
    // been read by now, so the lock does not wait for someone to type.
    FileLock lock(o.mirror_dir + "/.publish.lock");
    const MirrorIndex old_index = load_existing(o.mirror_dir, pub);
    // Points into old_index, which stays unchanged, so growing `index.versions` below cannot
    // invalidate it.
    const VersionEntry* previous = old_index.latest();
    if (previous && version <= previous->version) {
      throw Refused(o.new_file + ": version " + version_text(version) +
                    " is not newer than the latest published " + version_text(previous->version));
    }

    MirrorIndex index = old_index;
    VersionEntry entry;
    // Sets just the base part of the entry; the version is filled in separately.
    static_cast<PublishedFile&>(entry) = describe(signature_file_name(version), data);
    entry.version = version;
    write_file_atomic(o.mirror_dir + "/" + entry.file, data);

    std::string delta_note;
    if (previous) {
      const std::string old_path = o.mirror_dir + "/" + previous->file;
      std::string old_data = read_file(old_path);
      // A delta built from altered old data would not fit the file that the index describes.
      if (sha256_hex(old_data) != previous->sha256) {
        throw Failure(old_path + ": its SHA-256 is not the one the index lists");
      }
      std::string delta = make_delta_file(old_data, data);
      check_delta(o.mirror_dir, old_path, delta, entry.sha256);
      DeltaEntry d;
      static_cast<PublishedFile&>(d) =
          describe(delta_file_name(previous->version, version), delta);
      d.from = previous->version;
      d.to = version;
      write_file_atomic(o.mirror_dir + "/" + d.file, delta);
      // Built here because `d` is moved from on the next line.
      delta_note = ", delta from " + version_text(d.from) + " " + std::to_string(d.size) + " bytes";
      index.deltas.push_back(std::move(d));
    }
    index.versions.push_back(entry);
    // Publishing times never go back, whatever the clock does.
    index.published = std::max(utc_now(), old_index.published);

    // `keep` counts the new version, and 0 keeps them all. With keep 2 and versions 1, 2 and 3,
    // version 1 goes, and with it the delta from 1 to 2, whose starting point is no longer listed.
    if (o.keep > 0 && index.versions.size() > o.keep) {
      index.versions.erase(index.versions.begin(),
                           index.versions.end() - static_cast<std::ptrdiff_t>(o.keep));
      const uint32_t oldest = index.versions.front().version;
      std::erase_if(index.deltas, [&](const DeltaEntry& d) { return d.from < oldest; });
    }

    const std::string text = format_index(index);
    const std::string comment = "timestamp:" + std::to_string(std::time(nullptr)) +
                                "\tfile:" + kIndexName + "\thashed";
    write_file_atomic(o.mirror_dir + "/" + kIndexSignatureName, sign(key, text, comment));
    write_file_atomic(o.mirror_dir + "/" + kIndexName, text);

    // Only now may files the new index no longer names go.
    std::set<std::string> named;
    for (const auto& v : index.versions) named.insert(v.file);
    for (const auto& d : index.deltas) named.insert(d.file);
    std::vector<std::string> removed;
    // A failed unlink, say for a file already gone, is passed over and just not counted.
    auto drop = [&](const PublishedFile& f) {
      if (named.count(f.file)) return;
      std::string p = o.mirror_dir + "/" + f.file;
      if (::unlink(p.c_str()) == 0) removed.push_back(f.file);
    };
    for (const auto& v : old_index.versions) drop(v);
    for (const auto& d : old_index.deltas) drop(d);
    if (!removed.empty()) sync_directory(o.mirror_dir);

    if (!o.quiet) {
      std::printf("published %s (%llu bytes%s); the index lists %zu version%s%s\n",
                  version_text(version).c_str(), static_cast<unsigned long long>(entry.size),
                  delta_note.c_str(), index.versions.size(), index.versions.size() == 1 ? "" : "s",
                  removed.empty() ? ""
                                  : ("; removed " + std::to_string(removed.size()) + " old file" +
                                     (removed.size() == 1 ? "" : "s"))
                                        .c_str());
    }
    return 0;
  } catch (const Refused& e) {
    // A refusal, such as a version that is not newer, ends with 1; other standard exceptions end
    // with 3.
    std::fprintf(stderr, "zurin: publish: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zurin: publish: %s\n", e.what());
    return 3;
  }
}

}  // namespace zurin::mirror
