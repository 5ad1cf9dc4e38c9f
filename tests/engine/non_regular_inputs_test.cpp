// Paths that name something other than a regular file. zurin_init reads its
// file with the engine lock held, so a FIFO that waits for a writer, or a
// device that never ends, would stop every other zurin_init and
// zurin_shutdown of the process. Each is refused at once as an I/O error.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "support/loaded_db.h"
#include "support/sigfile_builder.h"
#include "support/temp_dir.h"
#include "zurin.h"

namespace zurin::test {
namespace {

using namespace std::chrono_literals;

class SpecialFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    std::filesystem::create_directory(directory_);
  }

  // Runs `call` on another thread. Should it still be blocked after a few
  // seconds, a writer opens and closes the FIFO so that the thread gets free
  // and the test can fail instead of hanging.
  template <typename Call>
  int without_hanging(Call call) {
    std::future<int> result = std::async(std::launch::async, call);
    if (result.wait_for(5s) != std::future_status::ready) {
      ADD_FAILURE() << "the call blocked";
      const int writer = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    return result.get();
  }

  TempDir dir_;
  const std::string fifo_ = dir_.file("fifo");
  const std::string directory_ = dir_.file("directory");
  const std::string special_[4] = {fifo_, directory_, "/dev/zero", "/dev/null"};
};

TEST_F(SpecialFiles, InitRefusesThemWithoutBlockingAndAGoodLoadFollows) {
  for (const std::string& path : special_) {
    SCOPED_TRACE(path);
    zurin_handle h = nullptr;
    EXPECT_EQ(without_hanging([&] { return zurin_init(path.c_str(), &h); }), RESULT_IO_ERROR);
    EXPECT_EQ(h, nullptr);
  }
  LoadedDb db(SigFileBuilder().categories({{1, "a"}}));
  EXPECT_TRUE(db.ok());
}

TEST_F(SpecialFiles, SigversionRefusesThemWithoutBlocking) {
  for (const std::string& path : special_) {
    SCOPED_TRACE(path);
    uint32_t major = 77, minor = 77;
    EXPECT_EQ(without_hanging([&] { return zurin_get_sigversion(path.c_str(), &major, &minor); }),
              RESULT_IO_ERROR);
    EXPECT_EQ(major, 77u);
  }
}

// A FIFO with a writer streaming a header and records without end: still
// refused, whatever arrives.
TEST_F(SpecialFiles, StreamingWriterOnAFifoIsRefused) {
  const int keep_open = ::open(fifo_.c_str(), O_RDWR | O_NONBLOCK);  // a writer is present
  ASSERT_GE(keep_open, 0);
  const Bytes stream = SigFileBuilder().categories({{1, "a"}}).no_end().build();
  ASSERT_EQ(::write(keep_open, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  zurin_handle h = nullptr;
  EXPECT_EQ(without_hanging([&] { return zurin_init(fifo_.c_str(), &h); }), RESULT_IO_ERROR);
  uint32_t major = 0, minor = 0;
  EXPECT_EQ(without_hanging([&] { return zurin_get_sigversion(fifo_.c_str(), &major, &minor); }),
            RESULT_IO_ERROR);
  ::close(keep_open);
}

}  // namespace
}  // namespace zurin::test
