// Lines on stderr: every message of the program goes through here, so that
// no byte of a file name or a server's reply reaches the terminal as a
// control character.
#pragma once

#include <string>

namespace zurin::cli {

// "zurin: LINE" on stderr, after anything printed on stdout so far.
void say(const std::string& line);
// "zurin: warning: LINE".
void warn(const std::string& line);
// "zurin: PATH: REASON", the path shown as tables show names.
void say_about(const std::string& path, const std::string& reason);

}  // namespace zurin::cli
