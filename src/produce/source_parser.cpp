#include "produce/source_parser.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <optional>
#include <type_traits>

#include "ident/md5.h"
#include "produce/message_text.h"
#include "produce/model_rows.h"
#include "produce/source_text.h"

namespace zurin::produce {
namespace {

using namespace zurin::sigdb;

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_source_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_source_space(s.back())) s.remove_suffix(1);
  return s;
}

// The text before its comment, if it has one.
std::string_view strip_comment(std::string_view line) {
  // Index 0 counts as the start of a line, so a view that begins with '#' comes back empty even if
  // it was cut from the middle of a line.
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (is_comment_mark(line, i)) return line.substr(0, i);
  }
  return line;
}

// One line's fields, read left to right. The first problem is kept and every
// later read fails, so a directive can read all its fields and test once. A
// comment ends the fields where one would begin; it is found as the fields
// are read, since a '#' inside a quoted text is none.
class Fields {
 public:
  // Keeps a view, not a copy, so the line must outlive this object and the words taken from it.
  explicit Fields(std::string_view line) : rest_(line) {}

  bool failed() const { return error_.has_value(); }
  // Valid only once failed() is true; before that the optional is empty.
  const std::string& error() const { return *error_; }
  void fail(std::string reason) {
    if (!error_) error_ = std::move(reason);
  }

  // Moves past whitespace and a comment before it looks, so a true result means nothing else was
  // left.
  bool done() {
    skip_space();
    return rest_.empty();
  }

  // A word ends at whitespace only, so `12#x` is one word and not a number with a comment.
  std::string_view word(const char* what) {
    skip_space();
    if (rest_.empty()) {
      fail(std::string(what) + " is missing");
      return {};
    }
    std::size_t n = 0;
    while (n < rest_.size() && !is_source_space(rest_[n])) ++n;
    std::string_view w = rest_.substr(0, n);
    rest_.remove_prefix(n);
    return w;
  }

  uint32_t number(const char* what) {
    std::string_view w = word(what);
    // word() can return text even after an earlier fault, hence the test before parsing. The 0
    // returned on a fault never reaches a table, because add() drops the row.
    if (failed()) return 0;
    return parse_number(w, what);
  }

  uint32_t parse_number(std::string_view w, const char* what) {
    int base = 10;
    std::string_view digits = w;
    if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    uint32_t value = 0;
    const auto [end, ec] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
      fail(std::string(what) + " " + quoted_text(w) + " is not a number from 0 to 4294967295");
      return 0;
    }
    return value;
  }

  // The rest of the line as a text of at most `max` bytes, bare or quoted
  // (source_text.h).
  std::string text(const char* what, std::size_t max) {
    skip_space();
    if (failed()) return {};
    std::string t;
    if (rest_.starts_with('"')) {
      QuotedField q = read_quoted(rest_);
      if (!q.error.empty()) {
        fail(std::string(what) + " " + q.error);
        return {};
      }
      rest_.remove_prefix(q.length);
      // Must be taken before done(), which would accept the '#' in `"a"#x` as a comment. In that
      // case the message also shows the text unstripped, as strip_comment would leave nothing of
      // it.
      const bool separated = rest_.empty() || is_source_space(rest_.front());
      if (!separated || !done()) {
        fail("unexpected text " + quoted_text(trim(separated ? strip_comment(rest_) : rest_)) +
             " after the closing quote of " + what);
        return {};
      }
      t = std::move(q.text);
    } else {
      // An empty bare text counts as missing; an empty text has to be written as two quotes.
      t = std::string(trim(strip_comment(rest_)));
      rest_ = {};
      if (t.empty()) fail(std::string(what) + " is missing");
    }
    if (t.size() > max) {
      fail(std::string(what) + " " + quoted_text(t) + " is " + std::to_string(t.size()) +
           " bytes, longer than " + std::to_string(max));
    } else if (t.find('\0') != std::string::npos) {
      fail(std::string(what) + " holds a NUL byte");
    }
    return t;
  }

  // Hex digits of at most `max` bytes; `exact` when it must be that long.
  Bytes hex(const char* what, std::size_t max, bool exact) {
    std::string_view w = word(what);
    if (failed()) return {};
    Bytes out;
    bool good = w.size() % 2 == 0 && w.size() / 2 <= max && (!exact || w.size() / 2 == max);
    for (std::size_t i = 0; good && i < w.size(); i += 2) {
      uint8_t byte = 0;
      const auto [end, ec] = std::from_chars(w.data() + i, w.data() + i + 2, byte, 16);
      good = ec == std::errc() && end == w.data() + i + 2;
      out.push_back(byte);
    }
    if (!good || w.empty()) {
      fail(std::string(what) + " " + quoted_text(w) + " is not " +
           (exact ? std::to_string(2 * max) : "up to " + std::to_string(2 * max)) + " hex digits");
    }
    return out;
  }

  void expect_end() {
    if (!failed() && !done()) {
      fail("unexpected text " + quoted_text(trim(strip_comment(rest_))) + " after the fields");
    }
  }

 private:
  // Also skips a comment, which runs to the end of the line.
  void skip_space() {
    while (!rest_.empty() && is_source_space(rest_.front())) rest_.remove_prefix(1);
    // Testing index 0 is enough, since word() stops only at whitespace and text() checks for
    // whitespace after a closing quote before it calls done().
    if (!rest_.empty() && is_comment_mark(rest_, 0)) rest_ = {};
  }

  std::string_view rest_;
  std::optional<std::string> error_;
};

