// zurin scan DB PATH... [-j N] [--follow] [--all] [--profile pe-1]
//                       [--json | --format table|json|cyclonedx]
//                       [--ca-file F | --ca-dir D] [--allow-sha1]
//
// Every file under the paths, read as a program (inspect/pe_reader.h) on
// -j threads and named in three steps: its MD5 (zurin_get_appid); failing
// that, the profile's six inputs from its version information
// (zurin_get_appid_from_versioninfo); and, for a signature that is intact
// and whose signer chains to a root of the trust store, whether its signer
// is a trusted vendor (zurin_is_subject_trusted). Files that do not start
// like an executable are passed over unless --all is given.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <optional>

#include "commands.h"
#include "cyclonedx.h"
#include "database.h"
#include "diagnostics.h"
#include "failure.h"
#include "file_walk.h"
#include "identity_table.h"
#include "inspect/pe_reader.h"
#include "inspect/profile.h"
#include "output.h"
#include "output_file.h"
#include "produce/message_text.h"
#include "program_facts.h"
#include "progress_bar.h"
#include "toolkit/parallel_jobs.h"

namespace zurin::cli {
namespace {

// Walks the given paths, reads the files on several threads and then reports on them from one
// thread. Scanner turns each path into a Scanned, stored at the same index as its file in the
// walk, so the output order does not depend on which thread finished first. After all jobs are
// done, run goes through the results once, settles the exit status and feeds the table, the JSON
// rows or the CycloneDX components. Options and Database are shared by all threads through const
// references, while each thread has its own PeReader.
struct Options {
  std::string db;
  std::vector<std::string> paths;
  // 0 means that run chooses the number; -j cannot set it, as its range starts at 1.
  unsigned threads = 0;
  bool follow = false;
  bool all = false;
  bool json = false;
  bool wide = false;
  std::string format = "table";
  const inspect::Profile* profile = &inspect::kDefaultProfile;
  inspect::AuthenticodeOptions authenticode;
};

// How the application was found, in the order tried; none means that app_id holds no answer.
enum class Method { none, md5, version_info };

const char* method_name(Method m) {
  switch (m) {
    case Method::md5: return "md5";
    case Method::version_info: return "version information";
    case Method::none: break;
  }
  // Reached for none. Callers that need a word for it test for none first and write null or "-".
  return "";
}

// What became of one file. With skipped set, the file is left out of the output. With an error,
// the report may still be filled: a file that was hashed but found faulty keeps its MD5.
struct Scanned {
  std::string error;  // the file could not be read, or not as the program it looks like
  bool skipped = false;
  inspect::FileReport report;
  std::optional<inspect::VersionInputs> inputs;
  Method method = Method::none;
  uint32_t app_id = 0;
  // Of the first signature that may be trusted (intact, its chain verified)
  // whose signer the database trusts.
  std::optional<uint32_t> trusted_vendor;
};

// One instance serves all threads: scan is const and puts its results in a local Scanned, and the
// mutable buffers belong to the reader passed in. It keeps references, so the Options and the
// Database must outlive it.
class Scanner {
 public:
  Scanner(const Options& o, const Database& db) : o_(o), db_(db) {
    read_options_.executables_only = !o.all;
    // Only the BOM needs these two: SHA-256 decides which files are the same component, and both
    // are listed among its hashes.
    read_options_.sha256 = o.format == "cyclonedx";
    read_options_.sha1 = o.format == "cyclonedx";
    read_options_.authenticode = o.authenticode;
  }

  Scanned scan(const std::string& path, inspect::PeReader& reader) const {
    Scanned out;
    ProgramRead read = read_program(path, reader, read_options_);
    out.error = std::move(read.error);
    if (!out.error.empty()) return out;
    out.report = std::move(read.report);
    // No error and no hash means that the file was passed over for not starting like an
    // executable.
    if (!out.report.hashed) {
      out.skipped = true;
      return out;
    }
    identify(out);
    // A fault counts as an error only if the file could not be named. A damaged program whose MD5
    // is in the database keeps its name, and the JSON output tells the fault separately.
    if (out.method == Method::none && !out.report.fault.empty()) out.error = out.report.fault;
    return out;
  }

