// libcurl, loaded by the first HTTP client rather than with the program.
// With the TLS, HTTP/2, SSH, LDAP and Kerberos libraries it brings, linking
// it cost every zurin command about 10 ms and 6 MiB before any work, and only
// fetch uses it. The functions are those of the libcurl.so.4 the
// system has (7.85 or later, for the protocol allow-lists), called through
// this table.
#pragma once

#include <curl/curl.h>

namespace zurin::mirror {

struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_reset) easy_reset;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The library, loaded and initialised (curl_global_init) by the first call,
// from any thread; it stays loaded. Throws Failure, saying why, when it
// cannot be had: not installed, too old, or a function missing.
const CurlLibrary& curl_library();

// Whether the library has been loaded into this process (by curl_library()
// or by anything else).
bool curl_library_loaded();

}  // namespace zurin::mirror
