// fleet_versions DIR COUNT SIZE_KIB: writes DIR/version-1.zrnl to
// DIR/version-COUNT.zrnl, a generated signature database of about SIZE_KIB
// KiB and its next versions one after the other (each with 1% of every
// table's records added, 0.5% removed and 0.5% edited, with changes of its
// own), for bench/fleet.py to publish as a mirror's history.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "generator/data_files.h"
#include "generator/database_files.h"
#include "generator/realistic_database.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: fleet_versions DIR COUNT SIZE_KIB\n");
    return 2;
  }
  const std::string dir = argv[1];
  const long count = std::strtol(argv[2], nullptr, 10);
  const unsigned long long size_kib = std::strtoull(argv[3], nullptr, 10);
  if (count < 2 || size_kib == 0) {
    std::fprintf(stderr, "fleet_versions: COUNT must be at least 2 and SIZE_KIB above 0\n");
    return 2;
  }
  using namespace zurin::bench;
  Database db = generate_database(shape_for_file_size(size_kib << 10));
  for (long v = 1; v <= count; ++v) {
    if (v > 1) {
      ChangeShape change;
      change.seed = static_cast<uint32_t>(v + 1);
      db = next_version(db, change).database;
    }
    write_whole_file(dir + "/version-" + std::to_string(v) + ".zrnl", signature_file(db));
  }
  return 0;
}
