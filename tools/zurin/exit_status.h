// The exit statuses of every zurin subcommand: one table that the commands,
// their help texts and the failure type derive from.
#pragma once

namespace zurin::cli {

inline constexpr int kExitOk = 0;     // done, or "yes"; for fetch: updated or current
inline constexpr int kExitNo = 1;     // a "no" answer: not found, not trusted, refused
inline constexpr int kExitUsage = 2;  // the command line is wrong
inline constexpr int kExitFile = 3;   // a file could not be used, or the network failed

// The exit statuses as the help texts state them.
inline constexpr const char* kExitStatusHelp =
    "Exit status: 0 done (or yes), 1 a \"no\" answer (not found, not trusted, problems "
    "found), 2 usage error, 3 a file could not be used.";

}  // namespace zurin::cli
