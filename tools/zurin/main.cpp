// zurin: one program for a signature database's whole life.
#include <zurin.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

#include "commands.h"
#include "failure.h"

namespace {

using namespace zurin::cli;

// "zurin" or "zurin SUB": where a usage message points for --help.
std::string command_path(const CLI::App& root) {
  std::string path = "zurin";
  for (const CLI::App* sub : root.get_subcommands()) path += " " + sub->get_name();
  return path;
}

int usage_error(const CLI::App& root, const std::string& what) {
  std::cerr << "zurin: " << what << "\n"
            << "Try '" << command_path(root) << " --help' for more information.\n";
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App root("zurin: build, check, inspect, identify with and update application-signature "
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

  // Set after the subcommands, which would otherwise inherit it.
  root.footer(std::string(kExitStatusHelp) +
              "\nRun 'zurin SUBCOMMAND --help' for the arguments of each subcommand.");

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
      return usage_error(root, std::string("'") + argv[1] + "' is not a zurin subcommand");
    }
    return usage_error(root, e.what());
  }

  try {
    return commands.run_parsed();
  } catch (const Failure& f) {
    if (f.status() == kExitUsage) return usage_error(root, f.what());
    std::cout.flush();
    std::cerr << "zurin: " << f.what() << "\n";
    return f.status();
  } catch (const std::bad_alloc&) {
    std::cerr << "zurin: out of memory\n";
    return kExitFile;
  }
}
