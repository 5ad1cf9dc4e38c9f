// HTTP(S) downloads with libcurl, as a fetch from a mirror needs them:
// a connect timeout, a floor on the transfer rate (an attempt that stays
// below it for the slow timeout ends: a server that trickles cannot hold a
// fetch), a deadline for the whole run, retries with doubling back-off for what may
// pass (network errors, 5xx, 408, 429), partial downloads resumed with a
// Range request, conditional requests (If-None-Match / If-Modified-Since),
// http and https only (redirects too), proxies from the environment as
// libcurl reads them (http_proxy, https_proxy, no_proxy), and progress
// reports for a bar.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "mirror/source_response.h"

namespace zurin::mirror {

struct HttpOptions {
  long connect_timeout_s = 10;
  long slow_timeout_s = 30;  // below min_rate for this long ends an attempt
  long min_rate = 1024;      // bytes a second
  int retries = 3;           // further attempts after the first
  // No request runs past it, and none starts after it.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  long backoff_ms = 500;  // before the first retry, doubled after each
  // How far a download is (0 to 1), for a progress bar; then `progress_done`
  // once it ends. Both may be empty.
  std::function<void(const std::string& what, double fraction)> progress;
  std::function<void()> progress_done;
  // Receives one-line notes (a retry, a resumed download); may be empty.
  std::function<void(const std::string&)> note;
};

class HttpClient {
 public:
  explicit HttpClient(HttpOptions options);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // GET into memory, at most `max_bytes`; conditional when `condition` has
  // validators.
  SourceResponse get(const std::string& url, std::string& body, std::size_t max_bytes,
                     const Validators* condition = nullptr);

  // GET into the file open at `fd` (opened for appending; closed here),
  // resuming from its current length with a Range request; `expected_size`
  // bounds it. The file is left as far as it got, so that a later call
  // resumes it. `path` names the file in messages.
  SourceResponse download(const std::string& url, int fd, const std::string& path,
                          uint64_t expected_size, const std::string& label);

  struct Attempt;  // one request's sink; defined with the transfer code

 private:
  SourceResponse run(const std::string& url, Attempt& attempt);
  // Milliseconds left before the deadline; -1 when there is none.
  long remaining_ms() const;

  HttpOptions options_;
  void* curl_;
};

}  // namespace zurin::mirror
