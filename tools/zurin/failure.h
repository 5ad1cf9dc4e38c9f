// How a subcommand fails: a message in words and the exit status it ends
// with (exit_status.h). main() prints it and exits; nothing else is printed
// after it. Every subcommand, the mirror's included, fails through this one
// type.
#pragma once

#include <stdexcept>
#include <string>

#include "exit_status.h"

namespace zurin::cli {

class Failure : public std::runtime_error {
 public:
  // `system_error`: the errno value behind it, when a system call failed
  // (a caller that must clean up after a full disk looks at it).
  Failure(int status, const std::string& message, int system_error = 0)
      : std::runtime_error(message), status_(status), system_error_(system_error) {}
  int status() const { return status_; }
  int system_error() const { return system_error_; }

 private:
  int status_;
  int system_error_;
};

// "PATH: REASON", exit status 3: a file could not be used.
[[noreturn]] inline void fail_file(const std::string& path, const std::string& reason,
                                   int system_error = 0) {
  throw Failure(kExitFile, path + ": " + reason, system_error);
}

// "PATH: what the system said" (system_reason.h), exit status 3.
[[noreturn]] void fail_system(const std::string& path, int error);

// A network failure, exit status 3; `message` names the URL.
[[noreturn]] inline void fail_network(const std::string& message) {
  throw Failure(kExitFile, message);
}

// Data that was refused (a bad signature, a rollback, a checksum that does
// not match a signed index), exit status 1.
[[noreturn]] inline void fail_refused(const std::string& message) {
  throw Failure(kExitNo, message);
}

// A wrong argument found after parsing (a malformed digest, say), exit
// status 2; main adds the pointer to --help.
[[noreturn]] inline void fail_usage(const std::string& message) {
  throw Failure(kExitUsage, message);
}

}  // namespace zurin::cli
