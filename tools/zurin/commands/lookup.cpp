// zurin lookup DB DIGEST...: file digests (32 hex digits) to applications.
#include <memory>

#include "commands.h"
#include "database.h"
#include "failure.h"
#include "hex.h"
#include "output.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string db;
  std::vector<std::string> digests;
  bool json = false;
};

int run(const Options& o) {
  std::vector<std::vector<uint8_t>> digests;
  for (const std::string& text : o.digests) {
    std::optional<std::vector<uint8_t>> bytes = parse_hex(text);
    if (!bytes || bytes->size() != 16) {
      fail_usage("'" + printable(text) + "' is not a file digest (32 hex digits)");
    }
    digests.push_back(std::move(*bytes));
  }
  const Database db(o.db);
  Json rows = Json::array();
  Table table({"DIGEST", "APP ID", "APPLICATION", "CATEGORY", "VENDOR"});
  bool all_found = true;
  for (std::size_t n = 0; n < digests.size(); ++n) {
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
  cmd.add_option("DB", o->db, "Signature file")->required();
  cmd.add_option("DIGEST", o->digests, "File digest, 32 hex digits")->required();
  add_json_flag(cmd, o->json);
}

}  // namespace zurin::cli
