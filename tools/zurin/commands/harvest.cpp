// zurin harvest (--app ID FILE... | --manifest LIST | --from DIR --category ID)
//               [--into SOURCE]
//               [--exact-version] [--trust VENDOR-ID [--trust-nested]]
//               [--ca-file F | --ca-dir D] [--allow-sha1] [--profile pe-1] [-o OUT]
//
// The producer's end of a profile: from programs whose application is
// known, the source lines that make a database name them, by MD5 and by
// version information, read through the same reader and profile as zurin
// scan. With --into, the ids of texts, digests and keys that the source
// already has are reused and new ids are taken above the highest of each
// table, so the lines append without a clash. With --from, the programs'
// applications are not known beforehand: each CompanyName makes a vendor
// and each CompanyName and ProductName an application, found in the source
// by their names or added with new ids, so that a run on a grown tree adds
// only what is new.
#include <iostream>
#include <memory>
#include <sstream>
#include <tuple>

#include "checked_input.h"
#include "commands.h"
#include "diagnostics.h"
#include "failure.h"
#include "file_walk.h"
#include "ident/md5.h"
#include "inspect/profile.h"
#include "output.h"
#include "output_file.h"
#include "produce/model_growth.h"
#include "produce/source_parser.h"
#include "produce/source_text.h"
#include "produce/source_writer.h"
#include "program_facts.h"

namespace zurin::cli {
namespace {

struct Options {
  std::optional<uint32_t> app;
  std::vector<std::string> files;
  std::string manifest;
  std::string from;
  std::optional<uint32_t> category;
  std::string into;
  std::string output;
  bool exact_version = false;
  std::optional<uint32_t> trust;
  bool trust_nested = false;
  inspect::AuthenticodeOptions authenticode;
  const inspect::Profile* profile = &inspect::kDefaultProfile;
};

// kFromVersionInformation: the application its version information names.
constexpr uint32_t kFromVersionInformation = 0;

// One file to harvest. run() sets `named` by comparing the walked path with the root it came from,
// and add() uses it to decide how strictly to treat the file.
struct Program {
  uint32_t app_id;
  std::string path;
  bool named = true;  // named as it is, not found in a folder
};

// The version-information strings 1 to 4, in the order of a rule's fields.
constexpr uint16_t kStringRecords[] = {
    sigdb::RECORD_VERSIONINFO_STRING1, sigdb::RECORD_VERSIONINFO_STRING2,
    sigdb::RECORD_VERSIONINFO_STRING3, sigdb::RECORD_VERSIONINFO_STRING4};

// Reads programs and writes their lines: the ids and the de-duplication are
// the model's (produce/model_growth.h), the lines the source writer's.
class Harvest {
 public:
  explicit Harvest(const Options& o) : o_(o) {}

  void take_source(const produce::SignatureModel& m) { growth_ = produce::ModelGrowth(m); }

  // Reads one program and adds its lines; false when it could not be used.
  bool add(Program p) {
    if (p.app_id != kFromVersionInformation && !growth_.knows_app(p.app_id)) {
      return problem(p.path, o_.into + " has no app " + std::to_string(p.app_id));
    }
    // In a folder, files that do not start like a program are passed over,
    // as zurin scan passes them over.
    inspect::ReadOptions options;
    options.executables_only = !p.named;
    options.authenticode = o_.authenticode;
    const ProgramRead read = read_program(p.path, reader_, options);
    if (!read.error.empty()) return problem(p.path, read.error);
    const inspect::FileReport& report = read.report;
    if (!report.hashed) return true;
    if (!report.fault.empty()) return problem(p.path, report.fault);
    if (!report.pe) return problem(p.path, "not a PE file");
    if (p.app_id == kFromVersionInformation) {
      const std::optional<uint32_t> app = app_named_by(p.path, report);
      if (!app) return true;
      p.app_id = *app;
    }

    produce::DigestRow app_digest;
    std::copy(report.md5.begin(), report.md5.end(), app_digest.digest.begin());
    app_digest.id = p.app_id;
    const produce::ModelGrowth::Added added = growth_.app_digest(app_digest.digest, p.app_id);
    if (added.clash) {
      return problem(p.path, "its MD5 already names app " + std::to_string(*added.clash));
    }
    if (added.fresh) line(produce::source_line(sigdb::RECORD_APP_DIGESTS, app_digest));

    if (!report.version) {
      warn(p.path, "has no version resource: named by its MD5 only");
    } else {
      add_rule(p, o_.profile->inputs(*report.version));
    }
    if (o_.trust) add_trusted_subjects(p.path, report.signatures);
    return true;
  }

