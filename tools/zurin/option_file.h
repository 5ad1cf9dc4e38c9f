// Options of a command read from a file (zurin fetch --config FILE): one
// "name = value" a line, the name an option's long name without its dashes
// ("mirror", "connect-timeout") or a positional argument's in lower case
// ("sig"); '#' starts a comment line, blank lines are passed over. A value
// in double quotes keeps its blanks. An option that takes several values
// takes every line that names it, in order; one that takes one may be named
// once. An option given on the command line wins: its lines in the file are
// passed over. Values are checked as on the command line.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zurin::cli {

// Gives `command` the options of the file at `path` that the command line
// did not give. Failure: the file cannot be read (exit status 3), or a line
// names no option, names a flag-free option twice, or holds a value the
// option refuses (usage, with the file and the line).
void apply_option_file(CLI::App& command, const std::string& path);

}  // namespace zurin::cli
