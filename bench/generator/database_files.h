// Generated databases as files: the signature file of a database, and the
// delta file that turns one version's file into the next one's.
#pragma once

#include "generator/realistic_database.h"

namespace zurin::bench {

// The signature file: produce::write_signature of the model, every table as
// one record in record_order(), then the end record.
Bytes signature_file(const Database& db);

// The same file as another program writes it: the records in the reverse
// order (the version-information tables first, the catalogue last) and
// every name and text field written through one reused entry buffer, so that
// the bytes after its terminator are what the longer names before it left
// there rather than zeros. A loader reads the same database from it; a
// delta maker sees other bytes, and small edits move those tails about.
// Made from signature_file's records, reordered and with those tails put in.
Bytes signature_file_by_another_writer(const Database& db);

// A delta from `old_file` (signature_file of the old database) to
// `new_file` (of next.database), made from what next_version() recorded of
// where each entry came from: entries that came from the old file are diff
// bytes over their old bytes (zeros where nothing changed), new entries are
// extra bytes, and each step seeks to the next old entry used. This is the
// delta a good delta maker finds; bzip2 at level 9. The layout has every
// record, so both files must too: std::logic_error when a table of either
// database has no rows (signature_file leaves its record out).
Bytes delta_file(const Bytes& old_file, const NextVersion& next, const Bytes& new_file);

}  // namespace zurin::bench