  const std::string& lines() const { return lines_; }
  bool failed() const { return failed_; }

 private:
  // The application of a program's CompanyName and ProductName, with its
  // vendor: their lines are written the first time either is met. Nothing,
  // with a warning, for a program whose version information names no
  // company or product, or names one that its field cannot hold.
  std::optional<uint32_t> app_named_by(const std::string& path, const inspect::FileReport& report) {
    const std::string company = report.version ? report.version->value("CompanyName") : "";
    const std::string product = report.version ? report.version->value("ProductName") : "";
    if (company.empty() || product.empty()) {
      warn(path, "its version information names no " +
                     std::string(company.empty() ? "CompanyName" : "ProductName") +
                     ": no application to name it by");
      return std::nullopt;
    }
    for (const auto& [type, text] :
         {std::pair{sigdb::RECORD_VENDORS, &company}, std::pair{sigdb::RECORD_APPS, &product}}) {
      const std::string why =
          produce::unwritable(*text, sigdb::kRecordKinds[sigdb::record_index(type)].text_size);
      if (!why.empty()) {
        warn(path, "'" + printable(*text) + "' " + why + ": no application to name it by");
        return std::nullopt;
      }
    }
    produce::NamedRow vendor;
    vendor.name = company;
    bool fresh = false;
    std::tie(vendor.id, fresh) = growth_.vendor_id(company);
    if (fresh) line(produce::source_line(sigdb::RECORD_VENDORS, vendor));
    produce::AppRow app;
    app.name = product;
    app.vendor = vendor.id;
    app.category = *o_.category;
    std::tie(app.id, fresh) = growth_.app_id(vendor.id, product);
    if (fresh) line(produce::source_line(app));
    return app.id;
  }

  void add_rule(const Program& p, const inspect::VersionInputs& in) {
    if (in.product.empty() && in.company.empty() && in.file_name.empty()) {
      warn(p.path, "its version information has no product, company or file name: no rule");
      return;
    }
    produce::KeyRow key;
    std::copy_n(in.key.begin(), std::min(in.key.size(), key.key.size()), key.key.begin());
    bool fresh = false;
    std::tie(key.id, fresh) = growth_.version_key_id(std::string(key.key.begin(), key.key.end()));
    if (fresh) line(produce::source_line(key));
    produce::DigestRow digest;
    ident::md5_digest(in.digest_source.data(), static_cast<uint32_t>(in.digest_source.size()),
                      digest.digest.data());
    std::tie(digest.id, fresh) = growth_.version_digest_id(digest.digest);
    if (fresh) line(produce::source_line(sigdb::RECORD_VERSIONINFO_DIGESTS, digest));

    produce::RuleRow rule;
    sigdb::VersionRule& r = rule.rule;
    r.app_id = p.app_id;
    r.key_id = key.id;
    r.digest_id = digest.id;
    r.string1_id = text_id(p, 0, in.product);
    r.string2_id = text_id(p, 1, in.company);
    r.string3_id = text_id(p, 2, in.file_name);
    r.string4_id = o_.exact_version ? text_id(p, 3, in.file_version) : 0;
    const produce::ModelGrowth::Added added = growth_.rule(r);
    if (added.clash) {
      problem(p.path, "its version information already names app " + std::to_string(*added.clash));
      return;
    }
    if (added.fresh) line(produce::source_line(rule));
  }

  // The id of string n+1's text, or 0 (any) when it is empty or too long for
  // its field; the digest source still pins it. A text that a bare field
  // would not keep (whitespace at an end, say) is written quoted.
  uint32_t text_id(const Program& p, int n, const std::string& text) {
    if (text.empty()) return 0;
    const uint16_t type = kStringRecords[n];
    const std::string why =
        produce::unwritable(text, sigdb::kRecordKinds[sigdb::record_index(type)].text_size);
    if (!why.empty()) {
      warn(p.path, "string" + std::to_string(n + 1) + " '" + printable(text) + "' " + why +
                       ": the rule takes any");
      return 0;
    }
    produce::NamedRow row;
    row.name = text;
    bool fresh = false;
    std::tie(row.id, fresh) = growth_.text_id(n, text);
    if (fresh) line(produce::source_line(type, row));
    return row.id;
  }

