/*
 * Turns what the PE reader found into the JSON and table cells that commands print, and sets up
 * the options that decide trust. read_program produces the report, and the other functions only
 * format parts of it. Missing facts show as null in JSON, and as "-" or an empty string in text.
 * The trust options are bound to the caller's AuthenticodeOptions, so the store check is of use
 * only after parsing has filled them.
 */
#include "program_facts.h"

#include "failure.h"
#include "inspect/pe_fault.h"

namespace zurin::cli {

ProgramRead read_program(const std::string& path, inspect::PeReader& reader,
                         const inspect::ReadOptions& options) {
  ProgramRead out;
  inspect::FileSource source;
  out.error = source.open(path);
  // When the file does not open, the report stays as default-constructed; callers must look at
  // `error` before they use it.
  if (!out.error.empty()) return out;
  try {
    out.report = reader.read(source, options);
  } catch (const inspect::ReadError& e) {
    // A read that fails midway ends in the same field as a failed open, so callers have one place
    // to test.
    out.error = e.what();
  }
  return out;
}

const char* pe_format_name(const inspect::FileReport& report) {
  return report.pe32_plus ? "PE32+" : "PE32";
}

Json version_info_json(const inspect::VersionInfo& info, const inspect::VersionInputs& inputs) {
  const inspect::StringTable* table = info.chosen();
  // A file without a chosen string table gets a null here, while the other keys are still written.
  Json out{{"table", table ? Json(table->key) : Json()},
           {"product", inputs.product},
           {"company", inputs.company},
           {"file_name", inputs.file_name},
           {"file_version", inputs.file_version},
           {"product_version", info.value("ProductVersion")},
           {"file_description", info.value("FileDescription")},
           {"legal_copyright", info.value("LegalCopyright")}};
  out["fixed_file_version"] =
      info.fixed
          ? Json(inspect::version_quad(info.fixed->file_version_ms, info.fixed->file_version_ls))
          : Json();
  return out;
}

Json signature_json(const inspect::SignatureReport& s) {
  Json out{{"state", inspect::signature_state_name(s.state)}};
  // An unsigned file gets only "state"; readers of the JSON must not count on the other keys.
  if (s.state == inspect::SignatureState::unsigned_file) return out;
  out["nested"] = s.nested;
  out["subject"] = s.subject;
  out["issuer"] = s.issuer;
  out["digest_algorithm"] = s.digest_algorithm;
  if (!s.reason.empty()) out["reason"] = s.reason;
  out["weak_digest"] = s.weak_digest;
  out["trust"] = inspect::trust_text(s);
  out["trusted"] = s.trusted;
  // "timestamp" is present as null when there is none, but "timestamp_verified" is then left out,
  // as there is nothing to verify.
  out["timestamp"] = s.timestamp.empty() ? Json() : Json(s.timestamp);
  if (!s.timestamp.empty()) out["timestamp_verified"] = s.timestamp_verified;
  return out;
}

// Reduces a program's signatures to the one whose state ranks highest, then adds the trust words.
// An empty list gives "-".
std::string signatures_cell(const std::vector<inspect::SignatureReport>& signatures, bool trusted) {
  if (signatures.empty()) return "-";
  const inspect::SignatureReport* worst = &signatures.front();
  for (const inspect::SignatureReport& s : signatures) {
    // The strict comparison keeps the earlier signature when two rank the same.
    if (inspect::signature_state_rank(s.state) > inspect::signature_state_rank(worst->state)) {
      worst = &s;
    }
  }
  std::string cell = signatures.size() == 1
                         ? inspect::signature_state_name(worst->state)
                         : std::to_string(signatures.size()) + " signatures, worst " +
                               inspect::signature_state_name(worst->state);
  // Trust words would mean nothing without a signature, so this return comes before `trusted` is
  // looked at.
  if (worst->state == inspect::SignatureState::unsigned_file) return cell;
  if (trusted) return cell + ", trusted";
  // Why the first signature is not trusted; with several, the table says
  // only that none is.
  if (signatures.size() == 1) return cell + ", " + inspect::trust_text(signatures.front());
  return cell + ", not trusted";
}

void add_trust_options(CLI::App& command, inspect::AuthenticodeOptions& options) {
  // CLI11 keeps references to these fields and writes them during parsing, so `options` must
  // outlive the parse.
  command.add_option("--ca-file", options.trust.ca_file,
                     "Trust only the roots of this PEM file (default: the system's CA bundle)");
  command.add_option("--ca-dir", options.trust.ca_dir,
                     "Trust only the roots of this folder, hashed as openssl rehash does");
  command.add_flag("--allow-sha1", options.allow_sha1,
                   "Let a signature with a SHA-1 file digest be trusted");
}

void trust_store_checked(const inspect::AuthenticodeOptions& options) {
  // An empty string means there is no problem with the store.
  if (const std::string problem = inspect::trust_store_problem(options.trust); !problem.empty()) {
    throw Failure(kExitFile, printable(problem));
  }
}

std::string shown_version(const inspect::FileReport& report) {
  if (!report.version) return "-";
  for (const char* name : {"ProductVersion", "FileVersion"}) {
    // An empty string counts as missing, so a blank ProductVersion falls through to FileVersion.
    if (const std::string v = report.version->value(name); !v.empty()) return v;
  }
  if (report.version->fixed) {
    return inspect::version_quad(report.version->fixed->file_version_ms,
                                 report.version->fixed->file_version_ls);
  }
  return "-";
}

std::string program_version(const inspect::FileReport& report) {
  if (!report.version) return "";
  // The order is the reverse of shown_version: the fixed number comes before the string. A program
  // with ProductVersion "2.1 beta" and a fixed version shows "2.1 beta" in a table but its fixed
  // number here.
  if (report.version->fixed) {
    return inspect::version_quad(report.version->fixed->file_version_ms,
                                 report.version->fixed->file_version_ls);
  }
  return report.version->value("FileVersion");
}

}  // namespace zurin::cli
