// zurin lookup DB DIGEST...: file digests (32 hex digits) to applications.
// `-` reads more digests from standard input, one a line.
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>

#include "checked_input.h"
#include "commands.h"
#include "database.h"
#include "failure.h"
#include "hex.h"
#include "output.h"

namespace zurin::cli {
namespace {

// Turns file digests into application rows. The arguments, and standard input where `-` stands,
// are first parsed into one list of 16-byte digests, in the order given. Only then is the database
// opened and each digest looked up, so malformed input ends the command before any lookup. One
// digest without an application is enough to change the exit status.
struct Options {
  std::string db;
  std::vector<std::string> digests;
  bool json = false;
};

using Digest = std::vector<uint8_t>;

// Exactly 16 bytes are required because zurin_get_appid gets a bare pointer with no length: 32 hex
// digits pass, 30 would give 15 bytes and are refused.
std::optional<Digest> parse_digest(const std::string& text) {
  std::optional<Digest> bytes = parse_hex(text);
  if (!bytes || bytes->size() != 16) return std::nullopt;
  return bytes;
}

// The digests of standard input: one a line, blank lines skipped.
void read_stdin_digests(std::vector<Digest>& digests) {
  const std::vector<uint8_t> text = read_whole_stdin();
  std::size_t line = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = at;
    while (end < text.size() && text[end] != '\n') ++end;
    // Counted before blank lines are skipped, so an error names the line as an editor numbers it:
    // a bad digest after one digest and one blank line is reported as "-:3".
    ++line;
    std::string word(text.begin() + static_cast<std::ptrdiff_t>(at),
                     text.begin() + static_cast<std::ptrdiff_t>(end));
    while (!word.empty() && std::isspace(static_cast<unsigned char>(word.back()))) word.pop_back();
    while (!word.empty() && std::isspace(static_cast<unsigned char>(word.front()))) {
      word.erase(0, 1);
    }
    if (!word.empty()) {
      std::optional<Digest> digest = parse_digest(word);
      if (!digest) {
        fail_file("-:" + std::to_string(line),
                  "'" + printable(word) + "' is not a file digest (32 hex digits)");
      }
      digests.push_back(std::move(*digest));
    }
    // Steps over the newline. A last line without one leaves `at` one past the size, which also
    // ends the loop.
    at = end + 1;
  }
}

int run(const Options& o) {
  // The first `-` reads the input to its end, so a second would find nothing.
  if (std::count(o.digests.begin(), o.digests.end(), "-") > 1) {
    fail_usage("standard input ('-') can be read only once");
  }
  std::vector<Digest> digests;
  for (const std::string& text : o.digests) {
    if (text == "-") {
      read_stdin_digests(digests);
      continue;
    }
    std::optional<Digest> bytes = parse_digest(text);
    if (!bytes) fail_usage("'" + printable(text) + "' is not a file digest (32 hex digits)");
    digests.push_back(std::move(*bytes));
  }
  const Database db(o.db);
  Json rows = Json::array();
  Table table({"DIGEST", "APP ID", "APPLICATION", "CATEGORY", "VENDOR"});
  // Stays true when standard input held no digests: the result is then empty and the exit status
  // is kExitOk.
  bool all_found = true;
  for (std::size_t n = 0; n < digests.size(); ++n) {
    // Written again from the bytes, so the output has one spelling however the digits were typed.
    const std::string digest = hex(digests[n].data(), digests[n].size());
    uint32_t app_id = 0;
    if (zurin_get_appid(db.handle(), digests[n].data(), &app_id) != RESULT_OK) {
      all_found = false;
      rows.push_back({{"digest", digest}, {"found", false}});
      table.add({digest, "-", "(not found)"});
      continue;
    }
    rows.push_back({{"digest", digest}, {"found", true}, {"app", db.app_json(app_id)}});
    table.add(db.app_cells({digest}, app_id));
  }
  o.json ? print_json(rows) : table.print();
  return all_found ? kExitOk : kExitNo;
}

}  // namespace

void add_lookup(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add(
      "lookup", "Name the applications of file digests; exit status 1 if any is not found",
      [o] { return run(*o); });
  add_database_argument(cmd, o->db);
  cmd.add_option("DIGEST", o->digests,
                 "File digest, 32 hex digits; - reads digests from standard input, one a line")
      ->required();
  add_json_flag(cmd, o->json);
}

}  // namespace zurin::cli
