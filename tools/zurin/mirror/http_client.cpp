/*
 * Fetches URLs through one libcurl handle, either into a string with a size limit or into a file
 * that may already hold the first part. get() and download() fill an Attempt and pass it to run(),
 * which resets and configures the handle for each try, performs the request and sorts the result
 * into ok, not modified, too large, failed or a thrown local error. The callbacks share that
 * Attempt: on_header() collects the validators, while on_body() stores the data and leaves flags
 * that run() reads after the transfer. Partial file data survives a failed try, so the next one
 * resumes after it.
 */
#include "mirror/http_client.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "failure.h"
#include "mirror/curl_library.h"
#include "system_reason.h"

namespace zurin::mirror {

// One request's sink and what its headers said. A file sink appends to `fd`
// from `offset`; if the server ignores the Range and answers 200 the file is
// truncated and written from the start.
struct HttpClient::Attempt {
  // Selects the sink: on_body() uses the string when this is set and the file otherwise. max_bytes
  // limits the string, expected the file.
  std::string* body = nullptr;
  std::size_t max_bytes = 0;
  int fd = -1;
  // The file's size so far, resumed bytes included. configure() sets it from the file before each
  // try and on_body() advances it.
  uint64_t offset = 0;
  uint64_t expected = 0;
  bool started = false;
  bool too_large = false;
  int write_error = 0;  // errno of a failed write to the file
  std::string path;     // the file's, for messages
  Validators validators;
  curl_slist* headers = nullptr;
  const HttpOptions* progress = nullptr;  // set for a download with a bar
  std::string label;
};

namespace {

constexpr const char* kUserAgent = "zurin-fetch/1";

// Turns the raw rest of a header line, such as a blank, "abc" and CR LF, into plain "abc". The
// value must match what the server sent, since get() sends it back in a later condition.
std::string trim(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// libcurl's header data has no terminating zero, so the length is compared before the bytes are.
// Header names may come in any case.
bool starts_with_nocase(const char* data, std::size_t n, const char* prefix) {
  std::size_t len = std::strlen(prefix);
  return n >= len && strncasecmp(data, prefix, len) == 0;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* a = static_cast<HttpClient::Attempt*>(user);
  std::size_t n = size * count;
  if (starts_with_nocase(data, n, "HTTP/")) {
    // Without this, an ETag sent with a redirect could be taken for that of the final file.
    a->validators = Validators{};  // a new response (after a redirect)
  } else if (starts_with_nocase(data, n, "etag:")) {
    a->validators.etag = trim(std::string(data + 5, n - 5));
  } else if (starts_with_nocase(data, n, "last-modified:")) {
    a->validators.last_modified = trim(std::string(data + 14, n - 14));
  }
  return n;
}

// write() may take only part of the data, so the loop goes on from where it stopped. On false,
// errno is still that of the failed write.
bool write_all(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

struct WriteContext {
  HttpClient::Attempt* attempt;
  CURL* curl;
};

// Returning a count other than `n` makes libcurl end the transfer with a write error. too_large or
// write_error is set first, because that code alone would not tell run() which of the two
// happened.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ctx = static_cast<WriteContext*>(user);
  auto* a = ctx->attempt;
  std::size_t n = size * count;
  if (a->body) {
    if (a->body->size() + n > a->max_bytes) {
      a->too_large = true;
      return 0;
    }
    a->body->append(data, n);
    return n;
  }
  // The status is looked at once per try, at the first data, when the headers have been read. Only
  // 206 means that the server continues at `offset`; any other status brings data that cannot
  // follow the bytes on disk.
  if (!a->started) {
    a->started = true;
    long code = 0;
    curl_library().easy_getinfo(ctx->curl, CURLINFO_RESPONSE_CODE, &code);
    if (code != 206 && a->offset > 0) {  // the whole file, from the start
      if (::ftruncate(a->fd, 0) != 0) {
        a->write_error = errno;
        return 0;
      }
      a->offset = 0;
    }
  }
  // Counts resumed bytes too: with 600 on disk and 1000 expected, 400 more pass and 401 do not.
  // The check comes before the write, so excess never reaches the file.
  if (a->offset + n > a->expected) {
    a->too_large = true;
    return 0;
  }
  if (!write_all(a->fd, data, n)) {
    a->write_error = errno;
    return 0;
  }
  a->offset += n;
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* a = static_cast<HttpClient::Attempt*>(user);
  // Guards the division for an empty file. The fraction uses `offset` and not libcurl's own
  // counts, which cover this request only: a download resumed at 600 of 1000 starts at 0.6.
  // Returning 0 lets the transfer go on.
  if (a->expected > 0) {
    a->progress->progress(a->label,
                          static_cast<double>(a->offset) / static_cast<double>(a->expected));
  }
  return 0;
}

// True for trouble that may pass: a busy or failing server (503, 429) or a broken connection. A
// 404 or a certificate error would be the same a moment later, so it is final for this mirror.
bool retryable(CURLcode rc, long status) {
  if (rc == CURLE_HTTP_RETURNED_ERROR) {
    return status >= 500 || status == 408 || status == 429;
  }
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return true;
    default: return false;
  }
}

// Sets every option of one attempt on the reset handle `c`: the URL, the
// protocols, redirects, timeouts (`left_ms` of the run, -1 for no bound),
// the callbacks into `a` and `ctx`, and the resume offset of a download.
void configure(const CurlLibrary& curl, CURL* c, const HttpOptions& options, const std::string& url,
               long left_ms, HttpClient::Attempt& a, WriteContext& ctx, char* error) {
  curl.easy_setopt(c, CURLOPT_URL, url.c_str());
  curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl.easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  // Makes a status of 400 or more an error instead of a body, so an error page is never stored as
  // file data. retryable() relies on the resulting code.
  curl.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  // Keeps libcurl from using signals for its timeouts, which would affect the whole process.
  curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl.easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
  curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, options.connect_timeout_s);
  // A limit of 0 would switch the check off, since no speed is below it. With 1, a stalled
  // connection still ends after slow_timeout_s.
  curl.easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options.min_rate > 0 ? options.min_rate : 1L);
  curl.easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options.slow_timeout_s);
  // libcurl takes 0 as no limit; run() returns before a deadline can leave 0 here.
  if (left_ms >= 0) curl.easy_setopt(c, CURLOPT_TIMEOUT_MS, left_ms);
  curl.easy_setopt(c, CURLOPT_ERRORBUFFER, error);
  curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl.easy_setopt(c, CURLOPT_HEADERDATA, &a);
  curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl.easy_setopt(c, CURLOPT_WRITEDATA, &ctx);
  if (a.headers) curl.easy_setopt(c, CURLOPT_HTTPHEADER, a.headers);
  if (a.fd >= 0) {
    // Measured anew for each try, so one that broke off at byte 600 is followed by a request from
    // byte 600. An empty file gets no Range at all.
    off_t size = ::lseek(a.fd, 0, SEEK_END);
    a.offset = size < 0 ? 0 : static_cast<uint64_t>(size);
    if (a.offset > 0) {
      curl.easy_setopt(c, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(a.offset));
    }
  }
  if (a.progress) {
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl.easy_setopt(c, CURLOPT_XFERINFODATA, &a);
  }
}

