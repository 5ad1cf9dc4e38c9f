// zurin help [SUBCOMMAND]: the same text as `zurin --help` or
// `zurin SUBCOMMAND --help`.
#include <iostream>
#include <memory>

#include "commands.h"
#include "failure.h"
#include "usage.h"

namespace zurin::cli {
namespace {

int run(const CLI::App& root, const std::string& subcommand) {
  if (subcommand.empty()) {
    // root.help() would show the help of `help` itself, the subcommand parsed.
    std::cout << root.get_formatter()->make_help(&root, root.get_name(),
                                                 CLI::AppFormatMode::Normal);
    return kExitOk;
  }
  const CLI::App* sub = find_subcommand(root, subcommand);
  if (sub == nullptr) fail_usage(unknown_subcommand_text(root, subcommand));
  std::cout << sub->help(root.get_name());
  return kExitOk;
}

}  // namespace

void add_help(CommandSet& commands) {
  auto subcommand = std::make_shared<std::string>();
  const CLI::App& root = commands.root();
  CLI::App& cmd = commands.add("help", "Show the help of the program or of one subcommand",
                               [subcommand, &root] { return run(root, *subcommand); });
  cmd.add_option("SUBCOMMAND", *subcommand, "The subcommand to show the help of");
}

}  // namespace zurin::cli