Digest md5_of(std::string_view text) {
  Digest d;
  // The narrowing to 32 bits loses nothing for the texts table_line passes, as it limits them to
  // 0xFFFFFFFF bytes.
  ident::md5_digest(text.data(), static_cast<uint32_t>(text.size()), d.data());
  return d;
}

Digest digest_from(const Bytes& hex) {
  Digest d{};
  // After a failed hex read the input can be shorter than a digest. The minimum keeps the copy
  // within both buffers, and the bytes not reached stay zero.
  std::copy_n(hex.begin(), std::min(hex.size(), d.size()), d.begin());
  return d;
}

// Packs the two parts into one word: "1.10" gives 1 << 16 | 10, which is 65546, so 1.10 is higher
// than 1.9. Only the first dot splits the word; "1.2.3" therefore fails because "2.3" is no
// number.
uint32_t version_word(Fields& f, const char* what) {
  const std::string_view w = f.word(what);
  if (f.failed()) return 0;
  const std::size_t dot = w.find('.');
  if (dot == std::string_view::npos) {
    f.fail(std::string(what) + " " + quoted_text(w) + " is not MAJOR.MINOR");
    return 0;
  }
  const uint32_t major = f.parse_number(w.substr(0, dot), "the major version");
  const uint32_t minor = f.parse_number(w.substr(dot + 1), "the minor version");
  if (!f.failed() && (major > 0xFFFF || minor > 0xFFFF)) {
    f.fail(std::string(what) + " " + quoted_text(w) + " has a part above 65535");
  }
  return major << 16 | (minor & 0xFFFF);
}

class Parser {
 public:
  void line(uint32_t number, std::string_view text) {
    Fields f(text);
    if (f.done()) return;
    const std::string_view directive = f.word("a directive");
    line_ = number;
    any_directive_ = true;
    directive_line(directive, f);
    if (f.failed()) out_.faults.push_back({number, f.error()});
  }

  ParsedSource finish() {
    if (!any_directive_) out_.faults.push_back({0, "holds no directives"});
    // Stored ascending by digest, as lookups need; lines of equal digests
    // keep their order.
    std::stable_sort(out_.model.app_digests.begin(), out_.model.app_digests.end(),
                     [](const DigestRow& a, const DigestRow& b) {
                       return std::memcmp(a.digest.data(), b.digest.data(), kDigestSize) < 0;
                     });
    return std::move(out_);
  }

 private:
  // Adds a row only when the whole line was read without a fault.
  template <typename Row>
  void add(Fields& f, std::vector<Row>& table, Row row) {
    // Has to run before the test, so that leftover text counts as a fault and keeps the row out.
    f.expect_end();
    if (f.failed()) return;
    row.origin = line_;
    table.push_back(std::move(row));
  }

  // `version` and `trusted-vendor-version` may each be given once.
  void once(Fields& f, const char* directive, std::optional<uint32_t>& seen_line, uint32_t& value) {
    const uint32_t word = version_word(f, "the version");
    f.expect_end();
    if (f.failed()) return;
    if (seen_line) {
      f.fail(std::string("a second '") + directive + "' line (the first is line " +
             std::to_string(*seen_line) + ")");
      return;
    }
    seen_line = line_;
    value = word;
  }

  void rule(Fields& f) {
    RuleRow row;
    row.rule.app_id = f.number("the application id");
    // Each slot points into `row`, so parsing a field fills the rule in place. `given` is kept
    // apart from the value because 0 may be written explicitly. The key and digest entries must
    // stay first, as the check after the loop finds them by index.
    struct Field {
      const char* name;
      uint32_t* slot;
      bool given = false;
    } fields[] = {{"key", &row.rule.key_id},         {"digest", &row.rule.digest_id},
                  {"string1", &row.rule.string1_id}, {"string2", &row.rule.string2_id},
                  {"string3", &row.rule.string3_id}, {"string4", &row.rule.string4_id}};
    while (!f.failed() && !f.done()) {
      const std::string_view w = f.word("a rule field");
      // Without a '=' the name is the whole word, and the test in the loop then makes a plain
      // `key` an unknown field.
      const std::size_t eq = w.find('=');
      const std::string_view name = w.substr(0, eq);
      Field* field = nullptr;
      for (Field& candidate : fields) {
        if (eq != std::string_view::npos && name == candidate.name) field = &candidate;
      }
      if (!field) {
        f.fail("unknown rule field " + quoted_text(w) +
               " (key=, digest=, string1= to string4= are known)");
        break;
      }
      if (field->given) {
        f.fail(std::string(field->name) + "= is given twice");
        break;
      }
      field->given = true;
      *field->slot = f.parse_number(w.substr(eq + 1), (std::string(field->name) + "=").c_str());
    }
    if (!f.failed() && (!fields[0].given || !fields[1].given)) {
      f.fail("a rule needs key= and digest=");
    }
    add(f, out_.model.rules, row);
  }

