// Where fetch takes a mirror's files from: one interface, with an HTTP(S)
// server (http_client.h) and a local folder (folder_source.cpp: a share, a
// USB stick, for sites without a network) behind it. A new kind of source is
// one more implementation and one more line in open_mirror_source.
//
// Files are asked for by their plain names in the mirror (index.json,
// zurin-1.12.zrnl, ...); every answer is checked by fetch against the signed
// index whatever the source, so a source needs no trust of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "mirror/http_client.h"
#include "mirror/source_response.h"

namespace zurin::mirror {

class MirrorSource {
 public:
  virtual ~MirrorSource() = default;

  // Where `file` is, for messages: its URL, or its path.
  virtual std::string where(const std::string& file) const = 0;

  // `file` into memory, at most `max_bytes` (more is too_large); not_modified
  // when `condition` holds the validators of the file as it still is.
  virtual SourceResponse get(const std::string& file, std::string& body, std::size_t max_bytes,
                             const Validators* condition = nullptr) = 0;

  // `file` into the file open at `fd` (for appending; closed here), resumed
  // from its current length, at most `expected_size` bytes; flushed to the
  // disk when whole. `path` names the local file in messages. A write that
  // fails throws Failure naming `path`, with its errno.
  virtual SourceResponse download(const std::string& file, int fd, const std::string& path,
                                  uint64_t expected_size) = 0;
};

// Why `mirror` names no source, or "": a --mirror is "http://..." or
// "https://...", "file:///path" or a plain path (a folder).
std::string mirror_address_problem(const std::string& mirror);

// The source `mirror` names (mirror_address_problem says it names one);
// HTTP(S) through `http`.
std::unique_ptr<MirrorSource> open_mirror_source(const std::string& mirror, HttpClient& http);

// The folder source behind file:// and plain paths (folder_source.cpp).
std::unique_ptr<MirrorSource> open_folder_source(const std::string& folder);

}  // namespace zurin::mirror
