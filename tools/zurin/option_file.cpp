/*
 * Fills in the options of a parsed command from a file of "name = value" lines. The file is read
 * in two passes: the first resolves each line to an option and gathers its values, the second
 * hands them to CLI11. An option that already has a count in the first pass was set on the command
 * line and is skipped, so this must run after the command line is parsed.
 */
#include "option_file.h"

#include <cctype>
#include <map>
#include <sstream>
#include <vector>

#include "checked_input.h"
#include "failure.h"
#include "output.h"

namespace zurin::cli {
namespace {

std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

CLI::Option* option_named(CLI::App& command, const std::string& name) {
  // A file cannot name "config", so one option file cannot pull in another.
  if (name.empty() || name == "config") return nullptr;
  if (CLI::Option* option = command.get_option_no_throw("--" + name)) return option;
  std::string positional = name;
  for (char& c : positional) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  CLI::Option* option = command.get_option_no_throw(positional);
  // "sig" is looked up as "SIG"; the positional check keeps an upper-case match of any other kind
  // from being accepted.
  return option != nullptr && option->get_positional() ? option : nullptr;
}

}  // namespace

void apply_option_file(CLI::App& command, const std::string& path) {
  const std::string text = read_whole_file_string(path);
  struct Given {
    std::vector<std::string> values;
    std::string first_line;  // "FILE:N", for messages
  };
  std::map<CLI::Option*, Given> given;
  std::istringstream lines(text);
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::string where = path + ":" + std::to_string(number);
    line = trimmed(line);
    if (line.empty() || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) fail_usage(where + ": not a 'name = value' line");
    const std::string name = trimmed(line.substr(0, equals));
    // Only the first '=' splits the line, so "url = a=b" gives the value "a=b".
    std::string value = trimmed(line.substr(equals + 1));
    // Trimming came first, so blanks inside the quotes survive; the size check keeps a lone quote
    // from counting as a pair.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    CLI::Option* option = option_named(command, name);
    if (option == nullptr) {
      fail_usage(where + ": '" + printable(name) + "' is no option of zurin " + command.get_name());
    }
    // This test holds only because nothing is added to an option inside this loop; otherwise the
    // second line of a repeatable option would look like a command-line value.
    if (option->count() > 0) continue;  // the command line gave it
    Given& g = given[option];
    if (!g.values.empty() && option->get_items_expected_max() <= 1) {
      fail_usage(where + ": " + name + " is given twice (first at " + g.first_line + ")");
    }
    if (g.values.empty()) g.first_line = where;
    g.values.push_back(value);
  }
  for (auto& [option, g] : given) {
    try {
      option->add_result(g.values);
      // add_result only stores the strings; run_callback validates and converts them and sets the
      // bound variable, and throws when a value is refused.
      option->run_callback();
    } catch (const CLI::Error& e) {
      fail_usage(g.first_line + ": " + e.what());
    }
  }
}

}  // namespace zurin::cli
