// A mirror in a local folder: the folder that `zurin publish` writes, copied
// to a share or a USB stick, read as fetch reads a server. Its validators
// are the index's size and modification time, so that a run over an
// unchanged folder is as cheap as a 304.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "failure.h"
#include "mirror/mirror_source.h"
#include "system_reason.h"

namespace zurin::mirror {
namespace {

// Pieces of 65536 bytes keep memory use fixed for large files and let the size limit be checked as
// the data comes in.
constexpr std::size_t kPiece = 1 << 16;

class FolderSource final : public MirrorSource {
 public:
  // Trailing slashes go, so "/mnt/usb//" becomes "/mnt/usb" and where() joins with one slash. The
  // size test keeps a lone "/" from being stripped to nothing.
  explicit FolderSource(std::string folder) : folder_(std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
  }

  std::string where(const std::string& file) const override { return folder_ + "/" + file; }

  SourceResponse get(const std::string& file, std::string& body, std::size_t max_bytes,
                     const Validators* condition) override;
  SourceResponse download(const std::string& file, int fd, const std::string& path,
                          uint64_t expected_size) override;

 private:
  // The file opened for reading, or a failed response saying why.
  int open_file(const std::string& file, struct stat& st, SourceResponse& failure) const;

  std::string folder_;
};

// Owns a descriptor and closes it on every way out of the scope, early returns and exceptions
// included. A negative value, as open_file() returns on failure, is left alone.
struct Descriptor {
  int fd;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

SourceResponse failed(std::string error) {
  SourceResponse r;
  r.outcome = SourceOutcome::failed;
  r.error = std::move(error);
  return r;
}

// Builds an ETag-like string from size, seconds and nanoseconds: 1200 bytes changed at second
// 1000, nanosecond 250 give "folder-1200-1000.250", quotes included. last_modified stays unset, so
// get() compares the etag alone. A rewrite that keeps both size and time would count as unchanged.
Validators validators_of(const struct stat& st) {
  Validators v;
  v.etag = "\"folder-" + std::to_string(st.st_size) + "-" + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec) + "\"";
  return v;
}

// On success the caller owns the returned descriptor and `st` describes the opened file itself,
// not a path that may since point elsewhere. On -1, `failure` holds the whole response to return.
int FolderSource::open_file(const std::string& file, struct stat& st,
                            SourceResponse& failure) const {
  const std::string path = where(file);
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the regular-file test
  // below then turns it away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    failure = failed(path + ": " + cli::system_reason(errno));
    return -1;
  }
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    failure = failed(path + ": not a regular file");
    ::close(fd);
    return -1;
  }
  return fd;
}

SourceResponse FolderSource::get(const std::string& file, std::string& body, std::size_t max_bytes,
                                 const Validators* condition) {
  struct stat st {};
  SourceResponse response;
  const Descriptor in{open_file(file, st, response)};
  if (in.fd < 0) return response;
  response.validators = validators_of(st);
  // An unchanged file is answered before any read, and `body` keeps what the caller had in it. The
  // new validators are in the response either way.
  if (condition && !condition->empty() && condition->etag == response.validators.etag) {
    response.outcome = SourceOutcome::not_modified;
    return response;
  }
  body.clear();
  char piece[kPiece];
  for (;;) {
    const ssize_t n = ::read(in.fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(where(file) + ": " + cli::system_reason(errno));
    if (n == 0) break;
    // Tested before the append, so `body` never grows beyond max_bytes; exactly max_bytes is still
    // accepted.
    if (body.size() + static_cast<std::size_t>(n) > max_bytes) {
      response.outcome = SourceOutcome::too_large;
      response.error = where(file) + ": more bytes than expected";
      return response;
    }
    body.append(piece, static_cast<std::size_t>(n));
  }
  response.outcome = SourceOutcome::ok;
  return response;
}

// Takes ownership of `fd` and closes it on every path, so the caller must not use it afterwards.
// Bytes already in the file count as the start of the download and are not compared with the
// source; only a check of the whole file can tell whether they belong to it.
SourceResponse FolderSource::download(const std::string& file, int fd, const std::string& path,
                                      uint64_t expected_size) {
  const Descriptor out{fd};
  off_t have = ::lseek(fd, 0, SEEK_END);
  if (have < 0) cli::fail_system(path, errno);
  if (static_cast<uint64_t>(have) > expected_size) {
    if (::ftruncate(fd, 0) != 0) cli::fail_system(path, errno);
    have = 0;
  }
  struct stat st {};
  SourceResponse response;
  const Descriptor in{open_file(file, st, response)};
  if (in.fd < 0) return response;
  char piece[kPiece];
  // With 600 of 1000 bytes present, reading starts at 600; a piece of 400 moves `at` to 1000 and
  // the next read returns 0. A file that is already complete ends at the first read.
  for (uint64_t at = static_cast<uint64_t>(have);;) {
    const ssize_t n = ::pread(in.fd, piece, sizeof piece, static_cast<off_t>(at));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(where(file) + ": " + cli::system_reason(errno));
    if (n == 0) break;
    // The piece that would pass expected_size is not written at all. A source that ends early is
    // no error here: the loop stops and the outcome is ok.
    if (at + static_cast<uint64_t>(n) > expected_size) {
      response.outcome = SourceOutcome::too_large;
      response.error = where(file) + ": more bytes than expected";
      return response;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(fd, piece + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // Trouble with the local file goes to cli::fail_file instead of a failed response, because
      // another mirror would meet the same disk.
      if (w < 0) cli::fail_file(path, "cannot be written: " + cli::system_reason(errno), errno);
      done += w;
    }
    at += static_cast<uint64_t>(n);
  }
  // Some write errors show up only at the sync, so ok is not reported before it has succeeded.
  if (::fsync(fd) != 0) cli::fail_system(path, errno);
  response.outcome = SourceOutcome::ok;
  return response;
}

}  // namespace

std::unique_ptr<MirrorSource> open_folder_source(const std::string& folder) {
  return std::make_unique<FolderSource>(folder);
}

}  // namespace zurin::mirror