  // The primary signer (the first entry's outer signature), and with
  // --trust-nested every other, each only when it may be trusted: intact and
  // chained to a root of the trust store. A signature anyone can add to a
  // vendor's file must not make its signer trusted.
  void add_trusted_subjects(const std::string& path,
                            const std::vector<inspect::SignatureReport>& signatures) {
    for (std::size_t i = 0; i < signatures.size(); ++i) {
      const inspect::SignatureReport& s = signatures[i];
      if (i > 0 && !o_.trust_nested) break;
      if (s.state == inspect::SignatureState::unsigned_file) break;
      if (s.trusted) {
        add_subject(s.subject);
      } else if (i == 0) {
        warn(path,
             "its signer is not trusted (" + inspect::trust_text(s) + "): no trusted-subject line");
      }
    }
  }

  void add_subject(const std::string& subject) {
    zurin::Digest d{};
    ident::md5_digest(subject.data(), static_cast<uint32_t>(subject.size()), d.data());
    if (growth_.trusted_subject(d, *o_.trust)) {
      line(produce::trusted_subject_line(*o_.trust, subject));
    }
  }

  void line(const std::string& text) { lines_ += text + "\n"; }
  void warn(const std::string& path, const std::string& what) { say_about(path, what); }
  bool problem(const std::string& path, const std::string& what) {
    warn(path, what);
    failed_ = true;
    return false;
  }

