#include "usage.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <regex>
#include <sstream>
#include <vector>

namespace zurin::cli {
namespace {

// The subcommand that was being parsed, or the program itself.
const CLI::App& parsed_app(const CLI::App& root) {
  const CLI::App* app = &root;
  while (!app->get_subcommands().empty()) app = app->get_subcommands().front();
  return *app;
}

// What a value of `option` must be, from the type it was declared with.
std::string wanted_value(const CLI::App& app, const std::string& option) {
  const CLI::Option* found = app.get_option_no_throw(option);
  const std::string type = found ? found->get_type_name() : "";
  if (type == "UINT") return "a whole number (0 or more)";
  if (type == "INT") return "a whole number";
  if (type == "FLOAT" || type == "NUMBER") return "a number";
  return "a valid value";
}

std::string values(const std::string& count) {
  return count == "1" ? "one value" : count + " values";
}

std::string times(const std::string& count) { return count == "1" ? "once" : count + " times"; }

// Edit distance with adjacent transpositions (optimal string alignment),
// for "did you mean": "scna" is one typo from "scan", not two.
std::size_t distance(const std::string& a, const std::string& b) {
  // d[i][j]: the distance between a's first i and b's first j characters.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// A number as its shortest text: 1, 0.5, 1e+308.
std::string number_text(double value) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
}

// A bound of CLI11's range message ("1.000000") as the shortest text.
std::string number_text(const std::string& printed) {
  return number_text(std::strtod(printed.c_str(), nullptr));
}

// "; did you mean 'verify'?" for a word that is a typo or two away from one
// of `names` (within a third of its length), or the beginning of some; ""
// when none is near.
std::string suggestion(const std::string& word, const std::vector<std::string>& names) {
  // A short option is one typo from every other: none is suggested for it.
  if (word.size() == 2 && word[0] == '-' && word[1] != '-') return "";
  std::string best;
  std::size_t best_distance = 0;
  std::vector<std::string> prefixed;
  for (const std::string& name : names) {
    if (!word.empty() && name.starts_with(word)) prefixed.push_back(name);
    const std::size_t d = distance(word, name);
    if (d <= std::max<std::size_t>(1, name.size() / 3) && (best.empty() || d < best_distance)) {
      best = name;
      best_distance = d;
    }
  }
  if (!best.empty()) return "; did you mean '" + best + "'?";
  if (prefixed.empty() || prefixed.size() > 4) return "";
  std::sort(prefixed.begin(), prefixed.end());
  if (prefixed.size() == 1) return "; did you mean '" + prefixed.front() + "'?";
  std::string text = "; did you mean one of";
  for (std::size_t n = 0; n < prefixed.size(); ++n) {
    text += (n == 0 ? " '" : n + 1 == prefixed.size() ? "' or '" : "', '") + prefixed[n];
  }
  return text + "'?";
}

// "--json", "-o", "--output", ...: the options `app` takes.
std::vector<std::string> option_names(const CLI::App& app) {
  std::vector<std::string> names;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    for (const std::string& name : option->get_snames()) names.push_back("-" + name);
  }
  return names;
}

std::vector<const CLI::App*> all_subcommands(const CLI::App& root) {
  return root.get_subcommands([](const CLI::App*) { return true; });
}

}  // namespace

CLI::Validator at_least(double min) {
  return CLI::Validator(
      [min](std::string& value) -> std::string {
        char* end = nullptr;
        const double number = std::strtod(value.c_str(), &end);
        // Text that is no number is left for the conversion to report.
        if (end == value.c_str() || *end != '\0' || number >= min) return "";
        return "'" + value + "' is below " + number_text(min);
      },
      "");  // --help shows the type and the default; the bound shows when broken
}

const CLI::App* find_subcommand(const CLI::App& root, const std::string& name) {
  for (const CLI::App* sub : all_subcommands(root)) {
    if (sub->get_name() == name) return sub;
  }
  return nullptr;
}

std::string command_path(const CLI::App& root) {
  std::string path = root.get_name();
  for (const CLI::App* sub : root.get_subcommands()) path += " " + sub->get_name();
  return path;
}

