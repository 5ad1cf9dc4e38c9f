/*
 * Splits a command at blanks, checks that its program can be found, and runs it to completion.
 * why_command_unusable and run_command both use words_of, so they agree on which word is the
 * program. The check starts nothing; run_command spawns the program, waits for it and reduces the
 * wait status to one number.
 */
#include "mirror/exec_command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "failure.h"
#include "system_reason.h"

extern char** environ;

namespace zurin::mirror {
namespace {

std::vector<std::string> words_of(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  for (char c : command) {
    if (c == ' ' || c == '\t') {
      // Runs of blanks give no empty words: "a  b" becomes "a" and "b". The clear() afterwards
      // puts the moved-from string back into a known state.
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

bool executable_file(const std::string& path) {
  struct stat st {};
  // Folders can pass the X_OK test too, so the regular file test is needed to rule them out.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string why_command_unusable(const std::string& command) {
  const std::vector<std::string> words = words_of(command);
  if (words.empty()) return "empty command";
  const std::string& program = words[0];
  // A program with a slash is taken as a path and PATH is not searched, which is also how
  // posix_spawnp treats it.
  if (program.find('/') != std::string::npos) {
    if (executable_file(program)) return "";
    return program + ": " +
           (::access(program.c_str(), F_OK) == 0 ? "not an executable file"
                                                 : cli::system_reason(errno));
  }
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The bound is inclusive so that an empty last entry, meaning the current folder, is tried. With
  // "/bin:" (5 characters) the first pass ends at 4 and sets start to 5, and the second pass then
  // tries ".".
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = end == start ? "." : dirs.substr(start, end - start);
    if (executable_file(dir + "/" + program)) return "";
    start = end + 1;
  }
  return program + ": no such program in PATH";
}

int run_command(const std::string& command, const std::vector<std::string>& environment,
                const std::string& option) {
  std::vector<std::string> words = words_of(command);
  if (words.empty()) cli::fail_usage(option + ": empty command");
  // envp and argv hold pointers into `added` and `words`, so neither vector may change before the
  // spawn. The copy is there because the pointers must be to non-const characters.
  std::vector<std::string> added = environment;
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) envp.push_back(*e);
  for (std::string& e : added) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // The command starts with default signal handling, whatever this process
  // ignores (SIGPIPE during transfers, SIGXFSZ).
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, so rc is what the message is
  // built from.
  const int rc = posix_spawnp(&pid, argv[0], nullptr, &attr, argv.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    throw cli::Failure(cli::kExitFile,
                       option + ": cannot run " + words[0] + ": " + cli::system_reason(rc));
  }
  int status = 0;
  // A signal can interrupt the wait while the command still runs; only other errors end it.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) cli::fail_system(option + ": waiting for " + words[0], errno);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A command killed by signal 9 returns 137, as shells report it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 255;
}

}  // namespace zurin::mirror
