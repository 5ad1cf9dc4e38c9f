// zurin dump DB [-o SOURCE]: the database back as a source that `zurin
// build` turns into the same file byte for byte, or every table as JSON.
// What a source cannot say (a name no source line keeps, records the loader
// skips or replaces) is reported as a warning, and so is any difference the
// rebuilt file would have.
#include <unistd.h>

#include <iostream>
#include <memory>

#include "commands.h"
#include "failure.h"
#include "checked_input.h"
#include "output.h"
#include "output_file.h"
#include "produce/signature_reader.h"
#include "produce/signature_writer.h"
#include "produce/source_parser.h"
#include "produce/source_writer.h"

namespace zurin::cli {
namespace {

struct Options {
  std::string db;
  std::string output;
  bool json = false;
};

Json named_rows(const std::vector<produce::NamedRow>& rows) {
  Json out = Json::array();
  for (const auto& r : rows) out.push_back({{"id", r.id}, {"name", r.name}});
  return out;
}

Json digest_rows(const std::vector<produce::DigestRow>& rows, const char* id_name,
                 bool id_first) {
  Json out = Json::array();
  for (const auto& r : rows) {
    const std::string digest = hex(r.digest.data(), r.digest.size());
    out.push_back(id_first ? Json{{id_name, r.id}, {"digest", digest}}
                           : Json{{"digest", digest}, {id_name, r.id}});
  }
  return out;
}

Json model_json(const produce::SignatureModel& m) {
  Json apps = Json::array();
  for (const auto& a : m.apps) {
    apps.push_back(
        {{"id", a.id}, {"name", a.name}, {"category", a.attribute1}, {"vendor", a.attribute2}});
  }
  Json membership = Json::array();
  for (const auto& g : m.membership) {
    membership.push_back({{"group", g.group_id}, {"categories", g.categories}});
  }
  Json keys = Json::array();
  for (const auto& k : m.version_keys) {
    keys.push_back({{"id", k.id}, {"key", hex(k.key.data(), k.key.size())}});
  }
  Json rules = Json::array();
  for (const auto& row : m.rules) {
    const sigdb::VersionRule& r = row.rule;
    rules.push_back({{"app", r.app_id},
                     {"key", r.key_id},
                     {"digest", r.digest_id},
                     {"string1", r.string1_id},
                     {"string2", r.string2_id},
                     {"string3", r.string3_id},
                     {"string4", r.string4_id}});
  }
  return Json{
      {"version", version_json(m.version)},
      {"trusted_vendor_version",
       m.trusted_vendor_version ? version_json(*m.trusted_vendor_version) : Json()},
      {"categories", named_rows(m.categories)},
      {"groups", named_rows(m.groups)},
      {"group_membership", membership},
      {"vendors", named_rows(m.vendors)},
      {"apps", apps},
      {"app_digests", digest_rows(m.app_digests, "app", false)},
      {"trusted_vendors", named_rows(m.trusted_vendors)},
      {"trusted_subjects", digest_rows(m.trusted_subjects, "vendor", false)},
      {"string1", named_rows(m.string1)},
      {"string2", named_rows(m.string2)},
      {"string3", named_rows(m.string3)},
      {"string4", named_rows(m.string4)},
      {"version_digests", digest_rows(m.version_digests, "id", true)},
      {"version_keys", keys},
      {"version_rules", rules},
  };
}

void warn(const std::string& text) {
  std::cout.flush();
  std::cerr << "zurin: warning: " << printable(text) << '\n';
}

// Tells what of the file the source does not carry, if anything.
void warn_about_fidelity(const Options& o, const std::vector<uint8_t>& file,
                         const produce::ReadSignature& read, const std::string& source) {
  for (const auto& f : read.findings) {
    warn(produce::format_finding(f, o.db, produce::OriginKind::file_offset));
  }
  for (const auto& f : produce::source_limits(read.model)) {
    warn(produce::format_finding(f, o.db, produce::OriginKind::file_offset));
  }
  const produce::Bytes rebuilt = produce::write_signature(produce::parse_source(source).model);
  if (rebuilt == file) return;
  std::size_t at = 0;
  while (at < rebuilt.size() && at < file.size() && rebuilt[at] == file[at]) ++at;
  warn(o.db + ": building this source gives another file (" + std::to_string(rebuilt.size()) +
       " bytes, not " + std::to_string(file.size()) + "; the first difference is at offset " +
       std::to_string(at) + ")");
}

int run(const Options& o) {
  refuse_output_over_inputs(o.output, {o.db});
  const std::vector<uint8_t> file = read_whole_file(o.db);
  const produce::ReadSignature read = produce::read_signature(file);
  if (!read.scan.ok()) fail_file(o.db, produce::describe_fault(read.scan));

  std::string out;
  if (o.json) {
    out = model_json(read.model).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
  } else {
    out = "# The source of " + o.db + ", written by zurin dump.\n" +
          produce::write_source(read.model);
    warn_about_fidelity(o, file, read, out);
  }
  if (o.output.empty()) {
    if (::isatty(STDOUT_FILENO) == 1) {
      // A name may hold control characters: on a terminal they are shown
      // escaped, line by line; redirected, the source is written as it is.
      std::size_t start = 0;
      for (std::size_t nl; (nl = out.find('\n', start)) != std::string::npos; start = nl + 1) {
        std::cout << printable(out.substr(start, nl - start)) << '\n';
      }
    } else {
      std::cout << out;
    }
  } else {
    write_output_file(o.output, {reinterpret_cast<const uint8_t*>(out.data()), out.size()},
                      {o.db});
  }
  return kExitOk;
}

}  // namespace

void add_dump(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add("dump", "Write a signature file back as its source, or as JSON",
                               [o] { return run(*o); });
  cmd.add_option("DB", o->db, "Signature file")->required();
  cmd.add_option("-o,--output", o->output, "Write the source here instead of to stdout");
  add_json_flag(cmd, o->json);
  cmd.footer(
      "zurin build of the source gives the same file byte for byte; what a source cannot "
      "carry is reported as a warning on stderr.");
}

}  // namespace zurin::cli