// The words of a failed attempt: the HTTP status, libcurl's message, or its
// code's text.
std::string failure_text(const CurlLibrary& curl, const std::string& url, CURLcode rc, long status,
                         const char* error) {
  return url + ": " +
         (rc == CURLE_HTTP_RETURNED_ERROR ? "HTTP status " + std::to_string(status)
          : error[0]                      ? std::string(error)
                                          : std::string(curl.easy_strerror(rc)));
}

}  // namespace

HttpClient::HttpClient(HttpOptions options) : options_(std::move(options)) {
  curl_ = curl_library().easy_init();
  if (!curl_) throw cli::Failure(cli::kExitFile, "libcurl: cannot start a session");
}

HttpClient::~HttpClient() { curl_library().easy_cleanup(static_cast<CURL*>(curl_)); }

SourceResponse HttpClient::run(const std::string& url, Attempt& a) {
  const CurlLibrary& curl = curl_library();
  CURL* c = static_cast<CURL*>(curl_);
  SourceResponse response;
  long backoff = options_.backoff_ms;
  for (int attempt = 0;; ++attempt) {
    // Drops every option of the previous try, including pointers to its `ctx` and `error`, but
    // keeps open connections for reuse.
    curl.easy_reset(c);
    WriteContext ctx{&a, c};
    char error[CURL_ERROR_SIZE] = "";
    a.started = false;
    a.too_large = false;
    a.write_error = 0;
    // A string cannot be resumed, so each try starts it empty; after a 304 it is empty too.
    if (a.body) a.body->clear();
    const long left = remaining_ms();
    // The deadline itself must be tested, as remaining_ms() also gives a negative number when
    // there is none.
    if (options_.deadline && left <= 0) {
      response.outcome = SourceOutcome::failed;
      response.error = url + ": not requested: the run's time (--max-time) is up";
      return response;
    }
    configure(curl, c, options_, url, left, a, ctx, error);

    CURLcode rc = curl.easy_perform(c);
    long status = 0;
    curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    response.validators = a.validators;
    if (a.progress && options_.progress_done) options_.progress_done();
    if (rc == CURLE_OK) {
      response.outcome = status == 304 ? SourceOutcome::not_modified : SourceOutcome::ok;
      return response;
    }
    // The two flags come before the retry logic: a file that is too large stays so, and a local
    // write error is no fault of the mirror, so it is thrown.
    if (a.too_large) {
      response.outcome = SourceOutcome::too_large;
      response.error = url + ": more bytes than expected";
      return response;
    }
    if (a.write_error != 0) {
      cli::fail_file(a.path, "cannot be written: " + cli::system_reason(a.write_error),
                     a.write_error);
    }
    response.outcome = SourceOutcome::failed;
    response.error = failure_text(curl, url, rc, status, error);
    // A server that answered but sends too slowly is not asked again: the
    // next mirror is (a trickle would otherwise hold the run for every retry).
    bool again = retryable(rc, status) && !(rc == CURLE_OPERATION_TIMEDOUT && status != 0);
    // A refused range is not retryable by itself, but the request changes once the file is empty,
    // so it is tried again. That try still counts against `retries`, and the file stays empty for
    // whoever continues.
    if (a.fd >= 0 &&
        (rc == CURLE_RANGE_ERROR || (rc == CURLE_HTTP_RETURNED_ERROR && status == 416))) {
      // The server cannot resume this partial file: start over.
      if (::ftruncate(a.fd, 0) != 0) cli::fail_system("truncating the download of " + url, errno);
      again = true;
    }
    // With 800 ms left and a wait of 1000 ms, the sleep would use up the run, so the failure is
    // returned at once for the caller to act on.
    if (options_.deadline && remaining_ms() <= backoff) again = false;
    // `attempt` counts from 0, so retries = 3 allows four requests. The wait doubles between them:
    // 500, 1000, 2000 ms for a backoff_ms of 500.
    if (!again || attempt >= options_.retries) return response;
    if (options_.note) {
      options_.note(response.error + "; retrying in " + std::to_string(backoff) + " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(backoff));
    backoff *= 2;
  }
}

// Uses the steady clock, so a change of the system time neither shortens nor extends the run. Zero
// or less means the time is up, provided a deadline is set.
long HttpClient::remaining_ms() const {
  if (!options_.deadline) return -1;
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                               *options_.deadline - std::chrono::steady_clock::now())
                               .count());
}

