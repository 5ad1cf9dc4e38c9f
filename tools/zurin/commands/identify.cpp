// zurin identify DB FILE...: each file's MD5, streamed, named by the
// application-digest table. `-` reads standard input.
#include <array>
#include <iostream>
#include <memory>
#include <optional>

#include "checked_input.h"
#include "commands.h"
#include "database.h"
#include "diagnostics.h"
#include "failure.h"
#include "ident/md5.h"
#include "identity_table.h"
#include "inspect/pe_fault.h"
#include "inspect/pe_reader.h"
#include "output.h"
#include "progress_bar.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string db;
  std::vector<std::string> files;
  bool json = false;
  bool wide = false;
};

constexpr std::size_t kPiece = 1 << 20;

using Digest = std::array<uint8_t, ident::kMd5Size>;

// The MD5 of everything `read_piece` delivers until it returns 0.
template <typename ReadPiece>
Digest md5_of(ReadPiece read_piece) {
  ident::Md5 md5;
  std::vector<uint8_t> piece(kPiece);
  for (std::size_t got; (got = read_piece(piece.data(), piece.size())) != 0;) {
    md5.update(piece.data(), got);
  }
  Digest digest;
  md5.finish(digest.data());
  return digest;
}

Digest md5_of_stdin() { return md5_of(read_stdin); }

// Files this large show a progress bar while they are hashed (at a terminal).
constexpr uint64_t kProgressFrom = uint64_t{64} << 20;

// Through the same reader as zurin scan, so both see one MD5 of a file.
Digest md5_of_file(const std::string& path) {
  inspect::FileSource source;
  const std::string why = source.open(path);
  if (!why.empty()) {
    // The input checks' words ("is a FIFO, not a regular file") where they have any.
    const std::string words = why_unusable(path);
    fail_file(path, words.empty() ? why : words);
  }
  std::optional<ProgressBar> progress;
  if (source.size() >= kProgressFrom) progress.emplace();
  inspect::ReadOptions options;
  options.progress = [&](uint64_t done) {
    if (progress) {
      progress->show("hashing " + path, done, source.size());
    }
  };
  try {
    return inspect::PeReader().read(source, options).md5;
  } catch (const inspect::ReadError& e) {
    fail_file(path, e.what());
  }
}

int run(const Options& o) {
  const Database db(o.db);
  Json rows = Json::array();
  IdentityTable table(db);
  int status = kExitOk;
  for (const std::string& path : o.files) {
    Digest bytes;
    try {
      bytes = path == "-" ? md5_of_stdin() : md5_of_file(path);
    } catch (const Failure& f) {
      // The other files are still identified; the status tells of this one.
      say(f.what());
      rows.push_back({{"file", path}, {"error", f.what()}});
      status = kExitFile;
      continue;
    }
    const std::string digest = hex(bytes.data(), bytes.size());
    uint32_t app_id = 0;
    if (zurin_get_appid(db.handle(), bytes.data(), &app_id) != RESULT_OK) {
      if (status == kExitOk) status = kExitNo;
      rows.push_back({{"file", path}, {"md5", digest}, {"identified", false}});
      table.unidentified({path, digest});
      continue;
    }
    rows.push_back(
        {{"file", path}, {"md5", digest}, {"identified", true}, {"app", db.app_json(app_id)}});
    table.identified({path, digest}, app_id);
  }
  o.json ? print_json(rows) : table.print(o.wide ? 0 : terminal_columns());
  return status;
}

}  // namespace

void add_identify(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd =
      commands.add("identify",
                   "Name the applications of files from their MD5 digests; exit status 1 if any is "
                   "unidentified",
                   [o] { return run(*o); });
  add_database_argument(cmd, o->db);
  cmd.add_option("FILE", o->files, "File of any size to identify; - for standard input")
      ->required();
  add_json_flag(cmd, o->json);
  cmd.add_flag("--wide", o->wide,
               "Show whole paths in the table; at a terminal they are cut in the middle to fit");
}

}  // namespace zurin::cli
