// The mirror subcommands of the program: keygen, publish, fetch.
#pragma once

namespace zurin::cli {

// Runs `zurin keygen|publish|fetch ...` (argv[1] is the subcommand); returns
// the exit status: 0, 1 refused, 2 usage, 3 failure.
int run_mirror_command(int argc, char** argv);
bool is_mirror_command(const char* name);

}  // namespace zurin::cli
