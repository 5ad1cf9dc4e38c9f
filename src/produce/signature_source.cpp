/*
 * Compiles a text source, one directive a line, into the bytes of a signature file. Fields splits
 * a line, parse_line() picks the entry layout from the first word, and the entry's bytes are
 * appended to the payload of its record type in Tables. Any LineError on the way ends the build
 * with the source name and line number in front. Once all lines are read, the application digests
 * are sorted and added, and the writer gets the payloads by ascending record type, whatever order
 * the source used.
 */
#include "produce/signature_source.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>

#include "common/byte_order.h"
#include "produce/file_writer.h"
#include "ident/md5.h"
#include "sigdb/format.h"

namespace zurin::produce {
namespace {

using namespace zurin::sigdb;

// Carries the reason without a place. Being a type of its own, it lets build_signature_file() add
// the line number to these errors and let others through unchanged.
class LineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One line split into whitespace-separated fields, with the rest of the line
// available for a trailing name.
class Fields {
 public:
  explicit Fields(std::string line) : line_(std::move(line)) {}

  // Moves past white space first, so trailing blanks or a carriage return count as the end of the
  // line.
  bool done() {
    skip_space();
    return pos_ >= line_.size();
  }

  std::string word() {
    skip_space();
    if (pos_ >= line_.size()) throw LineError("a field is missing");
    std::size_t start = pos_;
    while (pos_ < line_.size() && !std::isspace(static_cast<unsigned char>(line_[pos_]))) ++pos_;
    return line_.substr(start, pos_ - start);
  }

  uint32_t number() { return parse_number(word()); }

  // Takes all that is left, so it has to be the last field read. Blanks inside the text stay and
  // those at both ends go.
  std::string rest(std::size_t max_length) {
    skip_space();
    std::string s = line_.substr(pos_);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    pos_ = line_.size();
    if (s.empty()) throw LineError("a name or text is missing");
    // named(), long_named() and the app directive copy into fixed fields without a check of their
    // own and depend on this limit.
    if (s.size() > max_length) {
      throw LineError("'" + s + "' is longer than " + std::to_string(max_length) + " bytes");
    }
    return s;
  }

  static uint32_t parse_number(const std::string& w) {
    std::size_t used = 0;
    unsigned long long v = 0;
    try {
      // Base 0 lets the prefix choose: "16" and "0x10" are both 16, "010" is 8, and "08" fails
      // because only its "0" is read.
      v = std::stoull(w, &used, 0);
    } catch (const std::exception&) {
      used = 0;
    }
    // The minus sign needs its own test because stoull accepts "-1" and wraps it to a large value.
    // The empty test is needed because there the 0 characters used would equal the size.
    if (used != w.size() || w.empty() || w[0] == '-' || v > 0xFFFFFFFFull) {
      throw LineError("'" + w + "' is not a 32-bit number");
    }
    return static_cast<uint32_t>(v);
  }

 private:
  void skip_space() {
    while (pos_ < line_.size() && std::isspace(static_cast<unsigned char>(line_[pos_]))) ++pos_;
  }
  std::string line_;
  std::size_t pos_ = 0;
};

// "1.2" becomes 0x00010002. "1.2.3" is refused, since "2.3" is not a number as a whole, and so is
// "1.", whose minor part is empty.
uint32_t version_word(const std::string& text) {
  const std::size_t dot = text.find('.');
  if (dot == std::string::npos) throw LineError("a version is major.minor");
  const uint32_t major = Fields::parse_number(text.substr(0, dot));
  const uint32_t minor = Fields::parse_number(text.substr(dot + 1));
  if (major > 0xFFFF || minor > 0xFFFF) throw LineError("version parts are 0 to 65535");
  return major << 16 | minor;
}

// The size is an upper limit only; a caller that needs an exact length checks the result itself.
Bytes parse_hex(const std::string& hex, std::size_t max_bytes) {
  if (hex.size() % 2 != 0 || hex.size() / 2 > max_bytes) {
    throw LineError("'" + hex + "' is not hex of at most " + std::to_string(max_bytes) + " bytes");
  }
  Bytes out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const std::string pair = hex.substr(i, 2);
    // Both digits are checked first because stoul alone would accept a pair such as "+1".
    if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
        !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
      throw LineError("'" + hex + "' is not hex");
    }
    out.push_back(static_cast<uint8_t>(std::stoul(pair, nullptr, 16)));
  }
  return out;
}

// Subjects and digest sources are stored as the MD5 of their bytes; they
// have no field of their own, so any length is taken.
constexpr std::size_t kAnyLength = 0xFFFFFF;

