// Runs the operator's --exec command without a shell: the text is split at
// blanks (spaces and tabs) into a program, looked up in PATH, and its
// arguments. No quoting, globbing or expansion happens; a command that needs
// them is a script of its own.
#pragma once

#include <string>
#include <vector>

namespace zurin::mirror {

// Why `command` cannot be run, in words ("empty command", "PROG: no such
// program in PATH", "PROG: not executable"); empty when it can. Checked
// before a fetch changes anything.
std::string why_command_unusable(const std::string& command);

// Returns the command's exit status (128 + signal when killed); throws
// Failure, naming `option`, when it cannot be started. `environment` holds
// NAME=VALUE entries added to this process's own.
int run_command(const std::string& command, const std::vector<std::string>& environment = {},
                const std::string& option = "--exec");

}  // namespace zurin::mirror