  const Options& o_;
  inspect::PeReader reader_;
  produce::ModelGrowth growth_;
  bool failed_ = false;
  std::string lines_;
};

// "ID PATH" lines; '#' starts a comment.
std::vector<std::pair<uint32_t, std::string>> read_manifest(const std::string& path) {
  const std::vector<uint8_t> bytes = read_whole_file(path);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  std::vector<std::pair<uint32_t, std::string>> out;
  std::string text;
  for (uint32_t number = 1; std::getline(in, text); ++number) {
    // The cut is made at the first '#' anywhere in the line, so a path in a manifest cannot
    // contain one.
    if (const std::size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
    std::istringstream line(text);
    std::string id, rest;
    // Blank and comment-only lines end here, but the loop has counted them, so the line numbers in
    // messages stay right.
    if (!(line >> id)) continue;
    // The path is the whole rest of the line, so it may contain spaces: "12 dir/my app.exe" gives
    // 12 and "dir/my app.exe".
    std::getline(line >> std::ws, rest);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\r')) rest.pop_back();
    uint32_t value = 0;
    try {
      std::size_t used = 0;
      // Base 0 lets the prefix choose the base: "0x1F" is 31 and "010" is 8. `used` catches
      // trailing characters, as in "12x"; the throw below joins stoul's own exceptions in one
      // message.
      const unsigned long parsed = std::stoul(id, &used, 0);
      if (used != id.size() || parsed > UINT32_MAX) throw std::out_of_range(id);
      value = static_cast<uint32_t>(parsed);
    } catch (const std::exception&) {
      fail_file(path + ":" + std::to_string(number), "'" + printable(id) + "' is not an app id");
    }
    if (rest.empty()) fail_file(path + ":" + std::to_string(number), "no path after the app id");
    out.emplace_back(value, rest);
  }
  return out;
}

int run(const Options& o) {
  if (int{o.app.has_value()} + int{!o.manifest.empty()} + int{!o.from.empty()} != 1) {
    fail_usage("give one of --app ID FILE..., --manifest LIST or --from DIR");
  }
  if (!o.from.empty() && !o.category) fail_usage("--from needs --category ID");
  if (o.app && o.files.empty()) fail_usage("--app needs the files it names");
  if (!o.manifest.empty() && !o.files.empty()) fail_usage("--manifest takes no FILE arguments");
  if (o.trust) trust_store_checked(o.authenticode);

  if (!o.output.empty()) {
    std::vector<std::string> inputs = o.files;
    if (!o.manifest.empty()) inputs.push_back(o.manifest);
    if (!o.from.empty()) inputs.push_back(o.from);
    refuse_output_over_inputs(o.output, inputs);
  }
  Harvest harvest(o);
  std::string existing;
  if (!o.into.empty()) {
    const std::vector<uint8_t> bytes = read_whole_file(o.into);
    existing.assign(bytes.begin(), bytes.end());
    const produce::ParsedSource parsed = produce::parse_source(existing);
    if (!parsed.faults.empty()) {
      fail_file(o.into, "has faults (zurin build names them); nothing written");
    }
    harvest.take_source(parsed.model);
    if (o.category && !produce::ModelGrowth(parsed.model).knows_category(*o.category)) {
      fail_file(o.into, "has no category " + std::to_string(*o.category));
    }
  }

  std::vector<std::pair<uint32_t, std::string>> roots;
  if (o.app) {
    for (const std::string& f : o.files) roots.emplace_back(*o.app, f);
  } else if (!o.from.empty()) {
    roots.emplace_back(kFromVersionInformation, o.from);
  } else {
    roots = read_manifest(o.manifest);
  }
  bool walk_failed = false;
  for (const auto& [app, root] : roots) {
    const Walk walk = walk_paths({root}, false);
    for (const WalkProblem& p : walk.problems) {
      say_about(p.path, p.reason);
      walk_failed = true;
    }
    for (const WalkedFile& f : walk.files) harvest.add({app, f.path, f.path == root});
  }

  const std::string header = "# zurin harvest, profile " + std::string(o.profile->name) + "\n";
  const std::string& lines = harvest.lines();
  if (!o.into.empty()) {
    if (!lines.empty()) {
      std::string text = existing;
      if (!text.empty() && text.back() != '\n') text += '\n';
      text += "\n" + header + lines;
      // A source reached through a link is edited where it lies; the link stays.
      write_output_file(file_behind(o.into),
                        {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, {});
    }
  } else if (!o.output.empty()) {
    const std::string text = header + lines;
    write_output_file(o.output, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, {});
  } else {
    std::cout << header << lines;
  }
  return harvest.failed() || walk_failed ? kExitFile : kExitOk;
}

}  // namespace

void add_harvest(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add(
      "harvest", "Write the source lines that name known programs by MD5 and version information",
      [o] { return run(*o); });
  cmd.add_option("--app", o->app, "The application id of the FILE arguments");
  cmd.add_option("FILE", o->files, "Programs, or folders of programs, of that application");
  cmd.add_option("--manifest", o->manifest,
                 "A list of 'ID PATH' lines (files or folders); # starts a comment");
  cmd.add_option("--from", o->from,
                 "A folder of programs of any applications: one application for each "
                 "CompanyName and ProductName, with a vendor for each CompanyName");
  cmd.add_option("--category", o->category, "With --from, the category of new applications");
  CLI::Option* into =
      cmd.add_option("--into", o->into, "Append to this source, reusing its ids (default: print)");
  cmd.add_option("-o,--output", o->output, "Write the lines to this file instead of printing them")
      ->excludes(into);
  cmd.add_flag("--exact-version", o->exact_version,
               "Make each rule name the file version too (default: any version)");
  CLI::Option* trust =
      cmd.add_option("--trust", o->trust,
                     "Also write a trusted-subject line with this trusted vendor id for the "
                     "primary signer, when its signature is intact and its chain verifies");
  cmd.add_flag("--trust-nested", o->trust_nested,
               "With --trust, also for the other signers whose chains verify")
      ->needs(trust);
  add_trust_options(cmd, o->authenticode);
  add_profile_option(cmd, o->profile, "The profile of the inputs");
  cmd.footer(
      "Each program gets an app-digest line; its version information under the profile gives "
      "string, version-digest-md5 and version-key lines and one rule per distinct set, with "
      "the file version left open unless --exact-version. " +
      exit_status_footer({{kExitOk, kExitOkMeaning},
                          {kExitUsage, kExitUsageMeaning},
                          {kExitFile,
                           "a file could not be used (the other lines are still "
                           "written)"}}));
}

}  // namespace zurin::cli
