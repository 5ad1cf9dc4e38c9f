// How a subcommand fails: a message in words and the exit status it ends
// with. main() prints it and exits; nothing else is printed after it.
#pragma once

#include <stdexcept>
#include <string>

#include "commands.h"

namespace zurin::cli {

class Failure : public std::runtime_error {
 public:
  Failure(int status, const std::string& message)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// "PATH: REASON", exit status 3: a file could not be used.
[[noreturn]] inline void fail_file(const std::string& path, const std::string& reason) {
  throw Failure(kExitFile, path + ": " + reason);
}

// A wrong argument found after parsing (a malformed digest, say), exit
// status 2; main adds the pointer to --help.
[[noreturn]] inline void fail_usage(const std::string& message) {
  throw Failure(kExitUsage, message);
}

}  // namespace zurin::cli
