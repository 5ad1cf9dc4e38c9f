// The two ways a mirror operation fails, which the commands turn into their
// exit statuses: the mirror's data was refused (a bad signature, a rollback,
// a checksum that does not match the signed index), or the network or a local
// file failed. Messages are one line in words and never hold a secret.
#pragma once

#include <stdexcept>
#include <string>

namespace zurin::mirror {

class Refused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Failure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "PATH: what the system said", from errno.
[[noreturn]] void throw_errno(const std::string& what);

}  // namespace zurin::mirror
