// What the reader found in a program, as zurin scan and versioninfo --file
// print it.
#pragma once

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "inspect/pe_reader.h"
#include "inspect/profile.h"
#include "output.h"

namespace zurin::cli {

// `path` read through `reader`. `error` says in words why the file could
// not be read at all ("no such file", "permission denied", ...); a fault of
// its contents is in report.fault.
struct ProgramRead {
  inspect::FileReport report;
  std::string error;
};
ProgramRead read_program(const std::string& path, inspect::PeReader& reader,
                         const inspect::ReadOptions& options);

// "PE32" or "PE32+".
const char* pe_format_name(const inspect::FileReport& report);

// The chosen table's key and the four strings of the profile; the fixed
// file version when there is one.
Json version_info_json(const inspect::VersionInfo& info, const inspect::VersionInputs& inputs);

Json signature_json(const inspect::SignatureReport& signature);

// The signatures of a program in one table cell: the state and trust of the
// one there is ("intact, chain: unknown root"), or their count and the worst
// state ("2 signatures, worst damaged"). `trusted` is the answer of the
// database for a trusted signer, which replaces the trust words.
std::string signatures_cell(const std::vector<inspect::SignatureReport>& signatures, bool trusted);

// --ca-file, --ca-dir and --allow-sha1, for the commands that say who is
// trusted; trust_store_checked() fails with a file error (exit 3) when the
// store they name does not load.
void add_trust_options(CLI::App& command, inspect::AuthenticodeOptions& options);
void trust_store_checked(const inspect::AuthenticodeOptions& options);

// The version a table shows of a program: its ProductVersion string, else
// its FileVersion string, else the fixed file version, else "-".
std::string shown_version(const inspect::FileReport& report);

// The version a bill of materials gives a program: the fixed file version,
// else the file-version string, else "".
std::string program_version(const inspect::FileReport& report);

}  // namespace zurin::cli
