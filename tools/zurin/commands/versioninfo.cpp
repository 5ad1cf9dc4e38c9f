// zurin versioninfo DB --product S --company S --file-name S --file-version S
//                      (--digest-source S | --digest-source-file F) [--key-hex H]
//                      [--explain]
// zurin versioninfo DB --file PROGRAM [--profile pe-1] [--explain]
//
// The four strings are the header's string1 (product), string2 (company),
// string3 (file name) and string4 (file version). --explain prints what the
// library's own identification code decided, as its traced form reports it.
#include <iostream>
#include <memory>

#include "checked_input.h"
#include "commands.h"
#include "database.h"
#include "failure.h"
#include "hex.h"
#include "ident/versioninfo_trace.h"
#include "inspect/profile.h"
#include "output.h"
#include "program_facts.h"

namespace zurin::cli {
namespace {

// Filled by the parser through add_versioninfo. With --file, run works on a copy in which
// inputs_from_program has replaced the six inputs.
struct Options {
  std::string db;
  std::string product, company, file_name, file_version;
  std::string digest_source;
  std::string digest_source_file;
  std::string key_hex;
  std::string program;  // --file: all six inputs from this program
  // Starts at the default profile, so inputs_from_program can dereference it when no --profile was
  // given.
  const inspect::Profile* profile = &inspect::kDefaultProfile;
  bool explain = false;
  bool json = false;
};

// The events of one call, as the identification code reports them.
class Recorder : public ident::VersioninfoTrace {
 public:
  // These flags tell a lookup that was never reported from one that matched nothing; the optional
  // ids are empty in both cases.
  bool key_seen = false, strings_seen = false;
  std::string md5;
  std::optional<uint32_t> digest_id, key_id;
  ident::StringMatches strings;
  std::vector<uint32_t> candidates;
  std::vector<ident::RuleTest> tests;
  std::optional<int> fallback;
  std::optional<ident::RuleChoice> choice;

