// The signature loader: one pass over a signature file into an LoadedDatabase.
#pragma once

#include "sigdb/loaded_database.h"

namespace zurin::sigdb {

// Reads the file at `path` into `context`, which must be zeroed, and returns a
// result code. The file is read once from the front; each kept payload is read
// straight into the buffer that becomes its table; the checksum is fed as the
// bytes arrive and compared at the end record; nothing after the end record
// is read. A later record of a type replaces (and frees) an earlier one.
//
// On failure the tables placed so far stay in `context` for the caller to
// release with loaded_database_release(). The file is closed on every path.
int load_signature_file(const char* path, LoadedDatabase* context);

}  // namespace zurin::sigdb
