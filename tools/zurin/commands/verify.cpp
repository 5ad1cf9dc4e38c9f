// zurin verify DB...: first what the loader checks (the first fault it would
// meet, with its offset and record type), then what it does not: the rules
// of a well-formed database (produce/model_checks.h) and what the records
// hold that the tables cannot show (produce/signature_reader.h). Every
// finding is reported once, with where it is.
#include <iostream>
#include <memory>

#include "checked_input.h"
#include "commands.h"
#include "diagnostics.h"
#include "failure.h"
#include "output.h"
#include "produce/model_checks.h"
#include "produce/signature_reader.h"

namespace zurin::cli {
namespace {

struct Options {
  std::vector<std::string> dbs;
  bool json = false;
};

struct Verdict {
  int status = kExitOk;
  Json json;
};

Json finding_json(const produce::Finding& f) {
  Json j = {{"record_type", f.type == 0 ? Json() : Json(f.type)},
            {"table", f.type == 0 ? Json() : Json(sigdb::record_type_name(f.type))},
            {"entry", f.row.index == produce::kNoIndex ? Json() : Json(f.row.index)},
            {"offset", f.row.origin},
            {"reason", f.reason}};
  if (f.first) j["first_entry"] = f.first->index;
  return j;
}

Verdict verify_one(const std::string& path, bool json) {
  Verdict v;
  v.json = {{"file", path}};
  // The model holds everything the checks need: the file's bytes go once
  // it is read.
  produce::ReadSignature read;
  try {
    read = produce::read_signature(read_whole_file(path));
  } catch (const Failure& f) {
    if (!json) say(f.what());
    v.json["status"] = "unusable";
    v.json["reason"] = f.what();
    v.status = kExitFile;
    return v;
  }

  v.json["loads"] = read.scan.ok();
  if (!read.scan.ok()) {
    const std::string fault = produce::describe_fault(read.scan);
    if (!json) std::cout << path << ": the loader refuses it: " << fault << '\n';
    v.json["loader_fault"] = fault;
    v.json["status"] = "problems";
    v.status = kExitNo;
    return v;
  }

  std::vector<produce::Finding> findings = read.findings;
  for (produce::Finding& f : produce::check_model(read.model)) findings.push_back(std::move(f));
  Json problems = Json::array();
  for (const produce::Finding& f : findings) {
    if (json) {
      problems.push_back(finding_json(f));
    } else {
      std::cout << printable(produce::format_finding(f, path, produce::OriginKind::file_offset))
                << '\n';
    }
  }
  v.json["version"] = version_json(read.scan.version);
  v.json["records"] = read.scan.record_count;
  v.json["problems"] = problems;
  v.json["status"] = findings.empty() ? "ok" : "problems";
  if (!json) {
    if (findings.empty()) {
      std::cout << printable(path) << ": ok (version " << version_text(read.scan.version) << ", "
                << read.scan.record_count << " records)\n";
    } else {
      std::cout << printable(path) << ": " << findings.size()
                << (findings.size() == 1 ? " problem" : " problems") << '\n';
    }
  }
  v.status = findings.empty() ? kExitOk : kExitNo;
  return v;
}

int run(const Options& o) {
  int status = kExitOk;
  Json all = Json::array();
  for (const std::string& db : o.dbs) {
    Verdict v = verify_one(db, o.json);
    // A file that cannot be used outweighs one with problems.
    if (v.status == kExitFile || (v.status == kExitNo && status == kExitOk)) status = v.status;
    all.push_back(std::move(v.json));
  }
  if (o.json) print_json(all);
  return status;
}

}  // namespace

void add_verify(CommandSet& commands) {
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add(
      "verify", "Check signature files: what the loader checks, then the rules it does not",
      [o] { return run(*o); });
  cmd.add_option("DB", o->dbs, "Signature files")->required();
  add_json_flag(cmd, o->json);
  cmd.footer(
      exit_status_footer({{kExitOk, "when every file is sound"},
                          {kExitNo,
                           "when any has problems (the loader would refuse it, or it breaks a "
                           "rule: digest table out of order, duplicated ids or digests, names "
                           "without a terminator, references to ids that do not exist, group "
                           "entries beyond the group count...)"},
                          {kExitUsage, kExitUsageMeaning},
                          {kExitFile, "when a file cannot be read"}}));
}

}  // namespace zurin::cli