  // A null entry means no match and leaves digest_id empty. The digest and the id are copied, so
  // the recorder does not hold on to either pointer.
  void digest_looked_up(const uint8_t* digest, const sigdb::IdDigestEntry* m) override {
    md5 = hex(digest, 16);
    if (m) digest_id = m->id;
  }
  void key_looked_up(const sigdb::KeyEntry* m) override {
    key_seen = true;
    if (m) key_id = m->id;
  }
  void strings_looked_up(const ident::StringMatches& s) override {
    strings_seen = true;
    strings = s;
  }
  void candidate(uint32_t k) override { candidates.push_back(k); }
  void tested(const ident::RuleTest& t) override { tests.push_back(t); }
  // The result is kept as well as the fact, because explain words the two outcomes differently:
  // RESULT_OK here means that the company alone decided the answer.
  void no_survivor(int result) override { fallback = result; }
  void chosen(const ident::RuleChoice& c) override { choice = c; }
};

// One row of explain's table of strings. It owns nothing: text points into the Options and match
// into the Recorder, so a row must not outlive them. Since match points to an optional, reading
// the id takes two dereferences.
struct StringField {
  const char* label;
  const char* json_key;
  const std::string* text;
  const std::optional<uint32_t>* match;
};

// Names the string that ruled a rule out. A survivor has none and gives an empty text, so explain
// asks only for rejected rules. Leaving out a default lets a compiler that checks enum switches
// point at a verdict added later.
const char* verdict_field(ident::RuleVerdict v) {
  switch (v) {
    case ident::RuleVerdict::product: return "product";
    case ident::RuleVerdict::company: return "company";
    case ident::RuleVerdict::file_name: return "file name";
    case ident::RuleVerdict::file_version: return "file version";
    case ident::RuleVerdict::survives: break;
  }
  return "";
}

std::string id_list(const std::vector<uint32_t>& ids) {
  if (ids.empty()) return "none";
  std::string out;
  // The separator goes in front of each id but the first, so 3 and 7 give "3, 7" with nothing
  // trailing.
  for (uint32_t id : ids) out += (out.empty() ? "" : ", ") + std::to_string(id);
  return out;
}

std::string rule_text(const sigdb::VersionRule& r) {
  // Ids are printed rather than names, so that the line can be compared with the ids shown for the
  // four strings.
  return "app " + std::to_string(r.app_id) + "; product " + std::to_string(r.string1_id) +
         ", company " + std::to_string(r.string2_id) + ", file name " +
         std::to_string(r.string3_id) + ", file version " + std::to_string(r.string4_id);
}

// The final choice in words.
std::string choice_text(const ident::RuleChoice& c) {
  // Built ahead of the switch because each case uses it, as does the return for a reason the
  // switch does not know.
  const std::string rule = "rule " + std::to_string(c.chosen_rule);
  switch (c.reason) {
    case ident::ChoiceReason::only_survivor: return "the one survivor, " + rule;
    case ident::ChoiceReason::last_survivor:
      return "the last survivor, " + rule + " (its string ids sum to " +
             std::to_string(c.last_sum) + ", not low enough to keep the first survivor's answer)";
    // The sum belongs to the last survivor here too, although the rule named as chosen is the
    // first one.
    case ident::ChoiceReason::first_survivor_kept:
      return "the first survivor, " + rule + " (the last survivor's string ids sum to " +
             std::to_string(c.last_sum) + ", low enough to keep the first survivor's answer)";
  }
  return rule;
}

// These words are values in the JSON output, so a change to one is a change of format for whoever
// reads it; the prose in choice_text is printed only as text.
const char* reason_word(ident::ChoiceReason r) {
  switch (r) {
    case ident::ChoiceReason::only_survivor: return "only_survivor";
    case ident::ChoiceReason::last_survivor: return "last_survivor";
    case ident::ChoiceReason::first_survivor_kept: return "first_survivor_kept";
  }
  return "";
}

// Prints the explanation, and adds it to `json`.
void explain(const Recorder& t, const Options& o, const std::string& key_text, const Database& db,
             Json& json) {
  // The trace holds only rule indexes, which are resolved in these tables. They mean something
  // only if db is the database the identification ran on.
  const sigdb::LoadedDatabase& tables = db.tables();
  // Ties each typed string to the id it matched. The label is for the text output and the second
  // name is the JSON key, which has an underscore where the label has a space.
  const StringField fields[] = {
      {"product", "product", &o.product, &t.strings.product},
      {"company", "company", &o.company, &t.strings.company},
      {"file name", "file_name", &o.file_name, &t.strings.file_name},
      {"file version", "file_version", &o.file_version, &t.strings.file_version},
  };
  // The text lines and the JSON object are built side by side from the same events. Something
  // added to one usually needs its counterpart in the other.
  std::vector<std::pair<std::string, std::string>> lines;
  Json ex = Json::object();
  const auto matched = [](const std::optional<uint32_t>& id, const char* what) {
    return id ? std::string(what) + " id " + std::to_string(*id) : "no entry of the table";
  };
  lines.push_back(
      {"digest source", "MD5 " + t.md5 + ": " + matched(t.digest_id, "version digest")});
  ex["digest_md5"] = t.md5;
  ex["version_digest_id"] = t.digest_id ? Json(*t.digest_id) : Json();
  // With no key lookup reported, both the line and the JSON member are left out. A member that is
  // present but null means that the lookup took place and found nothing.
  if (t.key_seen) {
    lines.push_back({"key", key_text + ": " + matched(t.key_id, "version key")});
    ex["version_key_id"] = t.key_id ? Json(*t.key_id) : Json();
  }
  if (t.strings_seen) {
    for (const StringField& f : fields) {
      // An unmatched string takes part in the rule tests as id 0, which is why the text says so
      // and does not stop at "no match".
      lines.push_back({f.label, "\"" + *f.text + "\": " +
                                    (*f.match ? "id " + std::to_string(**f.match)
                                              : std::string("no match, stands as id 0"))});
      ex["strings"][f.json_key] = *f.match ? Json(**f.match) : Json();
    }
    lines.push_back({"candidates",
                     id_list(t.candidates) + " (rules that carry the matched digest and key ids)"});
    ex["candidates"] = t.candidates;
  }
  Json tested = Json::array();
  std::vector<uint32_t> survivors;
  for (const ident::RuleTest& test : t.tests) {
    // The rule is fetched for rejected ones too, since both wordings end with its full list of
    // ids.
    const sigdb::VersionRule& r = tables.version_rules[test.rule_index];
    const bool survives = test.verdict == ident::RuleVerdict::survives;
    std::string why;
    if (survives) {
      survivors.push_back(test.rule_index);
      why = "survives (" + rule_text(r) + ")";
    } else {
      // A rule that wants company id 12 when the company string matched nothing reads "rejected:
      // wants company id 12, matched 0", followed by the rule's own ids.
      why = "rejected: wants " + std::string(verdict_field(test.verdict)) + " id " +
            std::to_string(test.wanted_id) + ", matched " + std::to_string(test.matched_id) + " (" +
            rule_text(r) + ")";
    }
    lines.push_back({"rule " + std::to_string(test.rule_index), why});
    tested.push_back({{"rule", test.rule_index},
                      {"app_id", r.app_id},
                      {"rejected_by", survives ? Json() : Json(verdict_field(test.verdict))}});
  }
  // Without this condition an identification that ended before the string lookup would show
  // "survivors: none", as if rules had been tried and had failed.
  if (t.strings_seen) {
    lines.push_back({"survivors", id_list(survivors)});
    ex["tested"] = tested;
    ex["survivors"] = survivors;
  }
  // A recorded choice takes precedence over a fallback result. If neither was reported, the JSON
  // has no "choice" member at all, whereas null stands for rules tried without a survivor.
  if (t.choice) {
    const ident::RuleChoice& c = *t.choice;
    lines.push_back({"choice", choice_text(c) + ": app " + std::to_string(c.app_id)});
    ex["choice"] = {{"first_rule", c.first_rule}, {"last_rule", c.last_rule},
                    {"last_sum", c.last_sum},     {"reason", reason_word(c.reason)},
                    {"rule", c.chosen_rule},      {"app_id", c.app_id}};
  } else if (t.fallback) {
    lines.push_back({"choice", *t.fallback == RESULT_OK
                                   ? "no survivor; the company matched, so the answer is app 0"
                                   : "no survivor, and the company matched nothing"});
    ex["choice"] = nullptr;
  }
  if (!o.json) print_fields(lines);
  json["explanation"] = ex;
}

// The options with the six inputs of `o.program` under the profile, read as
// zurin scan reads it.
Options inputs_from_program(Options o) {
  inspect::PeReader reader;
  const ProgramRead read = read_program(o.program, reader, {});
  // The checks run from the general to the particular: unreadable, faulty, not a PE file, no
  // version resource. The last one must stay ahead of the dereference of report.version below.
  if (!read.error.empty()) fail_file(o.program, read.error);
  const inspect::FileReport& report = read.report;
  if (!report.fault.empty()) fail_file(o.program, report.fault);
  if (!report.pe) fail_file(o.program, "not a PE file");
  if (!report.version) fail_file(o.program, "has no version resource");
  const inspect::VersionInputs in = o.profile->inputs(*report.version);
  o.product = in.product, o.company = in.company, o.file_name = in.file_name;
  o.file_version = in.file_version, o.digest_source = in.digest_source;
  // The key is turned into hex because run takes its key from key_hex only. A program's key thus
  // passes the same parsing and length check as a typed one, and explain can print it.
  o.key_hex = hex(reinterpret_cast<const uint8_t*>(in.key.data()), in.key.size());
  return o;
}

int run(const Options& given) {
  const Options o = given.program.empty() ? given : inputs_from_program(given);
  // An empty optional means malformed text, while an empty vector means that no key was given;
  // only the first is an error.
  std::optional<std::vector<uint8_t>> key = parse_hex(o.key_hex);
  if (!key) {
    fail_usage("--key-hex '" + printable(o.key_hex) + "' is not an even number of hex digits");
  }
  // Forty hex digits make 20 bytes and pass; 42 make 21 and are refused.
  if (key->size() > sigdb::kKeySize) {
    fail_usage("--key-hex holds " + std::to_string(key->size()) + " bytes; a stored key has 20");
  }
  std::string source = o.digest_source;
  if (!o.digest_source_file.empty()) {
    const std::vector<uint8_t> bytes = read_whole_file(o.digest_source_file);
    // The length is handed on as a uint32_t. A file of 4294967296 bytes would otherwise be cast to
    // length 0 and be looked up as empty.
    if (bytes.size() > UINT32_MAX) fail_file(o.digest_source_file, "4 GiB or larger");
    source.assign(bytes.begin(), bytes.end());
  }
  // Opened only after the key and the digest source have been checked, so a mistake in those is
  // reported before any fault of the database.
  const Database db(o.db);

  Recorder trace;
  uint32_t app_id = 0;
  // An empty vector's data() may or may not be null, so the absent key is made an explicit null
  // pointer with length 0.
  const void* key_bytes = key->empty() ? nullptr : key->data();
  const auto digest_len = static_cast<uint32_t>(source.size());
  const auto key_len = static_cast<uint32_t>(key->size());
  // Both calls get the same inputs, and the traced one also gets the recorder. The four strings
  // are passed as C strings and end at their first NUL, while the digest source and the key carry
  // lengths and may contain NULs.
  const int r =
      o.explain
          ? ident::identify_traced(db.handle(), o.product.c_str(), o.company.c_str(),
                                   o.file_name.c_str(), o.file_version.c_str(), source.data(),
                                   digest_len, key_bytes, key_len, &app_id, trace)
          : zurin_get_appid_from_versioninfo(
                db.handle(), o.product.c_str(), o.company.c_str(), o.file_name.c_str(),
                o.file_version.c_str(), source.data(), digest_len, key_bytes, key_len, &app_id);
  // RESULT_NOT_FOUND is a normal answer that leads to kExitNo; other errors end the command with
  // kExitFile.
  if (r != RESULT_OK && r != RESULT_NOT_FOUND) {
    throw Failure(kExitFile, std::string("identification failed: ") + zurin_result_description(r));
  }
  // RESULT_OK with app 0 is possible, namely when only the company matched. It names no
  // application, so it counts as not identified.
  const bool identified = r == RESULT_OK && app_id != 0;
  Json json{{"identified", identified}, {"app", identified ? db.app_json(app_id) : Json()}};
  if (o.explain) {
    // The key is described in words when there is none, since an empty hex text would leave the
    // line blank. This call also adds "explanation" to json, so it has to come before print_json.
    explain(trace, o, key->empty() ? "(none: the first key entry)" : o.key_hex, db, json);
    if (!o.json) std::cout << '\n';
  }
  if (o.json) {
    print_json(json);
  } else {
    std::cout << (identified ? db.app_text(app_id) : "not identified") << '\n';
  }
  return identified ? kExitOk : kExitNo;
}

}  // namespace

void add_versioninfo(CommandSet& commands) {
  // Shared with the run lambda, because the parser writes into these fields after this function
  // has returned.
  auto o = std::make_shared<Options>();
  CLI::App& cmd = commands.add(
      "versioninfo",
      "Name an application from its version information; exit status 1 if none matches",
      [o] { return run(*o); });
  add_database_argument(cmd, o->db);
  cmd.add_option("--product", o->product, "Product name (string 1; default empty)");
  cmd.add_option("--company", o->company, "Company name (string 2; default empty)");
  cmd.add_option("--file-name", o->file_name, "Original file name (string 3; default empty)");
  cmd.add_option("--file-version", o->file_version, "File version (string 4; default empty)");
  CLI::Option* text = cmd.add_option("--digest-source", o->digest_source,
                                     "The bytes whose MD5 is looked up in the version digests");
  CLI::Option* file = cmd.add_option("--digest-source-file", o->digest_source_file,
                                     "A file whose bytes are the digest source");
  // Either source would fill the same input, and run would let the file win silently, so giving
  // both is a usage error.
  text->excludes(file);
  add_profile_option(cmd, o->profile, "With --file: the profile of the inputs");
  cmd.add_option("--key-hex", o->key_hex,
                 "Key bytes as hex, at most 20 bytes (default none: the first key matches)");
  cmd.add_flag("--explain", o->explain,
               "Print the matched ids, the candidate rules, why each was rejected, the "
               "survivors and the choice");
  CLI::Option* program = cmd.add_option(
      "--file", o->program,
      "A Windows program whose version information gives all six inputs (as zurin scan reads it)");
  // inputs_from_program overwrites what these options set. They are seven for six inputs, because
  // the digest source can be given in two ways.
  for (const char* other : {"--product", "--company", "--file-name", "--file-version",
                            "--digest-source", "--digest-source-file", "--key-hex"}) {
    program->excludes(other);
  }
  add_json_flag(cmd, o->json);
  // Marking one of the three as required would demand that very one, so the rule "at least one" is
  // checked here, once parsing has counted the options. The captured pointers refer to options
  // that the command owns.
  cmd.callback([text, file, program] {
    if (text->count() == 0 && file->count() == 0 && program->count() == 0) {
      throw CLI::RequiredError("--digest-source, --digest-source-file or --file");
    }
  });
}

}  // namespace zurin::cli
