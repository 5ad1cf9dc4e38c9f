// What a usage error says, in the program's words: one line, then a pointer
// to --help (main.cpp prints both).
//
// CLI11 reports a wrong command line in its own phrasing ("At Most 1
// required but received 2", "Could not convert: --keep = -1"); every
// subcommand's parse errors pass through parse_error_text, so one table of
// rewordings serves them all.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zurin::cli {

// A check that an option's number is at least `min`: "'-1' is below 0"
// where CLI11's own would print the whole range of a double.
CLI::Validator at_least(double min);

// The message for a parse error of `root`'s command line.
std::string parse_error_text(const CLI::ParseError& error, const CLI::App& root);

// "'verfy' is not a zurin subcommand; did you mean 'verify'?", the
// suggestion drawn from the subcommands `root` has.
std::string unknown_subcommand_text(const CLI::App& root, const std::string& word);

// The subcommand of `root` named `name`, or nullptr.
const CLI::App* find_subcommand(const CLI::App& root, const std::string& name);

// "zurin" or "zurin SUB": the command whose --help a usage error points to.
std::string command_path(const CLI::App& root);

}  // namespace zurin::cli