SourceResponse HttpClient::get(const std::string& url, std::string& body, std::size_t max_bytes,
                               const Validators* condition) {
  const CurlLibrary& curl = curl_library();
  Attempt a;
  a.body = &body;
  a.max_bytes = max_bytes;
  if (condition && !condition->etag.empty()) {
    a.headers = curl.slist_append(a.headers, ("If-None-Match: " + condition->etag).c_str());
  }
  if (condition && !condition->last_modified.empty()) {
    a.headers =
        curl.slist_append(a.headers, ("If-Modified-Since: " + condition->last_modified).c_str());
  }
  SourceResponse r;
  // The header list is C memory without a destructor and libcurl only borrows it, so it must
  // outlive run() and be freed by hand on both ways out.
  try {
    r = run(url, a);
  } catch (...) {
    curl.slist_free_all(a.headers);
    throw;
  }
  curl.slist_free_all(a.headers);
  return r;
}

// Takes over `fd`: the closer closes it on return and on a throw alike.
SourceResponse HttpClient::download(const std::string& url, int fd, const std::string& path,
                                    uint64_t expected_size, const std::string& label) {
  Attempt a;
  a.expected = expected_size;
  a.path = path;
  a.fd = fd;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{a.fd};
  off_t size = ::lseek(a.fd, 0, SEEK_END);
  if (size < 0) cli::fail_system(path, errno);
  // A complete file needs no request; asking for a range that starts at its end could bring a 416,
  // and run() would then empty it. Only the size is compared, not the content.
  if (static_cast<uint64_t>(size) == expected_size)
    return SourceResponse{SourceOutcome::ok, {}, {}};
  // A file longer than expected cannot be the start of the right one, so nothing of it is kept.
  if (static_cast<uint64_t>(size) > expected_size && ::ftruncate(a.fd, 0) != 0)
    cli::fail_system(path, errno);
  if (size > 0 && static_cast<uint64_t>(size) < expected_size && options_.note) {
    options_.note(label + ": resuming at byte " + std::to_string(size));
  }
  if (options_.progress) {
    a.progress = &options_;
    a.label = label;
  }
  SourceResponse r = run(url, a);
  // Synced only when complete; a partial file that is lost in a crash merely costs a longer
  // download.
  if (r.outcome == SourceOutcome::ok && ::fsync(a.fd) != 0) cli::fail_system(path, errno);
  return r;
}

}  // namespace zurin::mirror