 private:
  void identify(Scanned& s) const {
    const zurin_handle h = db_.handle();
    // Worked out even when the MD5 will match, because the JSON output shows the inputs in either
    // case.
    if (s.report.version) s.inputs = o_.profile->inputs(*s.report.version);
    uint32_t app = 0;
    if (zurin_get_appid(h, s.report.md5.data(), &app) == RESULT_OK) {
      s.method = Method::md5;
      s.app_id = app;
    } else if (s.inputs) {
      const inspect::VersionInputs& in = *s.inputs;
      // The first four inputs go as C strings. The digest source and the key are passed with their
      // lengths, so zero bytes inside them do not cut them short.
      const int r = zurin_get_appid_from_versioninfo(
          h, in.product.c_str(), in.company.c_str(), in.file_name.c_str(), in.file_version.c_str(),
          in.digest_source.data(), static_cast<uint32_t>(in.digest_source.size()),
          reinterpret_cast<const uint8_t*>(in.key.data()), static_cast<uint32_t>(in.key.size()),
          &app);
      // RESULT_OK with id 0 is not taken as a match; the file stays unidentified.
      if (r == RESULT_OK && app != 0) {
        s.method = Method::version_info;
        s.app_id = app;
      }
    }
    // Runs whether or not the application was found: the vendor is a separate answer and does not
    // change method or app_id.
    for (const inspect::SignatureReport& sig : s.report.signatures) {
      // The subject is only text until the signature has been verified, so an unverified one must
      // not reach the lookup by name.
      if (!sig.trusted) continue;
      const auto length = static_cast<uint32_t>(sig.subject.size());
      if (zurin_is_subject_trusted(h, sig.subject.data(), length) != RESULT_OK) continue;
      uint32_t vendor = 0;  // which vendor, for the output
      // Both calls must succeed. If the id cannot be had, the next signature still gets its turn.
      if (zurin_get_trusted_vendor_id(h, sig.subject.data(), length, &vendor) != RESULT_OK) {
        continue;
      }
      s.trusted_vendor = vendor;
      break;
    }
  }

