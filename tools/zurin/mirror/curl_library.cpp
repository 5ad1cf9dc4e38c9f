/*
 * Opens libcurl at run time, looks up each function the table holds, checks the version and
 * initialises the library, all inside one static initialiser. curl_library() hands out that one
 * table for the rest of the process, while curl_library_loaded() looks without loading. A step
 * that fails throws before the table exists, so a caller never sees a half-filled one.
 */
#include "mirror/curl_library.h"

#include <dlfcn.h>

#include <string>

#include "failure.h"

namespace zurin::mirror {
namespace {

constexpr const char* kSoname = "libcurl.so.4";
// One byte each for major, minor and patch: 0x07, 0x55 (85), 0x00.
constexpr unsigned kOldestVersion = 0x075500;  // 7.85.0: CURLOPT_PROTOCOLS_STR

// A library handle that is never closed: the table's pointers live as long
// as the process.
void* open_library() {
  // RTLD_NOW binds undefined functions here, so a broken dependency fails at this line and not in
  // the middle of a transfer.
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror() clears its message as it returns it, so it is read once and kept.
    const char* why = dlerror();
    throw cli::Failure(cli::kExitFile,
                       std::string("fetch needs libcurl (") + kSoname +
                           "), which cannot be loaded: " + (why ? why : "unknown reason"));
  }
  return handle;
}

template <typename Function>
void resolve(void* handle, const char* name, Function& out) {
  void* symbol = dlsym(handle, name);
  if (!symbol) throw cli::Failure(cli::kExitFile, std::string(kSoname) + " has no " + name);
  out = reinterpret_cast<Function>(symbol);
}

CurlLibrary load() {
  void* handle = open_library();
  CurlLibrary curl{};
  resolve(handle, "curl_easy_init", curl.easy_init);
  resolve(handle, "curl_easy_cleanup", curl.easy_cleanup);
  resolve(handle, "curl_easy_reset", curl.easy_reset);
  resolve(handle, "curl_easy_setopt", curl.easy_setopt);
  resolve(handle, "curl_easy_perform", curl.easy_perform);
  resolve(handle, "curl_easy_getinfo", curl.easy_getinfo);
  resolve(handle, "curl_easy_strerror", curl.easy_strerror);
  resolve(handle, "curl_slist_append", curl.slist_append);
  resolve(handle, "curl_slist_free_all", curl.slist_free_all);
  decltype(&curl_version_info) version_info = nullptr;
  decltype(&curl_global_init) global_init = nullptr;
  resolve(handle, "curl_version_info", version_info);
  resolve(handle, "curl_global_init", global_init);

  // The loaded library is asked for its version, since the header used at build time may belong to
  // another one.
  const curl_version_info_data* version = version_info(CURLVERSION_NOW);
  if (!version || version->version_num < kOldestVersion) {
    throw cli::Failure(cli::kExitFile, std::string(kSoname) + " is version " +
                                           (version ? version->version : "unknown") +
                                           "; fetch needs 7.85 or later");
  }
  if (const CURLcode ready = global_init(CURL_GLOBAL_DEFAULT); ready != CURLE_OK) {
    throw cli::Failure(cli::kExitFile, std::string("libcurl: ") + curl.easy_strerror(ready));
  }
  return curl;
}

}  // namespace

const CurlLibrary& curl_library() {
  // A failed load throws out of the initialiser, so the next call tries again.
  static const CurlLibrary curl = load();
  return curl;
}

bool curl_library_loaded() {
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return false;
  dlclose(handle);  // drops the reference RTLD_NOLOAD took
  return true;
}

}  // namespace zurin::mirror
