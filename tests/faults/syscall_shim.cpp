/*
 * Puts definitions of four system calls in front of the C library's and finds the real ones
 * through the dynamic linker. Each interposed call consults one mutex-guarded state, which tests
 * fill through the functions of the shim namespace. Syncs are noted before they are passed on,
 * renames after. Hooks are copied under the lock and run once it is released, so a hook may itself
 * make interposed calls or change the hooks without deadlock.
 */
#include "syscall_shim.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace zurin::test::shim {
namespace {

template <typename Fn>
Fn next_definition(const char* name) {
  // RTLD_NEXT searches only the objects loaded after this one; a default lookup could find the
  // shim's own function and recurse without end.
  void* found = ::dlsym(RTLD_NEXT, name);
  if (found == nullptr) std::abort();
  return reinterpret_cast<Fn>(found);
}

using SyncFn = int (*)(int);
using RenameFn = int (*)(const char*, const char*);
using ReadFn = ssize_t (*)(int, void*, std::size_t);

struct State {
  std::mutex lock;
  bool recording = false;
  std::vector<Event> events;
  std::string read_path;
  ReadHook read_hook;
  RenameHook rename_hook;
};

State& state() {
  static State s;
  return s;
}

// The event is stored before the real sync runs, so a sync that then fails is still listed; size
// is -1 when fstat fails.
void record_sync(int fd) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.recording) return;
  struct stat st;
  const long long size = ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
  s.events.push_back({Event::kSync, path_of(fd), {}, size});
}

}  // namespace

std::string path_of(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned length; a
  // failure gives an empty path.
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n < 0 ? std::string() : std::string(target, static_cast<std::size_t>(n));
}

void start_recording() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.events.clear();
  s.recording = true;
}

std::vector<Event> recorded() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.events;
}

ssize_t real_read(int fd, void* into, std::size_t length) {
  static const ReadFn fn = next_definition<ReadFn>("read");
  return fn(fd, into, length);
}

void on_read(const std::string& path, ReadHook hook) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.read_path = path;
  s.read_hook = std::move(hook);
}

void after_rename(RenameHook hook) {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.rename_hook = std::move(hook);
}

// A call that has already copied its hook can still run it after this returns.
void reset() {
  State& s = state();
  std::lock_guard<std::mutex> guard(s.lock);
  s.recording = false;
  s.events.clear();
  s.read_path.clear();
  s.read_hook = nullptr;
  s.rename_hook = nullptr;
}

}  // namespace zurin::test::shim

using namespace zurin::test::shim;

extern "C" {

int fsync(int fd) {
  static const SyncFn fn = next_definition<SyncFn>("fsync");
  record_sync(fd);
  return fn(fd);
}

int fdatasync(int fd) {
  static const SyncFn fn = next_definition<SyncFn>("fdatasync");
  record_sync(fd);
  return fn(fd);
}

int rename(const char* from, const char* to) {
  static const RenameFn fn = next_definition<RenameFn>("rename");
  const int result = fn(from, to);
  RenameHook hook;
  {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // Failed renames are recorded too, though only successful ones reach the hook.
    if (s.recording) s.events.push_back({Event::kRename, from, to, -1});
    if (result == 0) hook = s.rename_hook;
  }
  if (hook) hook(from, to);
  return result;
}

ssize_t read(int fd, void* into, std::size_t length) {
  ReadHook hook;
  {
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    // The comparison is on exact text, so the path given to on_read must be spelled as the kernel
    // reports it: absolute, with symbolic links resolved. Without a hook the descriptor is never
    // looked up.
    if (s.read_hook && path_of(fd) == s.read_path) hook = s.read_hook;
  }
  return hook ? hook(fd, into, length) : real_read(fd, into, length);
}

}  // extern "C"
