// Large signature databases that look like real ones, and their next versions.
//
// A database is made from a shape (how many applications, digests, rules and
// version strings) and a seed; the same shape and seed always give the same
// database, byte for byte, so benchmarks can keep the files they wrote. The
// content is what a real catalogue holds: vendors with company names,
// applications named after their vendor with editions, several file digests
// per application (the digest table sorted as the format requires), version
// strings, file names and product names in the version-information tables,
// and rules that tie a version digest and a key to an application, most with
// some of their four string ids set.
//
// Ids are the row's position + 1 in every table, so the row of id n is row
// n - 1, until next_version() adds and removes rows. Every table has rows
// for the shapes below (for any shape with at least one application, digest,
// string and rule), so a signature file of a generated database has every
// record, as delta_file() needs; next_version() keeps them, unless it removes
// every row of a table of a few.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "produce/signature_model.h"
#include "toolkit/bytes.h"

namespace zurin::bench {

using Bytes = zurin::Bytes;

struct DatabaseShape {
  uint32_t applications = 10000;
  uint32_t app_digests = 1000000;
  uint32_t version_rules = 100000;
  uint32_t version_strings = 20000;  // entries of each of the four string tables
  uint32_t seed = 1;
  // The version-information tables as a real catalogue has them: names made
  // from a word list, a few hundred vendor words starting most of them (so
  // many names agree in their first bytes and a lookup must compare them in
  // full), and one version digest and one key for every five rules, the
  // rules of a digest mostly sharing its key. Off: names of random
  // syllables, a digest for every four rules and a key for every hundred.
  bool word_list_names = false;
};

// A shape whose file comes to about `file_bytes`: the catalogue and the
// version tables grow up to their realistic sizes (50,000 applications,
// 100,000 rules, 20,000 strings a table), the digests take the rest.
DatabaseShape shape_for_file_size(uint64_t file_bytes);

// A shape whose file comes to about `file_bytes` with the catalogue and the
// version tables taking about three quarters of it (names, texts and rules
// rather than digests): a catalogue that names many applications by their
// version information more than by their files' digests.
DatabaseShape shape_with_large_catalogue(uint64_t file_bytes);

// Only the version-information tables (the digest table stays small), for
// identification at a given number of rules; strings scale with the rules
// (20,000 a table at 100,000 rules).
DatabaseShape shape_for_rules(uint32_t rules);

// shape_for_rules with word_list_names: identification on names like real ones.
DatabaseShape shape_for_versioninfo(uint32_t rules);

// A generated database: the model the signature writer writes, and what only
// the generator knows of it. Every row's origin is 0; the model's version is
// 1.0 and its trusted-vendor version 2.1.
struct Database {
  produce::SignatureModel model;
  // The bytes whose MD5 each version digest row holds, and the signing
  // subjects whose MD5 each trusted subject row holds, row by row.
  std::vector<std::string> digest_sources;
  std::vector<std::string> subjects;
};

Database generate_database(const DatabaseShape& shape);

// How a new version differs from the old, as fractions of each table's
// entries: removed entries, entries edited in place, entries added.
struct ChangeShape {
  double removed = 0.005;
  double edited = 0.005;
  double added = 0.01;
  // varied_next_version only: entries taken from where they stood to their
  // table's end.
  double moved = 0.0025;
  uint32_t seed = 2;
};

// Where each entry of a new table comes from: a run of `count` entries that
// are the old table's entries from `old_first` on (edited or not), or, with
// `from_old` false, `count` entries that are new.
struct TablePiece {
  bool from_old;
  uint32_t old_first;
  uint32_t count;
};

// The record stream of a file, type by type in file order, with where each
// record's entries come from in the old version's record of the same type.
struct RecordLayout {
  uint16_t type;
  uint32_t entry_size;  // 1 for records without entries
  std::vector<TablePiece> pieces;
};

struct NextVersion {
  Database database;
  std::vector<RecordLayout> layout;
};

// The next version of `old` (version word and trusted-vendor version + 1):
// every table changed by `change`. Digests stay sorted; new rows take new
// ids.
NextVersion next_version(const Database& old, const ChangeShape& change);

// A next version whose changes reach every table, as a catalogue's editors
// make them rather than as next_version() lays them out: in every table
// entries removed, edited and added (at least one edit a table), the added
// ones spread through the table as well as at its end (in order where the
// table is sorted), entries of unsorted tables moved to their table's end,
// names edited to other lengths (grown by one word or several, cut short,
// written anew), membership lists grown and shrunk. References to removed
// entries are moved to ones that stay. Only the model is kept: the digest
// sources and subjects are the old version's.
Database varied_next_version(const Database& old, const ChangeShape& change);

// `db` with every application id one higher, in the application table, the
// digests and the rules: a change that touches every entry of those tables
// by one byte or so.
Database renumbered(Database db);

// The query of version information that rule `k` answers: the strings of its
// ids (the empty string for a 0 id), its digest source and its key.
struct VersionQuery {
  std::string product, company, file_name, file_version;
  std::string digest_source;
  Bytes key;
};
VersionQuery query_for_rule(const Database& db, uint32_t k);

// The order of records in a written file; next_version() lays its pieces out
// in the same order.
const std::vector<uint16_t>& record_order();

}  // namespace zurin::bench
