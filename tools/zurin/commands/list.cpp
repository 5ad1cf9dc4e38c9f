// zurin list DB categories|groups|vendors|apps|trusted-vendors
#include <memory>

#include "commands.h"
#include "database.h"
#include "output.h"

namespace zurin::cli {
namespace {

// Prints one table of the database, as JSON or as text. The command line is parsed into a shared
// Options; run then opens the database and picks the function for the table asked for. Each of
// those functions fills a Json array and a text Table in the same loop and prints one of them at
// the end.
struct Options {
  std::string db;
  std::string table;
  bool json = false;
};

int list_apps(const Database& db, bool json) {
  Json rows = Json::array();
  Table table({"ID", "NAME", "CATEGORY", "VENDOR"});
  for (const AppRow& a : db.apps()) {
    // Either lookup can come back without a name; the id is passed along with it so that the row
    // can still say what was referred to.
    const std::optional<std::string> category = db.category_name(a.category);
    const std::optional<std::string> vendor = db.vendor_name(a.vendor);
    rows.push_back({{"id", a.id},
                    {"name", a.name},
                    {"category", named_json(a.category, category)},
                    {"vendor", named_json(a.vendor, vendor)}});
    table.add({std::to_string(a.id), a.name, name_or_unknown(category, a.category),
               name_or_unknown(vendor, a.vendor)});
  }
  json ? print_json(rows) : table.print();
  return kExitOk;
}

int list_categories(const Database& db, bool json) {
  Json rows = Json::array();
  Table table({"ID", "NAME", "GROUP"});
  for (const NamedRow& c : db.categories()) {
    // Two different gaps are kept apart: a category with no group gives null or "(none)", while a
    // group whose name is missing still shows its id.
    const std::optional<uint32_t> group = db.group_of(c.id);
    const std::optional<std::string> group_name =
        group ? db.group_name(*group) : std::optional<std::string>();
    rows.push_back({{"id", c.id},
                    {"name", c.name},
                    {"group", group ? named_json(*group, group_name) : Json()}});
    table.add(
        {std::to_string(c.id), c.name, group ? name_or_unknown(group_name, *group) : "(none)"});
  }
  json ? print_json(rows) : table.print();
  return kExitOk;
}

int list_named(const std::vector<NamedRow>& entries, bool json) {
  Json rows = Json::array();
  Table table({"ID", "NAME"});
  for (const NamedRow& e : entries) {
    rows.push_back({{"id", e.id}, {"name", e.name}});
    table.add({std::to_string(e.id), e.name});
  }
  json ? print_json(rows) : table.print();
  return kExitOk;
}

int run(const Options& o) {
  const Database db(o.db);
  if (o.table == "apps") return list_apps(db, o.json);
  if (o.table == "categories") return list_categories(db, o.json);
  if (o.table == "groups") return list_named(db.groups(), o.json);
  if (o.table == "vendors") return list_named(db.vendors(), o.json);
  // Only trusted-vendors is left here, because add_list accepts no other value. A new table needs
  // a branch above as well as an entry in that list.
  return list_named(db.trusted_vendors(), o.json);
}

}  // namespace

void add_list(CommandSet& commands) {
  // The parser writes into these fields after this function has returned, so the callback holds a
  // share of them.
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add("list", "List a catalogue table with its names resolved",
                               [o] { return run(*o); });
  add_database_argument(cmd, o->db);
  cmd.add_option("TABLE", o->table, "categories, groups, vendors, apps or trusted-vendors")
      ->required()
      ->check(CLI::IsMember({"categories", "groups", "vendors", "apps", "trusted-vendors"}));
  add_json_flag(cmd, o->json);
}

}  // namespace zurin::cli
