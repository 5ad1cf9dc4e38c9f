// Why a file cannot be read as a PE file: one reason in words for the whole
// file. The reader throws it from the place that finds the fault and catches
// it where one file's reading ends, so a check never has to be repeated by
// the code that uses what it read.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zurin::inspect {

class PeFault : public std::runtime_error {
 public:
  explicit PeFault(const std::string& reason) : std::runtime_error(reason) {}

  static PeFault not_pe() { return PeFault("not a PE file"); }
  // The file ends before a structure it names: `end` is where it ends.
  static PeFault truncated(uint64_t end) {
    return PeFault("truncated at offset " + std::to_string(end));
  }
  static PeFault resource_loop() { return PeFault("resource directory loops"); }
};

// The file itself could not be read (an I/O error, or it shrank): not a
// fault of its contents.
class ReadError : public std::runtime_error {
 public:
  explicit ReadError(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace zurin::inspect
