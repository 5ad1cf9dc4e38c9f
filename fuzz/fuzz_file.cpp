/*
 * Copies the input into a memfd whose /proc path works until the destructor closes the descriptor.
 */
#include "fuzz_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

FuzzFile::FuzzFile(const uint8_t* data, std::size_t size) {
  fd_ = memfd_create("zurin-fuzz", 0);
  if (fd_ < 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    // A write may be short, so each pass resumes at done.
    ssize_t n = write(fd_, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

FuzzFile::~FuzzFile() { close(fd_); }