  const Options& o_;
  const Database& db_;
  inspect::ReadOptions read_options_;
};

// Every signature's state and trust; "-" for a file that is not a program.
std::string signature_cell(const Scanned& s) {
  if (!s.report.pe) return "-";
  return signatures_cell(s.report.signatures, s.trusted_vendor.has_value());
}

// Builds the row in stages. A file that could not be read has only its path and error. A hashed
// file has all the lookup fields, with null where nothing was found, even when its fault became
// the error. The format, machine and DLL fields are there only for a PE file.
Json file_json(const std::string& path, const Scanned& s, const Database& db) {
  Json out{{"file", path}};
  if (s.report.hashed) {
    out["md5"] = hex(s.report.md5.data(), s.report.md5.size());
    if (s.report.sha256) out["sha256"] = hex(s.report.sha256->data(), s.report.sha256->size());
  }
  if (!s.error.empty()) out["error"] = s.error;
  if (!s.report.hashed) return out;
  out["identified"] = s.method != Method::none;
  out["by"] = s.method == Method::none ? Json() : Json(method_name(s.method));
  out["app"] = s.method == Method::none ? Json() : db.app_json(s.app_id);
  if (s.report.pe) {
    out["format"] = pe_format_name(s.report);
    out["machine"] = hex32(s.report.machine);
    out["dll"] = s.report.dll;
  }
  if (!s.report.note.empty()) out["note"] = s.report.note;
  // A fault that made the file an error is said once, as the error.
  if (!s.report.fault.empty() && s.report.fault != s.error) out["fault"] = s.report.fault;
  // Null unless the file has version information and the profile could make inputs from it.
  out["version_info"] =
      s.report.version && s.inputs ? version_info_json(*s.report.version, *s.inputs) : Json();
  Json signatures = Json::array();
  for (const inspect::SignatureReport& sig : s.report.signatures) {
    signatures.push_back(signature_json(sig));
  }
  out["signatures"] = signatures;
  out["trusted_vendor"] =
      s.trusted_vendor ? named_json(*s.trusted_vendor, db.trusted_vendor_name(*s.trusted_vendor))
                       : Json();
  return out;
}

// A program as a component: its own words for its name, version, maker and
// purpose, the hashes of its bytes, and what zurin found out about it.
BomComponent component(const std::string& path, const Scanned& s, const Database& db) {
  BomComponent c;
  // A missing version resource reads as empty strings, which lets the fallbacks below treat it
  // like a missing value.
  const auto value = [&](const char* name) {
    return s.report.version ? s.report.version->value(name) : std::string();
  };
  c.name = value("ProductName");
  // A component needs some name, so the file's own name stands in when the program does not give
  // one.
  if (c.name.empty()) c.name = base_name(path);
  c.version = value("ProductVersion");
  if (c.version.empty()) c.version = value("FileVersion");
  c.supplier = value("CompanyName");
  c.description = value("FileDescription");
  c.md5 = hex(s.report.md5.data(), s.report.md5.size());
  if (s.report.sha1) c.sha1 = hex(s.report.sha1->data(), s.report.sha1->size());
  if (s.report.sha256) c.sha256 = hex(s.report.sha256->data(), s.report.sha256->size());
  c.occurrences.push_back(path);
  if (s.report.version && s.report.version->fixed) {
    c.properties.emplace_back("zurin:fixed-file-version", program_version(s.report));
  }
  if (s.method != Method::none) {
    c.properties.emplace_back("zurin:application-id", std::to_string(s.app_id));
    // The id above is kept even if the database has no row for it; only the names and what hangs
    // on them are left out.
    if (const std::optional<AppRow> app = db.app(s.app_id)) {
      c.properties.emplace_back("zurin:application", app->name);
      c.properties.emplace_back("zurin:category",
                                name_or_unknown(db.category_name(app->category), app->category));
      if (const std::optional<uint32_t> group = db.group_of(app->category)) {
        c.properties.emplace_back("zurin:group", name_or_unknown(db.group_name(*group), *group));
      }
      // An application with vendor id 0 gets no vendor property, where any other id without a name
      // is shown as unknown.
      if (app->vendor != 0) {
        c.properties.emplace_back("zurin:vendor",
                                  name_or_unknown(db.vendor_name(app->vendor), app->vendor));
      }
    }
    c.properties.emplace_back("zurin:identified-by", method_name(s.method));
  }
  c.properties.emplace_back("zurin:signature", signature_cell(s));
  // The signer is that of the first signature, trusted or not. The trusted vendor below may come
  // from a later one, so the two can name different parties.
  if (!s.report.signatures.empty() && !s.report.signatures.front().subject.empty()) {
    c.properties.emplace_back("zurin:signer", s.report.signatures.front().subject);
  }
  if (s.trusted_vendor) {
    c.properties.emplace_back(
        "zurin:trusted-vendor",
        name_or_unknown(db.trusted_vendor_name(*s.trusted_vendor), *s.trusted_vendor));
  }
  return c;
}

// Adds the program at `path` to `components`, or its path to the component
// of the same bytes. A BOM's strings are UTF-8: a path that is not keeps its
// bytes in a zurin:location-hex property.
void add_component(std::vector<BomComponent>& components,
                   std::map<std::string, std::size_t>& by_sha256, const std::string& path,
                   const Scanned& s, const Database& db) {
  BomComponent c = component(path, s, db);
  // The size is the index a new component will get. With files A, B and A again, the first two are
  // stored at 0 and 1; the third insertion fails and returns A's index 0. The key is copied here,
  // before c is moved from.
  const auto [at, fresh] = by_sha256.emplace(c.sha256, components.size());
  if (fresh) components.push_back(std::move(c));
  // Taken after push_back, which may move the elements and would leave an earlier reference
  // dangling.
  BomComponent& target = components[at->second];
  // A new component already carries its path from component().
  if (!fresh) target.occurrences.push_back(path);
  if (!produce::is_utf8(path)) {
    target.properties.emplace_back("zurin:location-hex",
                                   hex(reinterpret_cast<const uint8_t*>(path.data()), path.size()));
  }
}

int run(const Options& o) {
  // Comes first, so that a bad trust store ends the command before the database is opened and the
  // folders are walked.
  trust_store_checked(o.authenticode);
  const Database db(o.db);
  const Walk walk = walk_paths(o.paths, o.follow);
  int status = kExitOk;
  // Paths that could not be walked are reported but do not stop the scan of the others.
  for (const WalkProblem& p : walk.problems) {
    say_about(p.path, p.reason);
    status = kExitFile;
  }

  uint64_t total_bytes = 0;
  for (const WalkedFile& f : walk.files) total_bytes += f.size;
  // Sized in advance so that each job writes only to its own element; no lock is needed and
  // nothing moves while threads are running.
  std::vector<Scanned> results(walk.files.size());
  std::atomic<uint64_t> bytes_done{0};
  const Scanner scanner(o, db);
  const unsigned threads = o.threads ? o.threads : toolkit::useful_threads(256);
  std::optional<ProgressBar> progress;
  if (!walk.files.empty()) progress.emplace();
  const auto started = std::chrono::steady_clock::now();
  double next_draw = 0;
  toolkit::run_jobs(
      walk.files.size(), threads,
      [&](std::size_t n) {
        thread_local inspect::PeReader reader;  // its buffers serve every file of the thread
        results[n] = scanner.scan(walk.files[n].path, reader);
        // Adds the size found by the walk, also for files that were skipped or failed, so that the
        // sum can reach total_bytes.
        bytes_done += walk.files[n].size;
      },
      [&](std::size_t finished) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        // Ten redraws a second at most: the rate changes with every file.
        if (seconds < next_draw && finished < walk.files.size()) return;
        next_draw = seconds + 0.1;
        const uint64_t done = bytes_done.load();
        const std::string rate =
            seconds > 0
                ? size_text(static_cast<uint64_t>(static_cast<double>(done) / seconds)) + "/s"
                : "";
        // When every file is empty the total is 0, and the bar is drawn full instead of dividing
        // by it.
        progress->show(
            "scan " + std::to_string(finished) + "/" + std::to_string(walk.files.size()) +
                " files, " + size_text(done) + " of " + size_text(total_bytes) + ", " + rate,
            total_bytes ? static_cast<double>(done) / static_cast<double>(total_bytes) : 1.0);
      });
  // The bar is ended before any warning or result is printed.
  progress.reset();

