// The library's system calls, in one place with two sides chosen at build
// time: platform_posix.cpp and platform_win32.cpp. Nothing else in the
// library includes a system header.
//
// Paths are 8-bit strings handed to the system as they stand (on Windows, to
// the "A" functions, in the process's code page).
#pragma once

#include <cstddef>
#include <cstdint>

#if !defined(_WIN32)
#include <sys/types.h>

#include <mutex>
#endif

namespace zurin::platform {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// What a bulk temporary takes from the signature file it replaces, so that
// the replaced file keeps its own. On POSIX the owner, group and permission
// bits, given to the temporary; on Windows nothing: replace_file() gives the
// temporary the replaced file's security descriptor.
struct FileOwnership {
#if !defined(_WIN32)
  mode_t mode = 0;  // permission bits (st_mode & 07777)
  uid_t owner = 0;
  gid_t group = 0;
#endif
};

// An input file (signature or delta) opened for reading.
//
// Only a regular file is read, and opening never blocks: on POSIX a FIFO or
// a device planted at the path would otherwise stall the open (a FIFO's open
// waits for a writer) while the caller holds the engine lock; once the file
// is known to be regular the non-blocking flag is cleared. On Windows the
// file is opened for reading with read and delete sharing (a host may delete
// or replace it meanwhile, and nothing is held once it is closed) and must be
// a disk file of less than 4 GiB: the format's lengths are 32-bit. The size
// taken at open bounds every read, so a file that another process keeps
// appending to is read no further than it was long when opened.
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False when `path` cannot be opened or is not a regular file.
  bool open(const char* path);

  // Reads exactly `length` bytes at the current position. False when the
  // read fails, the file ends early, or the bytes would run past the size
  // taken at open.
  bool read_exact(void* into, uint64_t length);

  uint64_t size() const { return size_; }
  const FileOwnership& ownership() const { return ownership_; }

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE
  uint64_t size_ = 0;
  uint64_t position_ = 0;
  FileOwnership ownership_;
};

enum class OutputKind {
  kNewFile,
  kBulkTemporary,
};

// The file that receives a patched signature file.
//
// Two kinds exist. A new file at a path the caller names is created or
// emptied, as fopen "wb" would. The temporary file of a bulk run lies in the
// delta directory, which others may share, and later replaces the signature
// file, so it is opened more carefully: never written through a link (on
// POSIX a symbolic link, a FIFO, a device or a file with other hard links at
// its path is refused; on Windows a leftover temporary is removed, never
// followed, and the file created anew, exclusively); on POSIX it is created
// 0600 and takes the signature file's owner, group and permission bits only
// when the data goes in; and its data reaches the disk before it is closed.
//
// Either kind refuses an existing file that is the same file as one of the
// patch's inputs, before anything is created or emptied: truncating an input
// would destroy the very bytes the patch is about to read. A path where
// nothing exists yet is no input and is created.
class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Opens `path`, emptied. RESULT_INVALID_ARGUMENT when it is the file at
  // `sig_path` or at `delta_path` (nothing created or emptied then),
  // RESULT_IO_ERROR when it cannot be opened or is refused, else RESULT_OK.
  int open(const char* path, OutputKind kind, const char* sig_path, const char* delta_path);

  // Writes the whole result. A bulk temporary on POSIX first takes the owner
  // and group of the file it will replace, as far as the caller may give
  // them (all of it as root; else the group when the caller belongs to it),
  // then its permission bits. RESULT_IO_ERROR when fewer bytes are accepted
  // or the bits cannot be set.
  int write(const unsigned char* bytes, uint32_t size, const FileOwnership& like);

  // Closes the file: for a bulk temporary, synced to disk first.
  // RESULT_IO_ERROR when any of that fails. Destruction closes silently.
  int close();

 private:
  std::intptr_t handle_ = -1;  // a descriptor, or a HANDLE
  OutputKind kind_ = OutputKind::kNewFile;
};

// Replaces the file at `target` by the one at `temporary` in one step, so
// that at every moment `target` holds one or the other, and makes the change
// durable (POSIX: rename, then the directory synced; Windows: the target's
// security descriptor given to the temporary, then MoveFileExA with
// MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH). RESULT_IO_ERROR when
// it fails, with `target` as it was.
int replace_file(const char* temporary, const char* target);

// Advises huge pages for the whole 2 MiB pages inside [block, block + size).
// Advice only: where the system has none, the memory keeps small pages.
void advise_huge_pages(void* block, std::size_t size);

// The engine's one lock. On POSIX a mutex, ready before any dynamic
// initialisation; on Windows a critical section, created when the process
// attaches the DLL (in a static link, at its first use) and deleted when it
// detaches. Satisfies Lockable.
class EngineLock {
 public:
  void lock();
  bool try_lock();
  void unlock();

 private:
#if !defined(_WIN32)
  std::mutex mutex_;
#endif
};

EngineLock& engine_lock();

// The load and unload hooks, called by the DLL's entry point: on Windows they
// create and delete the engine lock; on POSIX they have nothing to do.
void process_attach();
void process_detach();

}  // namespace zurin::platform
