// Where Windows differs from Linux: files deleted, replaced or held open by
// others while the library reads them, and the DLL loaded and unloaded by a
// host. The suites of tests/ run here too, through the platform layer.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "patch_files.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "zurin.h"

namespace zurin::test {
namespace {

std::vector<produce::NamedRow> categories(const std::string& first) {
  return {{1, first, 0}, {2, "Second", 0}};
}

std::string category_name(zurin_handle handle, uint32_t id) {
  char name[ZURIN_NAME_SIZE] = {};
  if (zurin_get_catname_byid(handle, id, name) != RESULT_OK) return "?";
  return name;
}

// The loader keeps no handle: a host deletes or replaces the database while
// it is loaded, and what was loaded stays.
TEST(WindowsFiles, DatabaseDeletedAndReplacedWhileLoaded) {
  TempDir dir;
  const std::string path =
      dir.write("db.zrnl", SigFileBuilder().categories(categories("Old")).build());
  zurin_handle handle = nullptr;
  ASSERT_EQ(zurin_init(path.c_str(), &handle), RESULT_OK);
  ASSERT_TRUE(DeleteFileA(path.c_str())) << GetLastError();
  write_file(path, SigFileBuilder().categories(categories("New")).build());
  EXPECT_EQ(category_name(handle, 1), "Old");
  EXPECT_EQ(zurin_shutdown(handle), RESULT_OK);
  ASSERT_EQ(zurin_init(path.c_str(), &handle), RESULT_OK);
  EXPECT_EQ(category_name(handle, 1), "New");
  EXPECT_EQ(zurin_shutdown(handle), RESULT_OK);
}

// Inputs are opened with read and delete sharing only: a file that another
// handle holds open for writing is not read while it may change under the
// reader. Held for reading, it is read.
TEST(WindowsFiles, InputHeldOpenForWritingIsAnIoError) {
  TempDir dir;
  const std::string path =
      dir.write("db.zrnl", SigFileBuilder().categories(categories("A")).build());
  for (const bool writing : {true, false}) {
    SCOPED_TRACE(writing ? "held for writing" : "held for reading");
    const HANDLE held = CreateFileA(path.c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    zurin_handle handle = nullptr;
    uint32_t major = 0, minor = 0;
    const int expected = writing ? RESULT_IO_ERROR : RESULT_OK;
    EXPECT_EQ(zurin_get_sigversion(path.c_str(), &major, &minor), expected);
    EXPECT_EQ(zurin_init(path.c_str(), &handle), expected);
    if (handle != nullptr) {
      EXPECT_EQ(zurin_shutdown(handle), RESULT_OK);
    }
    CloseHandle(held);
  }
}

// Bulk patching composes "DIR\_delta_tmp" and "DIR\NAME" with a backslash,
// and the replaced database is a whole one.
TEST(WindowsFiles, BulkPatchComposesBackslashPaths) {
  TempDir sigs, deltas;
  const Bytes a = SigFileBuilder().version(0x00010000).categories(categories("A")).build();
  const Bytes b = SigFileBuilder().version(0x00010001).categories(categories("B")).build();
  const std::string sig = sigs.write("db.zrnl", a);
  const std::string dir = deltas.path().string();
  ASSERT_NE(dir.find('\\'), std::string::npos) << dir;
  deltas.write("ab", delta_between(a, b).build());
  const std::string list = std::string("ab") + '\0';
  EXPECT_EQ(zurin_sig_patch_bulk(sig.c_str(), dir.c_str(), list.c_str()), RESULT_OK);
  EXPECT_EQ(read_file(sig), b);
  EXPECT_FALSE(file_exists(dir + "\\_delta_tmp"));
}

// The engine lock is a critical section: eight threads loading, querying and
// releasing at once always see one whole database.
TEST(WindowsEngineLock, EightThreadsShareOneDatabase) {
  TempDir dir;
  const std::string path =
      dir.write("db.zrnl", SigFileBuilder().categories(categories("A")).build());
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int round = 0; round < 200; ++round) {
        zurin_handle handle = nullptr;
        if (zurin_init(path.c_str(), &handle) != RESULT_OK ||
            category_name(handle, 2) != "Second" || zurin_shutdown(handle) != RESULT_OK) {
          ++wrong;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A host that loads and unloads zurin.dll again and again: each load
// creates the engine lock anew (the process attach), each unload deletes it.
TEST(WindowsDll, LoadedAndUnloadedInALoop) {
  TempDir dir;
  const std::string path =
      dir.write("db.zrnl", SigFileBuilder().categories(categories("A")).build());
  using Init = int(ZURIN_CALL*)(const char*, zurin_handle*);
  using Shutdown = int(ZURIN_CALL*)(zurin_handle);
  using CategoryName = int(ZURIN_CALL*)(zurin_handle, uint32_t, char*);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const HMODULE dll = LoadLibraryA(ZURIN_TEST_DLL);
    ASSERT_NE(dll, nullptr) << ZURIN_TEST_DLL << ": " << GetLastError();
    const auto init =
        reinterpret_cast<Init>(reinterpret_cast<void*>(GetProcAddress(dll, "zurin_init")));
    const auto shutdown =
        reinterpret_cast<Shutdown>(reinterpret_cast<void*>(GetProcAddress(dll, "zurin_shutdown")));
    const auto name = reinterpret_cast<CategoryName>(
        reinterpret_cast<void*>(GetProcAddress(dll, "zurin_get_catname_byid")));
    ASSERT_TRUE(init != nullptr && shutdown != nullptr && name != nullptr);
    zurin_handle handle = nullptr;
    ASSERT_EQ(init(path.c_str(), &handle), RESULT_OK);
    char text[ZURIN_NAME_SIZE] = {};
    EXPECT_EQ(name(handle, 1, text), RESULT_OK);
    EXPECT_STREQ(text, "A");
    EXPECT_EQ(shutdown(handle), RESULT_OK);
    EXPECT_TRUE(FreeLibrary(dll));
  }
}

}  // namespace
}  // namespace zurin::test
