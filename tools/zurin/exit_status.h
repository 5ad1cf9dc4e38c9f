// The exit statuses of every zurin subcommand: one table that the commands,
// their help texts and the failure type derive from.
#pragma once

namespace zurin::cli {

inline constexpr int kExitOk = 0;     // done, or "yes"; for fetch: updated or current
inline constexpr int kExitNo = 1;     // a "no" answer: not found, not trusted, refused
inline constexpr int kExitUsage = 2;  // the command line is wrong
inline constexpr int kExitFile = 3;   // a file could not be used, or the network failed

// What each status means for most subcommands, in their help texts
// (exit_status_footer in commands.h words them; a subcommand with meanings
// of its own gives them there).
inline constexpr const char* kExitOkMeaning = "done (or yes)";
inline constexpr const char* kExitNoMeaning =
    "a \"no\" answer (not found, not trusted, problems found)";
inline constexpr const char* kExitUsageMeaning = "usage error";
inline constexpr const char* kExitFileMeaning = "a file could not be used";

}  // namespace zurin::cli
