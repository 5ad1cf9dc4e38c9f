// zurin version FILE: a signature file's versions, or a delta's base version.
#include <cstring>
#include <memory>

#include "checked_input.h"
#include "commands.h"
#include "database.h"
#include "failure.h"
#include "output.h"
#include "sigdb/format.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string file;
  bool json = false;
};

int signature_version(const Options& o) {
  const Database db(o.file);  // refuses a damaged file with the reason
  // The loaded file's header gives the version: nothing more to read.
  uint32_t sig_major = 0, sig_minor = 0;
  // This call takes the path, not the handle, so it opens the file once more and can fail even
  // though the load succeeded.
  if (zurin_get_sigversion(o.file.c_str(), &sig_major, &sig_minor) != RESULT_OK) {
    fail_file(o.file, "cannot be read again");
  }
  // Major fills the high 16 bits and minor the low 16: 3 and 5 give 0x00030005, which is 196613.
  const uint32_t version = sig_major << 16 | sig_minor;
  uint32_t major = 0, minor = 0;
  // Missing trusted-vendor data is no error: it turns into null in the JSON and "(none)" in the
  // text, and the exit status stays kExitOk.
  const bool has_vendor_version =
      zurin_get_trusted_vendor_version(db.handle(), &major, &minor) == RESULT_OK;
  if (o.json) {
    print_json(Json{{"kind", "signature"},
                    {"version", version_json(version)},
                    {"trusted_vendor_version",
                     has_vendor_version ? version_json(major << 16 | minor) : Json()}});
  } else {
    print_fields(
        {{"kind", "signature file"},
         {"version", version_text(version)},
         {"trusted-vendor data", has_vendor_version ? version_text(major, minor) : "(none)"}});
  }
  return kExitOk;
}

int delta_version(const Options& o) {
  // The whole file is scanned, not just its header, so a delta with a fault ends here before any
  // version is printed.
  const produce::DeltaScan scan = produce::scan_delta(read_whole_file(o.file));
  if (!scan.ok()) fail_file(o.file, produce::describe_fault(scan));
  if (o.json) {
    print_json(Json{{"kind", "delta"},
                    {"base_version", version_json(scan.base_version)},
                    {"version", version_json(scan.version)}});
  } else {
    print_fields({{"kind", "delta file"},
                  {"base version", version_text(scan.base_version) + " (it applies to)"},
                  {"version", version_text(scan.version) + " (it makes)"}});
  }
  return kExitOk;
}

int run(const Options& o) {
  uint8_t magic[sigdb::kMagicSize] = {};
  {
    // The inner block ends the life of this Input before signature_version or delta_version opens
    // the same path anew.
    Input file(o.file);
    // An empty file is also shorter than the header, so this test has to come first for it to get
    // its own message.
    if (file.size() == 0) fail_file(o.file, "empty");
    if (file.size() < sigdb::kHeaderSize) {
      fail_file(o.file,
                "shorter than the 32-byte header (" + std::to_string(file.size()) + " bytes)");
    }
    file.read(magic, sizeof magic);
  }
  if (std::memcmp(magic, sigdb::kSignatureMagic, sizeof magic) == 0) return signature_version(o);
  if (std::memcmp(magic, sigdb::kDeltaMagic, sizeof magic) == 0) return delta_version(o);
  // The magic has no terminating NUL, so the string is built with an explicit length, and
  // printable makes arbitrary bytes fit for a message. Control must not come back from fail_file,
  // as no return follows.
  fail_file(o.file, "neither a signature file nor a delta file (magic \"" +
                        printable(std::string(reinterpret_cast<char*>(magic), sizeof magic)) +
                        "\")");
}

}  // namespace

void add_version(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add(
      "version", "Show a signature file's versions, or the version a delta file applies to",
      [o] { return run(*o); });
  cmd.add_option("FILE", o->file, "Signature or delta file")->required();
  add_json_flag(cmd, o->json);
}

}  // namespace zurin::cli
