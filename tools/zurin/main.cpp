// zurin: one program for a signature database's whole life.
#include <zurin.h>

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include "commands.h"
#include "diagnostics.h"
#include "failure.h"
#include "produce/message_text.h"
#include "usage.h"

namespace {

using namespace zurin::cli;

int usage_error(const CLI::App& root, const std::string& what) {
  std::cerr << "zurin: " << zurin::produce::terminal_safe(what) << "\n"
            << "Try '" << command_path(root) << " --help' for more information.\n";
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file size limit (ulimit -f) then fails with EFBIG and
  // is reported like any other failed write, and the file being written is
  // removed, instead of the process dying without a word.
  std::signal(SIGXFSZ, SIG_IGN);
  CLI::App root(
      "zurin: build, check, inspect, identify with and update application-signature "
      "databases.",
      "zurin");
  root.set_version_flag("--version", std::string("zurin ") + ZURIN_VERSION_STRING,
                        "Print the version and exit");
  root.require_subcommand(1);
  CommandSet commands(root);
  add_info(commands);
  add_list(commands);
  add_lookup(commands);
  add_identify(commands);
  add_scan(commands);
  add_versioninfo(commands);
  add_trusted(commands);
  add_version(commands);
  add_patch(commands);
  add_update(commands);
  add_verify(commands);
  add_build(commands);
  add_harvest(commands);
  add_dump(commands);
  add_diff(commands);
  add_keygen(commands);
  add_publish(commands);
  add_fetch(commands);
  add_status(commands);
  add_help(commands);

  // Set after the subcommands, which would otherwise inherit it.
  root.footer(exit_status_footer() +
              "\nRun 'zurin help SUBCOMMAND' (or 'zurin SUBCOMMAND --help') for the arguments "
              "of each subcommand.");

  try {
    root.parse(argc, argv);
  } catch (const CLI::CallForHelp&) {
    std::cout << root.help();
    return kExitOk;
  } catch (const CLI::CallForAllHelp&) {
    std::cout << root.help("", CLI::AppFormatMode::All);
    return kExitOk;
  } catch (const CLI::CallForVersion& e) {
    std::cout << e.what() << "\n";
    return kExitOk;
  } catch (const CLI::ParseError& e) {
    if (root.get_subcommands().empty() && argc > 1 && argv[1][0] != '-') {
      return usage_error(root, unknown_subcommand_text(root, argv[1]));
    }
    return usage_error(root, parse_error_text(e, root));
  }

  try {
    return commands.run_parsed();
  } catch (const Failure& f) {
    if (f.status() == kExitUsage) return usage_error(root, f.what());
    say(f.what());
    return f.status();
  } catch (const std::bad_alloc&) {
    std::cerr << "zurin: out of memory\n";
    return kExitFile;
  }
}
