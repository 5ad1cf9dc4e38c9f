/*
 * Writes messages to stderr through say, which flushes stdout first so that the two streams keep
 * their order on a shared terminal.
 */
#include "diagnostics.h"

#include <iostream>

#include "produce/message_text.h"

namespace zurin::cli {

void say(const std::string& line) {
  std::cout.flush();
  std::cerr << "zurin: " << produce::terminal_safe(line) << '\n';
}

void warn(const std::string& line) { say("warning: " + line); }

void say_about(const std::string& path, const std::string& reason) {
  say(produce::escape_for_display(path) + ": " + reason);
}

}  // namespace zurin::cli
