// Programs of the fixtures as the Authenticode check sees them: the bytes,
// and the ranges its digest leaves out, found from the PE headers.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "inspect/authenticode.h"
#include "support/test_bytes.h"

namespace zurin::test {

struct SignedFile {
  Bytes bytes;
  inspect::AuthenticodeLayout layout;
};

// The fixture folder, or "" when the build could not make the fixtures;
// skip_reason() then says which tools were missing.
std::string fixture_dir();
std::string skip_reason();
// The command-line tools the fixtures were made with: the oracles.
std::string openssl_path();
std::string osslsigncode_path();

// Reads a PE file and the position of its CheckSum, security directory entry
// and certificate table.
SignedFile load_signed_file(const std::string& path);

// Runs the check over `file`, handing it the file in chunks of `chunk` bytes.
std::vector<inspect::SignatureReport> check_file(const SignedFile& file, std::size_t chunk = 65536,
                                                 const inspect::AuthenticodeOptions& options = {});

// The bytes of `file` with the certificate table replaced by `table`, and the
// layout that says so.
SignedFile with_table(const SignedFile& file, const Bytes& table);

// The certificate table of `file`.
Bytes table_of(const SignedFile& file);

// Standard output of a shell command, or "" when it fails.
std::string command_output(const std::string& command);

}  // namespace zurin::test
