/*
 * Registers subcommands with CLI11, runs the one chosen, and supplies options and help text that
 * they share. CommandSet::add stores each run function under the address of its CLI::App, and
 * run_parsed uses that address to find it once the command line has been parsed. The option
 * helpers bind to the caller's variables by reference, so those variables must still exist when
 * parsing happens.
 */
#include "commands.h"

#include "output.h"

namespace zurin::cli {

CLI::App& CommandSet::add(const std::string& name, const std::string& summary, Run run) {
  CLI::App* command = root_.add_subcommand(name, summary);
  // This is only the default: a subcommand that calls footer() on the returned app replaces it.
  command->footer(exit_status_footer());
  runs_.emplace(command, std::move(run));
  return *command;
}

int CommandSet::run_parsed() const {
  // Called without arguments, get_subcommands() gives the subcommands found on the command line,
  // not all those declared.
  for (const CLI::App* command : root_.get_subcommands()) {
    const auto found = runs_.find(command);
    if (found != runs_.end()) return found->second();
  }
  return kExitUsage;
}

void add_json_flag(CLI::App& command, bool& json) {
  command.add_flag("--json", json, "Print the answer as JSON instead of a table");
}

void add_database_argument(CLI::App& command, std::string& db) {
  command.add_option("DB", db, "Signature file")->required();
}

void add_profile_option(CLI::App& command, const inspect::Profile*& profile,
                        const std::string& help) {
  // The callback runs only when --profile is given, so the default has to be in place beforehand.
  profile = &inspect::kDefaultProfile;
  command
      .add_option_function<std::string>(
          "--profile",
          [&profile](const std::string& name) {
            profile = inspect::find_profile(name);
            if (profile == nullptr) {
              throw CLI::ValidationError("--profile", "'" + printable(name) +
                                                          "' is not a known profile (known: " +
                                                          inspect::profile_names() + ")");
            }
          },
          help + " (default " + std::string(inspect::kDefaultProfile.name) +
              "; known: " + inspect::profile_names() + ")")
      ->type_name("NAME");
}

std::string exit_status_footer(std::initializer_list<std::pair<int, std::string>> meanings) {
  std::string text = "Exit status:";
  for (const auto& [status, meaning] : meanings) {
    // The text ends in a colon only before the first entry, which picks the separator: {0,
    // "found"} and {1, "absent"} give "Exit status: 0 found, 1 absent."
    text += (text.back() == ':' ? " " : ", ") + std::to_string(status) + " " + meaning;
  }
  return text + ".";
}

std::string exit_status_footer() {
  return exit_status_footer({{kExitOk, kExitOkMeaning},
                             {kExitNo, kExitNoMeaning},
                             {kExitUsage, kExitUsageMeaning},
                             {kExitFile, kExitFileMeaning}});
}

}  // namespace zurin::cli