  void directive_line(std::string_view d, Fields& f) {
    SignatureModel& m = out_.model;
    if (d == "version") {
      once(f, "version", version_line_, m.version);
      return;
    }
    const bool known = sigdb::for_each_record_until([&]<std::size_t I>() {
      constexpr RecordKind kind = kRecordKinds[I];
      // For "trusted-subject-md5" the second test strips the directive and compares the rest with
      // the suffix. starts_with has to come first: substr throws when its start lies past the end
      // of a shorter word.
      if (d == kind.directive) {
        table_line<kind.type, RecordEntry<I>>(f, false);
      } else if (kDirectiveHashesText<kind.type> && d.starts_with(kind.directive) &&
                 d.substr(std::string_view(kind.directive).size()) == kStoredDigestSuffix) {
        table_line<kind.type, RecordEntry<I>>(f, true);
      } else {
        return false;
      }
      return true;
    });
    if (!known) f.fail("unknown directive " + quoted_text(d));
  }

  // A line of the table of record type `Type`; `stored_digest` for the form
  // that gives a digest in hex instead of the text it is the MD5 of.
  template <uint16_t Type, typename Entry>
  void table_line(Fields& f, bool stored_digest) {
    SignatureModel& m = out_.model;
    if constexpr (Type == RECORD_TRUSTED_VENDOR_VERSION) {
      // Read into a local, because the model's optional must stay as it was when the line is
      // faulty or a repeat.
      uint32_t word = 0;
      once(f, kind_of<Type>.directive, trusted_version_line_, word);
      if (!f.failed()) {
        m.trusted_vendor_version = word;
        m.trusted_vendor_version_origin = line_;
      }
    } else if constexpr (Type == RECORD_GROUP_MEMBERSHIP) {
      MemberRow row;
      // The group id alone is accepted and gives a row with no categories.
      row.group_id = f.number("the group id");
      while (!f.failed() && !f.done()) row.categories.push_back(f.number("a category id"));
      add(f, m.membership, std::move(row));
    } else if constexpr (std::is_same_v<Entry, NamedEntry> ||
                         std::is_same_v<Entry, LongNameEntry>) {
      NamedRow row;
      row.id = f.number("the id");
      // text_size includes the terminator, so a field of 64 bytes takes a name of 63.
      row.name = f.text("the name", kind_of<Type>.text_size - 1);
      add(f, rows_of<Type>(m), std::move(row));
    } else if constexpr (Type == RECORD_APPS) {
      AppRow row;
      row.id = f.number("the id");
      row.category = f.number("the category id");
      row.vendor = f.number("the vendor id");
      row.name = f.text("the name", kind_of<Type>.text_size - 1);
      add(f, m.apps, std::move(row));
    } else if constexpr (Type == RECORD_APP_DIGESTS) {
      DigestRow row;
      row.digest = digest_from(f.hex("the digest", kDigestSize, true));
      row.id = f.number("the application id");
      add(f, m.app_digests, row);
    } else if constexpr (kDirectiveHashesText<Type>) {
      constexpr bool subject = Type == RECORD_TRUSTED_SUBJECTS;
      DigestRow row;
      row.id = f.number(subject ? "the vendor id" : "the id");
      if (stored_digest) {
        row.digest = digest_from(f.hex("the digest", kDigestSize, true));
      } else {
        // Stored as a digest: the text has no field, so any length is taken.
        row.digest = md5_of(f.text(subject ? "the subject" : "the source", 0xFFFFFFFFu));
      }
      add(f, rows_of<Type>(m), row);
    } else if constexpr (Type == RECORD_VERSIONINFO_KEYS) {
      KeyRow row;
      row.id = f.number("the id");
      const Bytes key = f.hex("the key", kKeySize, false);
      std::copy_n(key.begin(), std::min(key.size(), row.key.size()), row.key.begin());
      add(f, m.version_keys, row);
    } else {
      // Stops the build when a record type reaches this branch without being the rules, so a new
      // kind of table needs its own branch above.
      static_assert(Type == RECORD_VERSIONINFO_RULES, "a record type without source lines");
      rule(f);
    }
  }

  ParsedSource out_;
  uint32_t line_ = 0;
  bool any_directive_ = false;
  // The lines of the first accepted version directives, empty until then; once() uses them to
  // refuse a repeat and to name the earlier line.
  std::optional<uint32_t> version_line_;
  std::optional<uint32_t> trusted_version_line_;
};

}  // namespace

ParsedSource parse_source(std::string_view text) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Left in place, the mark would become part of the first word and make that directive unknown.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  Parser parser;
  uint32_t number = 1;
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    // A last line without a newline is taken whole. A '\r' before the newline stays in the line
    // and is dropped as whitespace, so CRLF sources parse alike.
    const std::string_view line = text.substr(0, newline);
    parser.line(number, line);
    if (newline == std::string_view::npos) break;
    text.remove_prefix(newline + 1);
    ++number;
  }
  return parser.finish();
}

}  // namespace zurin::produce
