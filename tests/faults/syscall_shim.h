// Interposed system calls for the fault tests. This program defines fsync,
// fdatasync, rename and read itself; the library's calls bind to these, which
// record what was asked and can change what happens before they pass the call
// on to the C library. Nothing here is active until a test asks for it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace zurin::test::shim {

struct Event {
  enum Kind { kSync, kRename } kind;
  std::string path;     // what was synced (the descriptor's path), or renamed from
  std::string to;       // the rename's target
  long long size = -1;  // the synced file's size when it was synced
};

// Starts recording syncs and renames, forgetting earlier ones.
void start_recording();
std::vector<Event> recorded();

// Real functions, for hooks that pass a call on.
ssize_t real_read(int fd, void* into, std::size_t length);

// Called instead of read() for descriptors whose path is `path`; null removes
// it. The hook may call real_read() or fail the call.
using ReadHook = std::function<ssize_t(int fd, void* into, std::size_t length)>;
void on_read(const std::string& path, ReadHook hook);

// Called after every rename() that succeeded, with its two paths.
using RenameHook = std::function<void(const std::string& from, const std::string& to)>;
void after_rename(RenameHook hook);

// Clears every hook and stops recording.
void reset();

// The path a descriptor stands for, as /proc/self/fd tells it.
std::string path_of(int fd);

}  // namespace zurin::test::shim