std::string unknown_subcommand_text(const CLI::App& root, const std::string& word) {
  std::vector<std::string> names;
  for (const CLI::App* sub : all_subcommands(root)) names.push_back(sub->get_name());
  return "'" + word + "' is not a zurin subcommand" + suggestion(word, names);
}

std::string parse_error_text(const CLI::ParseError& error, const CLI::App& root) {
  using Match = std::smatch;
  // CLI11's phrasings (CLI/Error.hpp), each with the words said instead;
  // `app` is the subcommand whose arguments were being parsed.
  using Words = std::function<std::string(const Match& m, const CLI::App& app)>;
  struct Rewording {
    std::regex pattern;
    Words words;
  };
  static const std::vector<Rewording> rewordings = [] {
    std::vector<Rewording> table;
    const auto add = [&](const char* pattern, Words words) {
      table.push_back({std::regex(pattern), std::move(words)});
    };
    add("(.+): Value (.*) not in range (\\S+) to (\\S+)", [](const Match& m, const CLI::App&) {
      return m[1].str() + ": '" + m[2].str() + "' is not from " + number_text(m[3]) + " to " +
             number_text(m[4]);
    });
    add("(.+): At Most (\\d+) required but received (\\d+)", [](const Match& m, const CLI::App&) {
      return m[1].str() + " is given " + times(m[3]) + "; it takes " + values(m[2]);
    });
    add("(.+): At least (\\d+) required but received (\\d+)", [](const Match& m, const CLI::App&) {
      return m[1].str() + " takes at least " + values(m[2]) + ", and was given " + m[3].str();
    });
    add("(.+): (\\d+) required \\S+ missing", [](const Match& m, const CLI::App&) {
      return m[1].str() + " needs " + (m[2] == "1" ? std::string("a value") : values(m[2]));
    });
    add("Expected (exactly|at least) (\\d+) arguments? to (.+), got (\\d+)",
        [](const Match& m, const CLI::App&) {
          return m[3].str() + " takes " + (m[1] == "exactly" ? "" : "at least ") + values(m[2]) +
                 ", and was given " + m[4].str();
        });
    add("Could not convert: (.+) = (.*)", [](const Match& m, const CLI::App& app) {
      return m[1].str() + ": '" + m[2].str() + "' is not " + wanted_value(app, m[1]);
    });
    add("The following arguments? (?:was|were) not expected: (.*)",
        [](const Match& m, const CLI::App& app) {
          // CLI11 lists them last first.
          std::vector<std::string> extras;
          std::istringstream words(m[1].str());
          for (std::string word; words >> word;) extras.insert(extras.begin(), word);
          if (extras.size() == 1 && extras[0].starts_with("-")) {
            return "unknown option '" + extras[0] + "'" + suggestion(extras[0], option_names(app));
          }
          std::string text = extras.size() == 1 ? "unexpected argument:" : "unexpected arguments:";
          for (const std::string& extra : extras) text += " " + extra;
          return text;
        });
    add("(.+) excludes (.+)", [](const Match& m, const CLI::App&) {
      return m[1].str() + " and " + m[2].str() + " cannot be given together";
    });
    add("A subcommand is required",
        [](const Match&, const CLI::App&) { return std::string("a subcommand is required"); });
    return table;
  }();

  // CLI11 checks what is required before it reports what it did not
  // expect; a wrong option is the first thing to say, as it is often why
  // something required seems missing ("--mirrors" for "--mirror").
  const CLI::App& app = parsed_app(root);
  for (const std::string& extra : app.remaining()) {
    if (extra.size() > 1 && extra[0] == '-') {
      return "unknown option '" + extra + "'" + suggestion(extra, option_names(app));
    }
  }
  const std::string what = error.what();
  Match m;
  for (const Rewording& r : rewordings) {
    if (std::regex_match(what, m, r.pattern)) return r.words(m, parsed_app(root));
  }
  return what;
}

}  // namespace zurin::cli
