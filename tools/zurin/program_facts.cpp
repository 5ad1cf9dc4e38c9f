/*
 * Reads a program into a report and turns parts of that report into JSON and a version string. An
 * unreadable file comes back as text in `error`, so a caller looks there before it uses the
 * report.
 */
#include "program_facts.h"

#include "inspect/pe_fault.h"

namespace zurin::cli {

ProgramRead read_program(const std::string& path, inspect::PeReader& reader,
                         const inspect::ReadOptions& options) {
  ProgramRead out;
  inspect::FileSource source;
  out.error = source.open(path);
  // The report is still as default-constructed here, since nothing was read.
  if (!out.error.empty()) return out;
  try {
    out.report = reader.read(source, options);
  } catch (const inspect::ReadError& e) {
    out.error = e.what();
  }
  return out;
}

const char* pe_format_name(const inspect::FileReport& report) {
  return report.pe32_plus ? "PE32+" : "PE32";
}

Json version_info_json(const inspect::VersionInfo& info, const inspect::VersionInputs& inputs) {
  const inspect::StringTable* table = info.chosen();
  // With no chosen table the key is an empty Json, so "table" is present either way.
  Json out{{"table", table ? Json(table->key) : Json()},
           {"product", inputs.product},
           {"company", inputs.company},
           {"file_name", inputs.file_name},
           {"file_version", inputs.file_version}};
  out["fixed_file_version"] =
      info.fixed ? Json(inspect::version_quad(info.fixed->file_version_ms, info.fixed->file_version_ls))
                 : Json();
  return out;
}

Json signature_json(const inspect::SignatureReport& s) {
  Json out{{"state", inspect::signature_state_name(s.state)}};
  // An unsigned file gets "state" alone; the other keys would have nothing to describe.
  if (s.state == inspect::SignatureState::unsigned_file) return out;
  out["nested"] = s.nested;
  out["subject"] = s.subject;
  out["issuer"] = s.issuer;
  out["digest_algorithm"] = s.digest_algorithm;
  if (!s.reason.empty()) out["reason"] = s.reason;
  // Left out when the chain was not checked, so that a false value always means checked and not
  // trusted.
  if (s.chain_checked) out["chain_trusted"] = s.chain_trusted;
  return out;
}

std::string program_version(const inspect::FileReport& report) {
  if (!report.version) return "";
  if (report.version->fixed) {
    return inspect::version_quad(report.version->fixed->file_version_ms,
                                 report.version->fixed->file_version_ls);
  }
  return report.version->value("FileVersion");
}

}  // namespace zurin::cli
