// The Windows side of platform.h: kernel32 alone.
#include <windows.h>

#include <algorithm>
#include <cerrno>

#include "common/platform.h"
#include "zurin.h"

namespace zurin::platform {
namespace {

HANDLE native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t stored(HANDLE handle) { return reinterpret_cast<std::intptr_t>(handle); }
bool is_open(std::intptr_t handle) { return native(handle) != INVALID_HANDLE_VALUE; }

// The errno that zurin.h promises beside RESULT_IO_ERROR, from the last
// Windows error.
void set_errno_from_last_error() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: errno = ENOENT; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: errno = EACCES; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: errno = EEXIST; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: errno = ENOSPC; break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: errno = ENOMEM; break;
    default: errno = EIO;
  }
}

// A file's identity: its volume and its index there.
struct FileIdentity {
  DWORD volume = 0, high = 0, low = 0;
  bool operator==(const FileIdentity&) const = default;
};

bool identity_of_handle(HANDLE file, FileIdentity& out) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) return false;
  out = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// Opened for no access at all, which any file allows, and never through a
// reparse point: the identity of what is at the path itself.
bool identity_of_path(const char* path, FileIdentity& out) {
  const HANDLE file = CreateFileA(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool known = identity_of_handle(file, out);
  CloseHandle(file);
  return known;
}

bool is_input(const FileIdentity& output, const char* sig_path, const char* delta_path) {
  FileIdentity other;
  return (identity_of_path(sig_path, other) && other == output) ||
         (identity_of_path(delta_path, other) && other == output);
}

// Gives `to` the security descriptor of `from`: its DACL, and its owner and
// group where the caller may set them (else the DACL alone), so that the
// file that replaces `from` keeps who may read and change it. The security
// functions live in advapi32, loaded from the system folder at run time: the
// DLL imports from KERNEL32 alone. A file system without security
// descriptors (FAT) has nothing to keep. False when the DACL cannot be set.
bool keep_security_descriptor(const char* from, const char* to) {
  using GetSecurity =
      BOOL(WINAPI*)(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR, DWORD, LPDWORD);
  using SetSecurity = BOOL(WINAPI*)(LPCSTR, SECURITY_INFORMATION, PSECURITY_DESCRIPTOR);
  const HMODULE advapi = LoadLibraryExA("advapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (advapi == nullptr) return false;
  const auto get = reinterpret_cast<GetSecurity>(
      reinterpret_cast<void*>(GetProcAddress(advapi, "GetFileSecurityA")));
  const auto set = reinterpret_cast<SetSecurity>(
      reinterpret_cast<void*>(GetProcAddress(advapi, "SetFileSecurityA")));
  constexpr SECURITY_INFORMATION kAll =
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  bool kept = false;
  DWORD needed = 0;
  if (get != nullptr && set != nullptr) {
    get(from, kAll, nullptr, 0, &needed);
    // From the process heap: the replacement is the system's business, not
    // a table of the library's.
    void* descriptor = needed != 0 ? HeapAlloc(GetProcessHeap(), 0, needed) : nullptr;
    if (descriptor == nullptr) {
      kept = needed == 0;  // nothing to keep, or no memory to keep it in
    } else {
      kept = !get(from, kAll, descriptor, needed, &needed) || set(to, kAll, descriptor) ||
             set(to, DACL_SECURITY_INFORMATION, descriptor);
      HeapFree(GetProcessHeap(), 0, descriptor);
    }
  }
  if (!kept) set_errno_from_last_error();
  FreeLibrary(advapi);
  return kept;
}

// The engine lock's critical section: created by process_attach(), which
// the DLL's entry point calls; a static link has no entry point, so the
// first use creates it there. Once only either way.
CRITICAL_SECTION g_engine_section;
INIT_ONCE g_engine_section_once = INIT_ONCE_STATIC_INIT;
EngineLock g_engine_lock;

BOOL CALLBACK create_engine_section(PINIT_ONCE, PVOID, PVOID*) {
  InitializeCriticalSection(&g_engine_section);
  return TRUE;
}

CRITICAL_SECTION* engine_section() {
  InitOnceExecuteOnce(&g_engine_section_once, create_engine_section, nullptr, nullptr);
  return &g_engine_section;
}

}  // namespace

InputFile::~InputFile() {
  if (is_open(handle_)) CloseHandle(native(handle_));
}

bool InputFile::open(const char* path) {
  const HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return false;
  }
  LARGE_INTEGER size;
  // A disk file only (not a pipe, a console or a device), and less than
  // 4 GiB: the format's lengths are 32-bit.
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart < 0 ||
      size.QuadPart > 0xFFFFFFFFll) {
    CloseHandle(file);
    errno = EIO;
    return false;
  }
  handle_ = stored(file);
  size_ = static_cast<uint64_t>(size.QuadPart);
  return true;
}

