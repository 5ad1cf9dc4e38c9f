// Passphrases for secret keys: from the terminal with echo off when standard
// input is one, else one line from standard input (for scripts). Never
// echoed, logged or stored; the caller wipes the returned string.
#pragma once

#include <string>

namespace zurin::mirror {

// Throws Failure when nothing can be read. `confirm` asks twice at a
// terminal and fails when the two differ.
std::string read_passphrase(const std::string& prompt, bool confirm);

// Wipes a string's bytes before it is released.
void wipe(std::string& s);

}  // namespace zurin::mirror