  // --json wins over --format. The hashes were chosen from --format alone, so --json with
  // cyclonedx prints JSON rows that include SHA-256.
  const std::string format = o.json ? "json" : o.format;
  IdentityTable table(db, {"VERSION", "BY", "SIGNATURE"});
  Json rows = Json::array();
  std::vector<BomComponent> components;
  std::map<std::string, std::size_t> by_sha256;  // a component's index by its bytes' SHA-256
  for (std::size_t n = 0; n < results.size(); ++n) {
    const Scanned& s = results[n];
    const std::string& path = walk.files[n].path;
    if (s.skipped) continue;
    // Said as a warning only beside the table; the JSON rows carry the note themselves.
    if (s.error.empty() && !s.report.note.empty() && format == "table") {
      warn(printable(path) + ": " + s.report.note);
    }
    if (!s.error.empty()) {
      say_about(path, s.error);
      status = kExitFile;
    } else if (s.method == Method::none && status == kExitOk) {
      status = kExitNo;
    }
    // Placed before the error check below, so files with errors appear in the JSON output but not
    // in the table or the BOM.
    if (format == "json") rows.push_back(file_json(path, s, db));
    if (!s.error.empty()) continue;
    const std::string md5 = hex(s.report.md5.data(), s.report.md5.size());
    // Files that are not PE, such as those --all lets in, are no components, though they still
    // count for the exit status.
    if (format == "cyclonedx" && s.report.pe) add_component(components, by_sha256, path, s, db);
    if (s.method == Method::none) {
      table.unidentified({path, md5, shown_version(s.report), "-", signature_cell(s)});
    } else {
      table.identified(
          {path, md5, shown_version(s.report), method_name(s.method), signature_cell(s)}, s.app_id);
    }
  }
  if (format == "json") {
    print_json(rows);
  } else if (format == "csv") {
    table.print_csv();
  } else if (format == "cyclonedx") {
    print_json_document(cyclonedx_bom(components, o.paths));
  } else {
    table.print(o.wide ? 0 : terminal_columns());
  }
  return status;
}

}  // namespace

void add_scan(CommandSet& commands) {
  // Shared with the callback, because parsing fills the fields after this function has returned.
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add(
      "scan",
      "Name the programs under folders from their MD5, version information and signer; "
      "exit status 1 if any is unidentified",
      [o] { return run(*o); });
  add_database_argument(cmd, o->db);
  cmd.add_option("PATH", o->paths, "Files and folders to scan (folders recursively)")->required();
  cmd.add_option("-j,--jobs", o->threads, "Files read at once (default: the processors)")
      ->check(CLI::Range(1u, 1024u));
  cmd.add_flag("--follow", o->follow, "Follow symbolic links inside folders");
  cmd.add_flag("--all", o->all,
               "Also read files that do not start like an executable (identified by MD5 only)");
  add_profile_option(cmd, o->profile, "Which version information becomes the lookup's inputs");
  cmd.add_option("--format", o->format,
                 "table (default), json, cyclonedx (CycloneDX 1.5 JSON), or csv (the table, for "
                 "spreadsheets)")
      ->check(CLI::IsMember({"table", "json", "cyclonedx", "csv"}));
  add_trust_options(cmd, o->authenticode);
  add_json_flag(cmd, o->json);
  cmd.add_flag("--wide", o->wide,
               "Show whole paths in the table; at a terminal they are cut in the middle to fit");
  cmd.footer("Symbolic links inside folders are not followed unless --follow is given. " +
             exit_status_footer({{kExitOk, "every program identified"},
                                 {kExitNo, "some unidentified"},
                                 {kExitUsage, kExitUsageMeaning},
                                 {kExitFile,
                                  "a file could not be read (or not as the program it "
                                  "starts like)"}}));
}

}  // namespace zurin::cli