bool InputFile::read_exact(void* into, uint64_t length) {
  if (!is_open(handle_) || length > size_ - position_) return false;
  auto* to = static_cast<unsigned char*>(into);
  uint64_t done = 0;
  while (done < length) {
    const DWORD want = static_cast<DWORD>(std::min<uint64_t>(length - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(native(handle_), to + done, want, &got, nullptr)) {
      set_errno_from_last_error();
      return false;
    }
    if (got == 0) return false;  // the file shrank meanwhile
    done += got;
  }
  position_ += length;
  return true;
}

OutputFile::~OutputFile() {
  if (is_open(handle_)) CloseHandle(native(handle_));
}

int OutputFile::open(const char* path, OutputKind kind, const char* sig_path,
                     const char* delta_path) {
  kind_ = kind;
  // An output that exists and is an input is refused before anything is
  // created or emptied.
  // One that does not exist cannot be an input, so it is created: when it
  // shares an input's path, that input is missing (or is now the empty new
  // file) and reading it fails as a missing file does.
  FileIdentity existing;
  const bool existed = identity_of_path(path, existing);
  if (existed && is_input(existing, sig_path, delta_path)) return RESULT_INVALID_ARGUMENT;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (kind == OutputKind::kNewFile) {
    file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  } else {
    // A leftover temporary (a run that failed) is removed, the link itself
    // if it is one, and the file created anew: CREATE_NEW fails on anything
    // at the path, so nothing planted there in between is written through.
    DeleteFileA(path);
    file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  }
  if (file == INVALID_HANDLE_VALUE) {
    set_errno_from_last_error();
    return RESULT_IO_ERROR;
  }
  FileIdentity opened;
  int result = RESULT_OK;
  if (!identity_of_handle(file, opened)) {
    result = RESULT_IO_ERROR;
  } else if (existed && is_input(opened, sig_path, delta_path)) {
    // Replaced by an input between the two looks: still never emptied.
    result = RESULT_INVALID_ARGUMENT;
  } else if (GetFileType(file) == FILE_TYPE_DISK && !SetEndOfFile(file)) {
    // Only disk files are emptied; "wb" leaves a device such as NUL as it is.
    set_errno_from_last_error();
    result = RESULT_IO_ERROR;
  }
  if (result != RESULT_OK) {
    CloseHandle(file);
    return result;
  }
  handle_ = stored(file);
  return RESULT_OK;
}

int OutputFile::write(const unsigned char* bytes, uint32_t size, const FileOwnership&) {
  for (uint32_t done = 0; done < size;) {
    DWORD put = 0;
    if (!WriteFile(native(handle_), bytes + done, size - done, &put, nullptr) || put == 0) {
      set_errno_from_last_error();
      return RESULT_IO_ERROR;
    }
    done += put;
  }
  return RESULT_OK;
}

int OutputFile::close() {
  if (!is_open(handle_)) return RESULT_IO_ERROR;
  const HANDLE file = native(handle_);
  handle_ = stored(INVALID_HANDLE_VALUE);
  bool ok = kind_ != OutputKind::kBulkTemporary || FlushFileBuffers(file);
  if (!ok) set_errno_from_last_error();
  ok = CloseHandle(file) && ok;
  return ok ? RESULT_OK : RESULT_IO_ERROR;
}

int replace_file(const char* temporary, const char* target) {
  if (!keep_security_descriptor(target, temporary)) return RESULT_IO_ERROR;
  // A rename over the target, in one step (ReplaceFileA is not one under
  // every implementation), flushed before it returns.
  if (MoveFileExA(temporary, target, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return RESULT_OK;
  }
  set_errno_from_last_error();
  return RESULT_IO_ERROR;
}

void advise_huge_pages(void*, std::size_t) {}

void EngineLock::lock() { EnterCriticalSection(engine_section()); }
bool EngineLock::try_lock() { return TryEnterCriticalSection(engine_section()) != 0; }
void EngineLock::unlock() { LeaveCriticalSection(&g_engine_section); }

EngineLock& engine_lock() { return g_engine_lock; }

void process_attach() { engine_section(); }

// Only the DLL detaches; the process is ending or unloading the library, and
// no call may be running.
void process_detach() { DeleteCriticalSection(&g_engine_section); }

}  // namespace zurin::platform