void md5_into(uint8_t (&digest)[kDigestSize], const std::string& text) {
  // Callers read the text with rest(kAnyLength), so its size fits the 32-bit length.
  ident::md5_digest(text.data(), static_cast<uint32_t>(text.size()), digest);
}

// Accumulates the payload of each record type, in the order the lines give.
struct Tables {
  // Ordered by record type, which becomes the order of the records in the file. A type that no
  // line mentions has no key here and gets no record.
  std::map<uint16_t, Bytes> payloads;
  // Kept apart from the payloads because they must be sorted before they are turned into bytes.
  std::vector<DigestEntry> app_digests;
  std::optional<uint32_t> version;
  std::optional<uint32_t> trusted_vendor_version;

  // Takes the entry's bytes as they lie in memory, so the struct's layout is the file's layout.
  // Entries are value-initialised by their makers, which leaves the unused part of a name field
  // zero.
  template <typename Entry>
  void add(uint16_t type, const Entry& e) {
    Bytes& p = payloads[type];
    const auto* b = reinterpret_cast<const uint8_t*>(&e);
    p.insert(p.end(), b, b + sizeof e);
  }
};

// The name must fit the field; the caller's limit of one byte less leaves room for the terminating
// NUL.
NamedEntry named(uint32_t id, const std::string& name) {
  NamedEntry e{};
  e.id = id;
  std::memcpy(e.name, name.data(), name.size());
  return e;
}

LongNameEntry long_named(uint32_t id, const std::string& text) {
  LongNameEntry e{};
  e.id = id;
  std::memcpy(e.text, text.data(), text.size());
  return e;
}

// Reads the application id, then name=id pairs in any order, as in "rule 7 key=1 digest=2
// string1=5". A string that is not named keeps its initial value, and a field given twice keeps
// the last id.
void parse_rule(Fields& f, Tables& t) {
  VersionRule r{};
  r.app_id = f.number();
  // Flags rather than a test of the ids, so that an explicit key=0 counts as given.
  bool have_key = false, have_digest = false;
  while (!f.done()) {
    const std::string w = f.word();
    const std::size_t eq = w.find('=');
    if (eq == std::string::npos) throw LineError("rule fields are name=id, not '" + w + "'");
    const std::string name = w.substr(0, eq);
    const uint32_t id = Fields::parse_number(w.substr(eq + 1));
    if (name == "key") {
      r.key_id = id, have_key = true;
    } else if (name == "digest") {
      r.digest_id = id, have_digest = true;
    } else if (name == "string1") {
      r.string1_id = id;
    } else if (name == "string2") {
      r.string2_id = id;
    } else if (name == "string3") {
      r.string3_id = id;
    } else if (name == "string4") {
      r.string4_id = id;
    } else {
      throw LineError("unknown rule field '" + name + "'");
    }
  }
  if (!have_key || !have_digest) throw LineError("a rule needs key= and digest=");
  t.add(RECORD_VERSIONINFO_RULES, r);
}

