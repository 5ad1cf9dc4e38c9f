// zurin info DB: versions, the count of every table, file size, checksum.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "database.h"
#include "output.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string db;
  bool json = false;
};

struct TableCount {
  const sigdb::RecordKind& kind;
  uint32_t count;
};

// The entry count of every table, in the order of the record table.
std::vector<TableCount> table_counts(const sigdb::LoadedDatabase& t) {
  std::vector<TableCount> counts;
  sigdb::for_each_record([&]<std::size_t I>() {
    constexpr const sigdb::RecordKind& kind = sigdb::kRecordKinds[I];
    if constexpr (kind.counted) {
      counts.push_back({kind, t.*sigdb::database_field<kind.type>().count});
    }
  });
  return counts;
}

// "string-1 (product)": what a version-information string is, beside its name.
std::string label(const sigdb::RecordKind& kind) {
  std::string out = kind.name;
  if (*kind.holds != '\0') out += std::string(" (") + kind.holds + ")";
  return out;
}

int run(const Options& o) {
  // Scanned before it is loaded, so that the scan's copy of the file is
  // gone when the library reads its own.
  const produce::SignatureScan scan = scan_signature_file(o.db);
  const Database db(o.db);
  const std::vector<TableCount> counts = table_counts(db.tables());
  uint32_t major = 0, minor = 0;
  const bool has_vendor_version =
      zurin_get_trusted_vendor_version(db.handle(), &major, &minor) == RESULT_OK;
  // The loader compares the checksum over the records it reads; patching
  // compares it over the whole file, so bytes after the end record matter.
  const bool whole_file_matches = scan.whole_file_checksum == scan.stored_checksum;
  const std::string checksum_state =
      whole_file_matches ? "valid"
                         : "valid for the loader; " + std::to_string(scan.bytes_after_end()) +
                               " bytes after the end record fail the check patching makes";

  if (o.json) {
    Json tables = Json::object();
    for (const TableCount& c : counts) tables[c.kind.key] = c.count;
    print_json(Json{
        {"file", o.db},
        {"size", scan.file_size},
        {"version", version_json(scan.version)},
        {"trusted_vendor_version", has_vendor_version ? version_json(major << 16 | minor) : Json()},
        {"checksum",
         {{"stored", hex32(scan.stored_checksum)},
          {"computed", hex32(scan.stream_checksum)},
          {"valid", true},
          {"patchable", whole_file_matches}}},
        {"records", scan.record_count},
        {"bytes_after_end", scan.bytes_after_end()},
        {"tables", tables}});
    return kExitOk;
  }
  print_fields({
      {"file", o.db},
      {"size", size_text(scan.file_size)},
      {"signature version", version_text(scan.version)},
      {"trusted-vendor data", has_vendor_version ? version_text(major, minor) : "(none)"},
      {"checksum", hex32(scan.stored_checksum) + ", " + checksum_state},
      {"records", std::to_string(scan.record_count) + ", the end record included"},
  });
  std::cout << '\n';
  Table table({"TABLE", "RECORD TYPE", "ENTRIES"});
  for (const TableCount& c : counts) {
    table.add({label(c.kind), std::to_string(c.kind.type), std::to_string(c.count)});
  }
  table.print();
  return kExitOk;
}

}  // namespace

void add_info(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add(
      "info", "Show a signature file's versions, table sizes, file size and checksum state",
      [o] { return run(*o); });
  add_database_argument(cmd, o->db);
  add_json_flag(cmd, o->json);
}

}  // namespace zurin::cli
