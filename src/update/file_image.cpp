#include "update/file_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/byte_order.h"
#include "common/large_buffer.h"
#include "sigdb/crc32.h"
#include "sigdb/format.h"
#include "zurin.h"

namespace zurin::update {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool read_fully(int fd, unsigned char* into, uint32_t size) {
  uint32_t done = 0;
  while (done < size) {
    const ssize_t got = ::read(fd, into + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;  // an error, or the file shrank meanwhile
    done += static_cast<uint32_t>(got);
  }
  return true;
}

}  // namespace

int read_file_image(const char* path, FileImage* image) {
  // O_NONBLOCK keeps a FIFO planted at the path from blocking the open; it
  // means nothing for the regular files that pass the test below.
  Fd file(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return RESULT_IO_ERROR;
  struct stat st;
  if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return RESULT_IO_ERROR;
  if (st.st_size <= 0 || static_cast<uint64_t>(st.st_size) > UINT32_MAX) return RESULT_IO_ERROR;

  const auto size = static_cast<uint32_t>(st.st_size);
  MemBlock bytes(static_cast<unsigned char*>(mem_alloc_large(size)));
  if (!bytes || !read_fully(file.get(), bytes.get(), size)) return RESULT_IO_ERROR;

  image->bytes = std::move(bytes);
  image->size = size;
  image->mode = st.st_mode & 07777;
  return RESULT_OK;
}

bool is_valid_image(const unsigned char* bytes, uint32_t size, const char (&magic)[4]) {
  if (size <= sigdb::kHeaderSize) return false;
  if (std::memcmp(bytes + sigdb::kHeaderMagicOffset, magic, sizeof magic) != 0) return false;
  const uint32_t stored = load_u32(bytes + sigdb::kHeaderChecksumOffset);
  const uint32_t computed = sigdb::crc32_update(0, bytes + sigdb::kHeaderSize,
                                                size - uint32_t{sigdb::kHeaderSize});
  return stored == computed;
}

}  // namespace zurin::update
