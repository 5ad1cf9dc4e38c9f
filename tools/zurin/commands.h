// The subcommands of `zurin` and what they share: exit statuses and the way a
// subcommand plugs into the program.
//
// A subcommand is one file under commands/ that defines its add_* function
// below. That function declares the subcommand on the given CommandSet, binds
// its arguments to state that the run function owns, and returns. main.cpp
// calls every add_* function, parses the command line, and runs the one
// subcommand chosen, whose return value is the exit status.
//
// A run function reports a failure by throwing Failure (failure.h), which
// main turns into the message and status; it returns kExitNo itself for an
// answer that means "no" (not found, not trusted), after printing it.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <initializer_list>
#include <map>
#include <string>

#include "exit_status.h"
#include "inspect/profile.h"

namespace zurin::cli {

class CommandSet {
 public:
  using Run = std::function<int()>;

  explicit CommandSet(CLI::App& root) : root_(root) {}

  // Declares subcommand `name` with a one-line summary; the caller adds its
  // arguments to the returned app. `run` is called once parsing succeeded.
  CLI::App& add(const std::string& name, const std::string& summary, Run run);

  // Runs the subcommand that was parsed; kExitUsage if none was.
  int run_parsed() const;

  // The program, whose subcommands are every one added.
  const CLI::App& root() const { return root_; }

 private:
  CLI::App& root_;
  std::map<const CLI::App*, Run> runs_;
};

// `--json`: print the answer as JSON on stdout instead of a table.
void add_json_flag(CLI::App& command, bool& json);

// The signature file a command reads: the positional `DB`, required.
void add_database_argument(CLI::App& command, std::string& db);

// `--profile NAME`: one of inspect::kProfiles, the default when not given;
// another name is a usage error that lists the known ones.
void add_profile_option(CLI::App& command, const inspect::Profile*& profile,
                        const std::string& help);

// "Exit status: 0 WHAT, 1 WHAT, ...": a help footer's sentence, its numbers
// from exit_status.h, in the order given; without meanings, those that hold
// for most subcommands.
std::string exit_status_footer(std::initializer_list<std::pair<int, std::string>> meanings);
std::string exit_status_footer();

// One function per subcommand, each in commands/<name>.cpp.
void add_info(CommandSet& commands);
void add_list(CommandSet& commands);
void add_lookup(CommandSet& commands);
void add_identify(CommandSet& commands);
void add_scan(CommandSet& commands);
void add_harvest(CommandSet& commands);
void add_versioninfo(CommandSet& commands);
void add_trusted(CommandSet& commands);
void add_version(CommandSet& commands);
void add_patch(CommandSet& commands);
void add_update(CommandSet& commands);
void add_verify(CommandSet& commands);
void add_build(CommandSet& commands);
void add_dump(CommandSet& commands);
void add_diff(CommandSet& commands);
void add_keygen(CommandSet& commands);
void add_publish(CommandSet& commands);
void add_fetch(CommandSet& commands);
void add_status(CommandSet& commands);
void add_help(CommandSet& commands);  // last: `zurin help` lists the others before it

}  // namespace zurin::cli
