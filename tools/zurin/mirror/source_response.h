// What one request to a mirror gives, whatever the source behind it (an
// HTTP server, a folder): the outcome, a one-line reason, and the
// validators for a conditional request next time.
#pragma once

#include <string>

namespace zurin::mirror {

// What a source said about a file, for the next conditional request: an
// HTTP server's ETag and Last-Modified, or a folder's size and time.
struct Validators {
  std::string etag;
  std::string last_modified;
  bool empty() const { return etag.empty() && last_modified.empty(); }
};

enum class SourceOutcome {
  ok,
  not_modified,  // unchanged since the validators of a conditional request (HTTP 304)
  too_large,     // more bytes than allowed or expected
  failed,        // missing, a network error or an HTTP error status, after the retries
};

struct SourceResponse {
  SourceOutcome outcome = SourceOutcome::failed;
  std::string error;  // for failed: one line
  Validators validators;
};

}  // namespace zurin::mirror
