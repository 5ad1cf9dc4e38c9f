/*
 * Gets a passphrase as one line from file descriptor 0, byte by byte. A terminal gets a prompt
 * and, on request, a second one to compare; piped input gets neither, so `confirm` has no effect
 * there.
 */
#include "mirror/passphrase.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "failure.h"

namespace zurin::mirror {
namespace {

// Reads up to a newline from fd 0, without stdio's buffer (which would keep
// a copy of the secret).
bool read_line(std::string& out) {
  out.clear();
  char c;
  for (;;) {
    ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n < 0) return false;
    // Input that ends without a newline still counts if anything was read. Nothing at all is a
    // failure, unlike an empty line.
    if (n == 0) return !out.empty();
    if (c == '\n') return true;
    out.push_back(c);
  }
}

std::string ask(const std::string& prompt) {
  std::fprintf(stderr, "%s", prompt.c_str());
  std::fflush(stderr);
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
  // ECHONL still shows the newline, so the cursor moves on when Enter is pressed.
  quiet.c_lflag |= ECHONL;
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  std::string line;
  bool ok = read_line(line);
  // Echo comes back before a failed read is turned into an exception.
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  if (!ok) {
    wipe(line);
    throw cli::Failure(cli::kExitFile, "no passphrase given");
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

void wipe(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}

std::string read_passphrase(const std::string& prompt, bool confirm) {
  if (!isatty(STDIN_FILENO)) {
    std::string line;
    if (!read_line(line)) {
      wipe(line);
      throw cli::Failure(cli::kExitFile, "no passphrase on standard input");
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
  }
  std::string first = ask(prompt + ": ");
  if (confirm) {
    std::string again = ask(prompt + " (again): ");
    bool same = first == again;
    wipe(again);
    if (!same) {
      wipe(first);
      throw cli::Failure(cli::kExitFile, "the two passphrases differ");
    }
  }
  return first;
}

}  // namespace zurin::mirror