void parse_line(const std::string& directive, Fields& f, Tables& t) {
  constexpr std::size_t kName = kNameSize - 1, kLong = kLongNameSize - 1;
  if (directive == "version") {
    t.version = version_word(f.word());
  } else if (directive == "trusted-vendor-version") {
    t.trusted_vendor_version = version_word(f.word());
  } else if (directive == "category" || directive == "group" || directive == "vendor" ||
             directive == "trusted-vendor" || directive == "string4") {
    // Holds the same words as the condition above, so at() finds each of them; a new directive of
    // this shape has to go into both.
    static const std::map<std::string, uint16_t> types = {
        {"category", RECORD_CATEGORIES}, {"group", RECORD_GROUPS},
        {"vendor", RECORD_VENDORS},      {"trusted-vendor", RECORD_TRUSTED_VENDORS},
        {"string4", RECORD_VERSIONINFO_STRING4}};
    // Read in a statement of its own: as two arguments of one call, the id and the name could be
    // read in either order.
    const uint32_t id = f.number();
    t.add(types.at(directive), named(id, f.rest(kName)));
  } else if (directive == "string1" || directive == "string2" || directive == "string3") {
    static const std::map<std::string, uint16_t> types = {
        {"string1", RECORD_VERSIONINFO_STRING1},
        {"string2", RECORD_VERSIONINFO_STRING2},
        {"string3", RECORD_VERSIONINFO_STRING3}};
    const uint32_t id = f.number();
    t.add(types.at(directive), long_named(id, f.rest(kLong)));
  } else if (directive == "member") {
    Bytes& p = t.payloads[RECORD_GROUP_MEMBERSHIP];
    const uint32_t group = f.number();
    // Collected first because the count is written ahead of the categories. "member 3 10 11"
    // becomes the four words 3, 2, 10, 11, and a group with no categories gets a count of 0.
    std::vector<uint32_t> cats;
    while (!f.done()) cats.push_back(f.number());
    uint8_t word[4];
    store_u32(word, group);
    p.insert(p.end(), word, word + 4);
    store_u32(word, static_cast<uint32_t>(cats.size()));
    p.insert(p.end(), word, word + 4);
    for (uint32_t c : cats) {
      store_u32(word, c);
      p.insert(p.end(), word, word + 4);
    }
  } else if (directive == "app") {
    AppEntry e{};
    e.id = f.number();
    e.attribute1 = f.number();
    e.attribute2 = f.number();
    const std::string name = f.rest(kLong);
    std::memcpy(e.name, name.data(), name.size());
    t.add(RECORD_APPS, e);
  } else if (directive == "app-digest") {
    const Bytes d = parse_hex(f.word(), kDigestSize);
    // parse_hex() has already refused longer digests; this refuses shorter ones.
    if (d.size() != kDigestSize) throw LineError("an application digest is 32 hex digits");
    DigestEntry e{};
    std::memcpy(e.digest, d.data(), kDigestSize);
    e.id = f.number();
    t.app_digests.push_back(e);
  } else if (directive == "trusted-subject") {
    DigestEntry e{};
    e.id = f.number();
    // The digest is of the trimmed text: blanks around the subject do not change it, blanks inside
    // do.
    md5_into(e.digest, f.rest(kAnyLength));
    t.add(RECORD_TRUSTED_SUBJECTS, e);
  } else if (directive == "version-digest") {
    IdDigestEntry e{};
    e.id = f.number();
    md5_into(e.digest, f.rest(kAnyLength));
    t.add(RECORD_VERSIONINFO_DIGESTS, e);
  } else if (directive == "version-key") {
    KeyEntry e{};
    e.id = f.number();
    const Bytes key = parse_hex(f.word(), kKeySize);
    // A key shorter than the field is accepted, and the bytes after it stay zero.
    std::memcpy(e.key, key.data(), key.size());
    t.add(RECORD_VERSIONINFO_KEYS, e);
  } else if (directive == "rule") {
    parse_rule(f, t);
  } else {
    throw LineError("unknown directive '" + directive + "'");
  }
  // Catches extra words after directives that end in a number or a single word. The loops of rule
  // and member run to the end of the line by themselves.
  if (directive != "rule" && directive != "member" && !f.done()) {
    throw LineError("unexpected text after the fields");
  }
}

}  // namespace

Bytes build_signature_file(std::istream& source, const std::string& source_name) {
  Tables t;
  std::string line;
  for (int number = 1; std::getline(source, line); ++number) {
    const std::size_t hash = line.find('#');
    // A hash sign starts a comment only as the first thing on a line, so "vendor 5 C# Tools" keeps
    // its name whole.
    if (hash != std::string::npos && line.find_first_not_of(" \t") == hash) continue;
    Fields f(line);
    if (f.done()) continue;
    try {
      const std::string directive = f.word();
      parse_line(directive, f, t);
    } catch (const LineError& e) {
      throw std::runtime_error(source_name + ":" + std::to_string(number) + ": " + e.what());
    }
  }

  // The application-digest table is binary-searched: ascending by its bytes.
  std::stable_sort(t.app_digests.begin(), t.app_digests.end(),
                   [](const DigestEntry& a, const DigestEntry& b) {
                     // Compares as unsigned bytes from the first one on; equal digests keep their
                     // source order because the sort is stable.
                     return std::memcmp(a.digest, b.digest, kDigestSize) < 0;
                   });
  for (const DigestEntry& e : t.app_digests) t.add(RECORD_APP_DIGESTS, e);
  if (t.trusted_vendor_version) {
    Bytes& p = t.payloads[RECORD_TRUSTED_VENDOR_VERSION];
    p.resize(4);
    store_u32(p.data(), *t.trusted_vendor_version);
  }

  SignatureFileWriter writer(kSignatureMagic);
  // A source without a version line gets 1.0.
  writer.set_version(t.version.value_or(0x00010000u));
  for (const auto& [type, payload] : t.payloads) writer.add_record(type, payload);
  return writer.finish();
}

}  // namespace zurin::produce
