#include "mirror/curl_library.h"

#include <gtest/gtest.h>

#include "mirror/http_client.h"

namespace zurin::mirror {
namespace {

// The program does not carry libcurl (and the TLS stacks behind it) from the
// start: this test binary links everything the program's HTTP client does,
// and no other test in it starts a client, yet libcurl arrives only with the
// first one.
TEST(CurlLibrary, LoadedByTheFirstClientOnly) {
  ASSERT_FALSE(curl_library_loaded()) << "libcurl is linked, or loaded before any client";
  {
    const HttpClient client{HttpOptions{}};
    EXPECT_TRUE(curl_library_loaded());
  }
  const CurlLibrary& curl = curl_library();
  EXPECT_STREQ(curl.easy_strerror(CURLE_OK), "No error");
}

}  // namespace
}  // namespace zurin::mirror
