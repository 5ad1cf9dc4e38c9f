/*
 * Generates signature databases from a seed and derives later versions of them.
 * generate_database() fills the catalogue first and the version tables second, because rules draw
 * their ids from the sizes of tables already filled. next_version() changes the tables in file
 * order and notes where every row came from, which is what delta_file() needs;
 * varied_next_version() changes nearly everything, keeps no such notes and repairs references to
 * rows it removed. One Random runs through each generation, so an added, dropped or reordered draw
 * changes everything generated after it.
 */
#include "generator/realistic_database.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "generator/random.h"
#include "ident/md5.h"
#include "sigdb/format.h"

namespace zurin::bench {
namespace {

using namespace zurin::sigdb;
using produce::AppRow;
using produce::DigestRow;
using produce::KeyRow;
using produce::MemberRow;
using produce::NamedRow;
using produce::RuleRow;
using produce::SignatureModel;

// Two syllables give 576 words and three give 13824, and word() picks either length equally often.
// Repeats are therefore common in large tables, which is why names pass through UniqueTexts.
constexpr std::array<std::string_view, 24> kSyllables = {
    "nor", "tek", "vi", "sol", "ar", "ion", "lum", "cor", "pra", "zen", "qua", "dex",
    "mi",  "ra",  "on", "vex", "ta", "lo",  "kin", "sta", "bri", "fo",  "gen", "ux"};
constexpr std::array<std::string_view, 8> kCompanySuffixes = {
    " Software", " Systems", " Labs", " Inc.", " GmbH", " Ltd.", " Technologies", " Corporation"};
constexpr std::array<std::string_view, 16> kProducts = {
    "Studio",    "Player", "Browser", "Editor",    "Manager", "Toolkit",  "Suite",  "Viewer",
    "Converter", "Backup", "Office",  "Antivirus", "Mail",    "Designer", "Server", "Updater"};
constexpr std::array<std::string_view, 8> kEditions = {
    "", " Pro", " Home", " Enterprise", " Lite", " Community Edition", " 2024", " x64"};
constexpr std::array<std::string_view, 4> kFileKinds = {".exe", ".dll", "_setup.exe", "svc.exe"};
// A category's id is its position plus one, so ids run from 1 to 40. next_version() draws category
// ids with a literal 40, so the length of this list and those draws have to change together.
constexpr std::array<std::string_view, 40> kCategories = {"Web Browsers",
                                                          "Office Suites",
                                                          "Email Clients",
                                                          "Instant Messaging",
                                                          "Media Players",
                                                          "Image Editors",
                                                          "Video Editors",
                                                          "Audio Tools",
                                                          "Compilers",
                                                          "IDEs",
                                                          "Version Control",
                                                          "Databases",
                                                          "Web Servers",
                                                          "Backup",
                                                          "Antivirus",
                                                          "Firewalls",
                                                          "VPN Clients",
                                                          "Remote Desktop",
                                                          "File Sharing",
                                                          "Download Managers",
                                                          "Archivers",
                                                          "PDF Tools",
                                                          "Games",
                                                          "Game Launchers",
                                                          "Drivers",
                                                          "System Utilities",
                                                          "Disk Tools",
                                                          "Virtualization",
                                                          "Password Managers",
                                                          "Note Taking",
                                                          "Project Management",
                                                          "Accounting",
                                                          "CAD",
                                                          "3D Modelling",
                                                          "Scientific",
                                                          "Education",
                                                          "Maps",
                                                          "Finance",
                                                          "Health",
                                                          "Other"};
constexpr std::array<std::string_view, 10> kGroups = {
    "Internet",   "Productivity",  "Multimedia", "Development", "Security",
    "Networking", "Entertainment", "System",     "Engineering", "Miscellaneous"};

// Expects a first letter from a to z, as every caller passes a fresh word(): 'n' - 'a' + 'A' is
// 'N'. Any other first character would be shifted to an unrelated one.
std::string capitalised(std::string word) {
  if (!word.empty()) word[0] = static_cast<char>(word[0] - 'a' + 'A');
  return word;
}

// A pronounceable word of 2 to 3 syllables.
std::string word(Random& rng) {
  std::string w;
  const uint32_t syllables = 2 + rng.below(2);
  for (uint32_t s = 0; s < syllables; ++s) w += kSyllables[rng.below(kSyllables.size())];
  return w;
}

// A text as the name or text field of a record of `type` holds it: cut to
// the field's width - 1, so that every name keeps its terminator.
std::string fitted(uint16_t type, std::string text) {
  // The type must be one that record_kind() knows, since its result is used unchecked. For a width
  // of 8, a text of 8 characters is cut to 7 and one of 7 is kept whole.
  const std::size_t width = record_kind(type)->text_size;
  if (width == 0) throw std::logic_error("a record type without a name or text field");
  if (text.size() >= width) text.resize(width - 1);
  return text;
}

NamedRow named(uint16_t type, uint32_t id, std::string text) {
  return {id, fitted(type, std::move(text)), 0};
}

// Texts that differ from every earlier one: a clash gets a number appended.
class UniqueTexts {
 public:
  // The numbered form is remembered too. Three calls with "Nortek" give "Nortek", "Nortek 2" and
  // "Nortek 3", and a later call with the text "Nortek 2" gives "Nortek 2 2". Callers cut the
  // result to its field afterwards, so it is the uncut texts that are distinct.
  std::string take(std::string text) {
    if (seen_.insert(text).second) return text;
    for (uint32_t n = 2;; ++n) {
      std::string numbered = text + " " + std::to_string(n);
      if (seen_.insert(numbered).second) return numbered;
    }
  }

 private:
  std::unordered_set<std::string> seen_;
};

// Every draw from the generator is a statement of its own: the operands of
// `a + b` are evaluated in an order each compiler chooses, and a database
// must be the same whichever compiler built the generator. Where one text
// takes several draws they come last part first, the order in which the
// files that benchmarks keep were made.

// One of `choices`.
template <std::size_t N>
std::string pick(Random& rng, const std::array<std::string_view, N>& choices) {
  return std::string(choices[rng.below(N)]);
}

// "a.b.c.d", each part below its bound; the first part is 1 or more.
std::string dotted_version(Random& rng, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const uint32_t fourth = rng.below(d);
  const uint32_t third = rng.below(c);
  const uint32_t second = rng.below(b);
  const uint32_t first = 1 + rng.below(a);
  return std::to_string(first) + "." + std::to_string(second) + "." + std::to_string(third) + "." +
         std::to_string(fourth);
}

// The parts run from 1 to 24, 0 to 19, 0 to 99 and 0 to 19999, so the highest version is
// "24.19.99.19999".
std::string version_string(Random& rng) { return dotted_version(rng, 24, 20, 100, 20000); }

// A caller that draws the id in the argument list has made that draw before the digest is filled,
// because arguments are evaluated before the body runs. The order of the two is thus fixed.
DigestRow random_digest(Random& rng, uint32_t id) {
  DigestRow e;
  rng.fill(e.digest.data(), e.digest.size());
  e.id = id;
  return e;
}

// Compares the bytes as unsigned values and ignores the id, so an edit that changes only the id
// leaves a sorted table sorted.
bool digest_less(const DigestRow& a, const DigestRow& b) {
  return std::memcmp(a.digest.data(), b.digest.data(), kDigestSize) < 0;
}

// The MD5 of `bytes` and an id: a version digest (its own id) or a trusted
// subject (its vendor's).
DigestRow md5_row(uint32_t id, const std::string& bytes) {
  DigestRow e;
  ident::md5_digest(bytes.data(), static_cast<uint32_t>(bytes.size()), e.digest.data());
  e.id = id;
  return e;
}

// The number keeps two sources apart when word() repeats itself: "...|nortek|1" and "...|nortek|2"
// hash to different version digests.
std::string digest_source(Random& rng, uint32_t n) {
  return "CompanyName|ProductName|" + word(rng) + "|" + std::to_string(n);
}

// The city number repeats every 97 subjects: for one vendor, n = 0 and n = 97 give the same text
// and hence the same digest.
std::string subject_of(const std::string& vendor, uint32_t n) {
  return "CN=" + vendor + ", O=" + vendor + ", L=City " + std::to_string(n % 97) + ", C=US";
}

// A string id of a rule: set with probability `percent`, else 0 (any).
uint32_t maybe_id(Random& rng, uint32_t percent, std::size_t table_size) {
  // An empty table returns before any draw, a miss costs one draw and a hit two. The id is a
  // position from 1 to table_size, so it names a row only where ids have no gaps;
  // varied_next_version() repairs the others with keep_defined().
  if (table_size == 0 || rng.below(100) >= percent) return 0;
  return 1 + rng.below(static_cast<uint32_t>(table_size));
}

// Needs the application, string, digest and key tables filled beforehand. Digests and keys must
// have at least one row, as fill_version_tables() ensures, because a rule always names one of
// each. Without applications the rule refers to id 1.
RuleRow random_rule(Random& rng, const SignatureModel& m) {
  RuleRow row;
  VersionRule& r = row.rule;
  r.app_id = 1 + rng.below(static_cast<uint32_t>(std::max<std::size_t>(m.apps.size(), 1)));
  r.string1_id = maybe_id(rng, 80, m.products.size());
  r.string2_id = maybe_id(rng, 70, m.companies.size());
  r.string3_id = maybe_id(rng, 50, m.file_names.size());
  r.string4_id = maybe_id(rng, 40, m.file_versions.size());
  r.digest_id = 1 + rng.below(static_cast<uint32_t>(m.version_digests.size()));
  r.key_id = 1 + rng.below(static_cast<uint32_t>(m.version_keys.size()));
  return row;
}

// The word list of word_list_names: a vendor word is a stem and an ending
// ("Northgate"), 512 of them; products, editions and file kinds are those
// above.
constexpr std::array<std::string_view, 32> kVendorStems = {
    "North",   "Bright", "Silver", "Blue",   "Amber", "Star",   "Iron",   "Clear",
    "Deep",    "Swift",  "Green",  "Open",   "Quiet", "Data",   "Pixel",  "Cloud",
    "Quantum", "Stone",  "River",  "Ocean",  "Eagle", "Falcon", "Tiger",  "Maple",
    "Cedar",   "Alpha",  "Nova",   "Vertex", "Polar", "Summit", "Harbor", "Copper"};
constexpr std::array<std::string_view, 16> kVendorEndings = {
    "soft",  "ware", "tech", "works", "logic", "labs", "vision", "systems",
    "point", "line", "gate", "core",  "wave",  "byte", "field",  "bridge"};

// A vendor word, the first ones far more often than the last: a few hundred
// words start most names, as a handful of large vendors do in a catalogue.
std::string vendor_word(Random& rng) {
  // Cubing a uniform number pushes it towards zero. For u = 0.5 the index is 0.125 * 512 = 64, so
  // half of all draws land on the first 64 words; 64 is stem 64 % 32 = 0 and ending 64 / 32 = 2,
  // "Northtech". Since u stays below 1, the index never passes 511.
  const double u = rng.unit();
  const auto n = static_cast<uint32_t>(u * u * u * (kVendorStems.size() * kVendorEndings.size()));
  return std::string(kVendorStems[n % kVendorStems.size()]) +
         std::string(kVendorEndings[n / kVendorStems.size()]);
}

std::string lower_case(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// Versions as vendors number them: few major and minor numbers, so many
// agree in their first bytes too.
std::string listed_version(Random& rng) { return dotted_version(rng, 12, 10, 100, 10000); }

void fill_strings(Random& rng, const DatabaseShape& shape, SignatureModel& m) {
  constexpr uint16_t kProduct = RECORD_VERSIONINFO_STRING1, kCompany = RECORD_VERSIONINFO_STRING2,
                     kFile = RECORD_VERSIONINFO_STRING3, kVersion = RECORD_VERSIONINFO_STRING4;
  // One set for each table: two products never share an uncut text, but a product and a company
  // may. Row n gets id n in all four tables, so ids here are positions plus one, which maybe_id()
  // counts on.
  UniqueTexts products, companies, files, versions;
  for (uint32_t n = 1; n <= shape.version_strings; ++n) {
    if (!shape.word_list_names) {
      // Without the word list, the product and the company of a row begin with the same vendor
      // word, such as "Nortek Studio Pro" and "Nortek Labs".
      const std::string vendor = capitalised(word(rng));
      const std::string edition = pick(rng, kEditions);
      const std::string product = vendor + " " + pick(rng, kProducts) + edition;
      m.products.push_back(named(kProduct, n, products.take(product)));
      m.companies.push_back(
          named(kCompany, n, companies.take(vendor + pick(rng, kCompanySuffixes))));
      const std::string kind = pick(rng, kFileKinds);
      m.file_names.push_back(named(kFile, n, files.take(word(rng) + kind)));
      m.file_versions.push_back(named(kVersion, n, versions.take(version_string(rng))));
      continue;
    }
    // With the word list, product, company and file name each draw a vendor word of their own, so
    // the texts in one row are mostly unrelated. The vendor word is drawn after the parts that
    // follow it in the text.
    const std::string product_word = pick(rng, kProducts);
    const std::string edition = pick(rng, kEditions);
    const std::string product = vendor_word(rng) + " " + product_word + edition;
    m.products.push_back(named(kProduct, n, products.take(product)));
    const std::string suffix = pick(rng, kCompanySuffixes);
    m.companies.push_back(named(kCompany, n, companies.take(vendor_word(rng) + suffix)));
    const std::string kind = pick(rng, kFileKinds);
    m.file_names.push_back(
        named(kFile, n, files.take(lower_case(vendor_word(rng) + product_word) + kind)));
    m.file_versions.push_back(named(kVersion, n, versions.take(listed_version(rng))));
  }
}

void fill_version_tables(Random& rng, const DatabaseShape& shape, Database& db) {
  SignatureModel& m = db.model;
  fill_strings(rng, shape, m);
  // About four rules share a version digest, and keys are few (one per
  // signing certificate), so a call has a handful of candidates. With
  // word-list names, digests and keys are one for every five rules, and the
  // rules of a digest mostly carry the digest's own key.
  const uint32_t per_digest = shape.word_list_names ? 5 : 4;
  // For 1000 rules, plain names give 250 digests and 10 keys, and word-list names give 200 of
  // each. The lower limit of 1 below matters for fewer rules than the divisor, where the division
  // gives 0 and random_rule() would have no row to draw.
  const uint32_t per_key = shape.word_list_names ? 5 : 100;
  const uint32_t digests = std::max<uint32_t>(1, shape.version_rules / per_digest);
  for (uint32_t n = 1; n <= digests; ++n) {
    // The source stays at the same index as its digest row; query_for_rule() finds the source of a
    // digest by that index.
    db.digest_sources.push_back(digest_source(rng, n));
    m.version_digests.push_back(md5_row(n, db.digest_sources.back()));
  }
  const uint32_t keys = std::max<uint32_t>(1, shape.version_rules / per_key);
  for (uint32_t n = 1; n <= keys; ++n) {
    KeyRow k;
    k.id = n;
    rng.fill(k.key.data(), k.key.size());
    m.version_keys.push_back(k);
  }
  m.rules.reserve(shape.version_rules);
  for (uint32_t k = 0; k < shape.version_rules; ++k) {
    RuleRow r = random_rule(rng, m);
    // Nine rules in ten replace their random key with one computed from the digest, so that rules
    // with equal digests agree on it. With 200 keys, digest 3 gives 3 * 7919 % 200 = 157 and thus
    // key 158. The 64-bit product avoids wrapping, which would begin at digest ids above about
    // 542000.
    if (shape.word_list_names && rng.below(10) != 0) {
      r.rule.key_id = 1 + static_cast<uint32_t>((uint64_t{r.rule.digest_id} * 7919) % keys);
    }
    m.rules.push_back(r);
  }
}

void fill_catalogue(Random& rng, const DatabaseShape& shape, Database& db) {
  SignatureModel& m = db.model;
  for (uint32_t n = 0; n < kCategories.size(); ++n) {
    m.categories.push_back(named(RECORD_CATEGORIES, n + 1, std::string(kCategories[n])));
  }
  for (uint32_t g = 0; g < kGroups.size(); ++g) {
    m.groups.push_back(named(RECORD_GROUPS, g + 1, std::string(kGroups[g])));
    // Categories g, g + 10, g + 20, g + 30 form group g.
    MemberRow member;
    member.group_id = g + 1;
    for (uint32_t c = g; c < kCategories.size(); c += kGroups.size()) {
      member.categories.push_back(c + 1);
    }
    m.membership.push_back(std::move(member));
  }
  UniqueTexts vendor_names, app_names;
  // One vendor for every eight applications, as kAppBytes assumes: 1000 applications give 125
  // vendors. The limit of 1 keeps the vendor draw for each application within a table that has a
  // row.
  const uint32_t vendors = std::max<uint32_t>(1, shape.applications / 8);
  for (uint32_t n = 1; n <= vendors; ++n) {
    const std::string suffix = pick(rng, kCompanySuffixes);
    m.vendors.push_back(
        named(RECORD_VENDORS, n, vendor_names.take(capitalised(word(rng)) + suffix)));
  }
  for (uint32_t n = 1; n <= shape.applications; ++n) {
    // A vendor's id is its index plus one here, which is why the name can be read at vendor - 1.
    // The application's name begins with the vendor's whole name, suffix included: "Nortek Labs
    // Studio Pro".
    const uint32_t vendor = 1 + rng.below(vendors);
    const std::string edition = pick(rng, kEditions);
    const std::string name = m.vendors[vendor - 1].name + " " + pick(rng, kProducts) + edition;
    AppRow a;
    a.id = n;
    a.name = fitted(RECORD_APPS, app_names.take(name));
    a.category = 1 + rng.below(static_cast<uint32_t>(kCategories.size()));
    a.vendor = vendor;
    m.apps.push_back(std::move(a));
  }
  // One trusted vendor in twenty, with two signing subjects each.
  for (uint32_t v = 0; v < vendors; v += 20) {
    // Trusted vendors have ids of their own, counted from 1, and the subjects refer to these and
    // not to ids of the vendor table. The vendor at index 20 has vendor id 21 but trusted id 2.
    // The subject text is kept at the same index as its digest row.
    const uint32_t id = static_cast<uint32_t>(m.trusted_vendors.size()) + 1;
    m.trusted_vendors.push_back(named(RECORD_TRUSTED_VENDORS, id, m.vendors[v].name));
    for (uint32_t s = 0; s < 2; ++s) {
      db.subjects.push_back(subject_of(m.vendors[v].name, s));
      m.trusted_subjects.push_back(md5_row(id, db.subjects.back()));
    }
  }
  m.app_digests.reserve(shape.app_digests);
  for (uint32_t n = 0; n < shape.app_digests; ++n) {
    const uint32_t app = 1 + rng.below(std::max<uint32_t>(1, shape.applications));
    m.app_digests.push_back(random_digest(rng, app));
  }
  // Sorted once at the end, after all draws. Later versions merge new digests into this order
  // instead of sorting again, so it has to hold from the start.
  std::sort(m.app_digests.begin(), m.app_digests.end(), digest_less);
}

// Sizes of a file's parts, for shape_for_file_size.
constexpr uint64_t kAppBytes = sizeof(AppEntry) + sizeof(NamedEntry) / 8;  // and its vendor
// One row in each of the four version string tables: three have long entries and one has
// NamedEntry.
constexpr uint64_t kStringBytes = 3 * sizeof(LongNameEntry) + sizeof(NamedEntry);

}  // namespace

DatabaseShape shape_for_file_size(uint64_t file_bytes) {
  DatabaseShape s;
  // Every count is a share of the file size within limits, and application digests fill what is
  // left. A file of 10000000 bytes gets 2500 applications, 10000 rules and 1000 strings. From
  // 200000000 bytes on all three are at their upper limits, so any further growth is digests
  // alone.
  s.applications = static_cast<uint32_t>(std::clamp<uint64_t>(file_bytes / 4000, 100, 50000));
  s.version_rules = static_cast<uint32_t>(std::clamp<uint64_t>(file_bytes / 1000, 100, 100000));
  s.version_strings = static_cast<uint32_t>(std::clamp<uint64_t>(file_bytes / 10000, 20, 20000));
  // Counts a quarter of a version digest for each rule, which matches fill_version_tables() for
  // plain names. The products are 64 bits wide because the sizes are.
  const uint64_t fixed = s.applications * kAppBytes + s.version_strings * kStringBytes +
                         s.version_rules * (sizeof(VersionRule) + sizeof(IdDigestEntry) / 4);
  // The comparison comes first because the subtraction is unsigned: for a file smaller than the
  // fixed parts it would wrap to a huge count. Such a file gets 100 digests instead.
  s.app_digests = static_cast<uint32_t>(
      file_bytes > fixed + 4096 ? (file_bytes - fixed - 4096) / sizeof(DigestEntry) : 100);
  return s;
}

DatabaseShape shape_with_large_catalogue(uint64_t file_bytes) {
  DatabaseShape s;
  // No upper limits here, so the catalogue and rules keep their share of a file of any size.
  // 56000000 bytes give 100000 applications, 200000 rules and 40000 strings, where
  // shape_for_file_size() gives 14000, 56000 and 5600.
  s.applications = static_cast<uint32_t>(std::max<uint64_t>(file_bytes / 560, 100));
  s.version_rules = static_cast<uint32_t>(std::max<uint64_t>(file_bytes / 280, 100));
  s.version_strings = static_cast<uint32_t>(std::max<uint64_t>(file_bytes / 1400, 20));
  const uint64_t fixed = s.applications * kAppBytes + s.version_strings * kStringBytes +
                         s.version_rules * (sizeof(VersionRule) + sizeof(IdDigestEntry) / 4);
  s.app_digests = static_cast<uint32_t>(
      file_bytes > fixed + 4096 ? (file_bytes - fixed - 4096) / sizeof(DigestEntry) : 100);
  return s;
}

DatabaseShape shape_for_rules(uint32_t rules) {
  DatabaseShape s;
  // The rule count sets the other sizes, except for a fixed 1000 digests: 1000 rules come with 500
  // applications and 200 strings in each table. The lower limits take over below 200 and 100
  // rules.
  s.applications = std::max<uint32_t>(100, rules / 2);
  s.app_digests = 1000;
  s.version_rules = rules;
  s.version_strings = std::max<uint32_t>(20, rules / 5);
  return s;
}

DatabaseShape shape_for_versioninfo(uint32_t rules) {
  DatabaseShape s = shape_for_rules(rules);
  s.word_list_names = true;
  return s;
}

Database generate_database(const DatabaseShape& shape) {
  Random rng(shape.seed);
  Database db;
  db.model.trusted_vendor_version = 0x00020001u;
  fill_catalogue(rng, shape, db);
  fill_version_tables(rng, shape, db);
  return db;
}

// The vector is built on the first call and lives until the program ends, so callers may keep the
// reference. next_version() has to add its layouts in this same order.
const std::vector<uint16_t>& record_order() {
  static const std::vector<uint16_t> order = [] {
    std::vector<uint16_t> types;
    for (const std::size_t i : kFileOrder) types.push_back(kRecordKinds[i].type);
    return types;
  }();
  return order;
}

namespace {

// One table of the next version: each old entry kept (perhaps edited) or
// removed, new entries inserted; the pieces say where every entry came from.
class TableChanger {
 public:
  TableChanger(Random& rng, const ChangeShape& change) : rng_(rng), change_(change) {}

  // `edit` changes a kept row in place; `make` gives the i-th new row,
  // which goes at the end unless `sorted_by` places it in order.
  template <typename Row, typename Edit, typename Make, typename Less = std::nullptr_t>
  std::vector<Row> change(const std::vector<Row>& old, bool may_remove, Edit edit, Make make,
                          std::vector<TablePiece>& pieces, Less sorted_by = nullptr) {
    // Rounded to the nearest row: with a share of 0.01, a table of 1000 rows gains 10, one of 50
    // gains 1 and one of 49 gains none. All new rows are made before the pass, so their draws come
    // before the rolls for the old ones.
    const auto added = static_cast<uint32_t>(double(old.size()) * change_.added + 0.5);
    std::vector<Row> fresh;
    for (uint32_t i = 0; i < added; ++i) fresh.push_back(make(i));
    if constexpr (!std::is_same_v<Less, std::nullptr_t>) {
      std::sort(fresh.begin(), fresh.end(), sorted_by);
    }
    std::vector<Row> out;
    out.reserve(old.size() + fresh.size());
    std::size_t next_fresh = 0;
    for (uint32_t k = 0; k < old.size(); ++k) {
      // A merge of two sorted lists, which holds only if `old` is sorted by the same comparison. A
      // new row equal to an old one goes after it.
      if constexpr (!std::is_same_v<Less, std::nullptr_t>) {
        while (next_fresh < fresh.size() && sorted_by(fresh[next_fresh], old[k])) {
          append_new(out, fresh[next_fresh++], pieces);
        }
      }
      // One roll decides a row's fate. With removed = edited = 0.005, a roll of 0.003 removes the
      // row, 0.007 edits it and 0.5 keeps it. Where removal is not allowed, 0.003 keeps the row
      // unedited, so the share of edits is the same in both kinds of table. In a sorted table
      // `edit` must leave the sort key alone.
      const double roll = rng_.unit();
      if (may_remove && roll < change_.removed) continue;
      Row e = old[k];
      if (roll >= change_.removed && roll < change_.removed + change_.edited) edit(e);
      out.push_back(e);
      // An edited row still counts as coming from the old table, since the delta stores it as
      // differences from its old bytes. Ten old rows with row 4 removed and one row added at the
      // end give the pieces {true, 0, 4}, {true, 5, 5} and {false, 0, 1}.
      if (!pieces.empty() && pieces.back().from_old &&
          pieces.back().old_first + pieces.back().count == k) {
        ++pieces.back().count;
      } else {
        pieces.push_back({true, k, 1});
      }
    }
    while (next_fresh < fresh.size()) append_new(out, fresh[next_fresh++], pieces);
    return out;
  }

 private:
  template <typename Row>
  static void append_new(std::vector<Row>& out, const Row& e, std::vector<TablePiece>& pieces) {
    // Neighbouring new rows share one piece. Its old_first stays 0 and is not read, because
    // delta_file() takes these bytes from the new file.
    out.push_back(e);
    if (!pieces.empty() && !pieces.back().from_old) {
      ++pieces.back().count;
    } else {
      pieces.push_back({false, 0, 1});
    }
  }

  // Both are held by reference, so they must outlive the changer, and its draws are part of the
  // caller's sequence.
  Random& rng_;
  const ChangeShape& change_;
};

template <typename Row>
uint32_t next_id(const std::vector<Row>& table) {
  // The highest id plus one, not the row count plus one, since a table that lost rows has gaps. An
  // empty table starts at 1.
  uint32_t id = 0;
  for (const Row& e : table) id = std::max(id, e.id);
  return id + 1;
}

// The size of the group-membership record of `m`.
std::size_t membership_bytes(const SignatureModel& m) {
  // Membership entries vary in length, so the record cannot be measured as rows times entry size
  // as whole_table() does. A wrong sum here would make the layout miss the new file's size, which
  // delta_file() answers with an exception.
  std::size_t size = 0;
  for (const MemberRow& r : m.membership) {
    size += kGroupEntryFixedSize + r.categories.size() * kGroupEntryCategorySize;
  }
  return size;
}

}  // namespace

// Tables that others refer to by id never lose rows here; only application digests and rules do.
// New references are drawn as 1 to the table's size, so `old` should have ids without gaps, as
// generate_database() makes them.
NextVersion next_version(const Database& old, const ChangeShape& change) {
  Random rng(change.seed);
  NextVersion next;
  next.layout.reserve(record_order().size());  // layout() hands out references into it
  // Version digests and trusted subjects do not change in this function, so the copied
  // digest_sources and subjects still match their rows.
  next.database = old;
  const SignatureModel& was = old.model;
  SignatureModel& m = next.database.model;
  m.version = was.version + 1;
  if (was.trusted_vendor_version) m.trusted_vendor_version = *was.trusted_vendor_version + 1;
  TableChanger changer(rng, change);
  // Each call of layout() or whole() appends the next record, so the calls below must follow
  // record_order(). delta_file() pairs a layout with a record of the old file by index and does
  // not compare their types.
  auto layout = [&](uint16_t type) -> std::vector<TablePiece>& {
    next.layout.push_back({type, record_kind(type)->entry_size, {}});
    return next.layout.back().pieces;
  };
  const auto whole = [&](uint16_t type, std::size_t bytes) {
    // One piece of single-byte entries that covers the entire record, which lets records of any
    // inner structure be described as copied.
    next.layout.push_back({type, 1, {{true, 0, static_cast<uint32_t>(bytes)}}});
  };
  // A table kept as it is: its rows' bytes.
  const auto whole_table = [&](uint16_t type, std::size_t rows) {
    whole(type, rows * record_kind(type)->entry_size);
  };
  const auto rename = [&](NamedRow& e) { e.name = fitted(RECORD_VENDORS, e.name + " (renamed)"); };

  whole_table(RECORD_CATEGORIES, was.categories.size());
  whole_table(RECORD_GROUPS, was.groups.size());
  whole(RECORD_GROUP_MEMBERSHIP, membership_bytes(was));

  // One counter serves vendors, applications and file versions in turn. The lambdas use it by
  // reference, so it may be set anew only after the previous table is complete.
  uint32_t id = next_id(was.vendors);
  m.vendors = changer.change(
      was.vendors, false, rename,
      [&](uint32_t) { return named(RECORD_VENDORS, id++, capitalised(word(rng)) + " Labs"); },
      layout(RECORD_VENDORS));
  id = next_id(was.apps);
  m.apps = changer.change(
      was.apps, false, [&](AppRow& a) { a.category = 1 + rng.below(40); },
      [&](uint32_t) {
        AppRow a;
        a.id = id;
        a.name = fitted(RECORD_APPS, capitalised(word(rng)) + " Player " + std::to_string(id));
        ++id;
        a.category = 1 + rng.below(40);
        // Reads the vendors of the new version, so a new application can belong to a vendor added
        // just above. The vendor table has to be finished first.
        a.vendor = 1 + rng.below(static_cast<uint32_t>(m.vendors.size()));
        return a;
      },
      layout(RECORD_APPS));
  const auto app_count = static_cast<uint32_t>(m.apps.size());
  // Nothing refers to a digest row, so rows may go. An edit only points the digest at another
  // application and leaves the bytes that order the table.
  m.app_digests = changer.change(
      was.app_digests, true, [&](DigestRow& d) { d.id = 1 + rng.below(app_count); },
      [&](uint32_t) { return random_digest(rng, 1 + rng.below(app_count)); },
      layout(RECORD_APP_DIGESTS), digest_less);
  whole_table(RECORD_TRUSTED_VENDORS, was.trusted_vendors.size());
  whole_table(RECORD_TRUSTED_SUBJECTS, was.trusted_subjects.size());

  // Rules refer to these rows by id, so none is removed. The table is passed from the old version
  // while the result goes into the new one.
  const auto strings = [&](const std::vector<NamedRow>& table, uint16_t type, const char* suffix) {
    uint32_t string_id = next_id(table);
    return changer.change(
        table, false, [&](NamedRow& e) { e.name = fitted(type, e.name + suffix); },
        [&](uint32_t) {
          const uint32_t new_id = string_id++;
          return named(type, new_id, word(rng) + " " + std::to_string(new_id));
        },
        layout(type));
  };
  // The string tables are not taken in number order: string 2 comes after string 4 and the version
  // digests, to match the order of the records in the file.
  m.products = strings(was.products, RECORD_VERSIONINFO_STRING1, " Plus");
  m.file_names = strings(was.file_names, RECORD_VERSIONINFO_STRING3, ".new");
  id = next_id(was.file_versions);
  m.file_versions = changer.change(
      was.file_versions, false,
      [&](NamedRow& e) { e.name = fitted(RECORD_VERSIONINFO_STRING4, version_string(rng)); },
      [&](uint32_t) { return named(RECORD_VERSIONINFO_STRING4, id++, version_string(rng)); },
      layout(RECORD_VERSIONINFO_STRING4));
  whole_table(RECORD_VERSIONINFO_DIGESTS, was.version_digests.size());
  m.companies = strings(was.companies, RECORD_VERSIONINFO_STRING2, " International");
  whole_table(RECORD_VERSIONINFO_KEYS, was.version_keys.size());
  // Rules come after all string tables because random_rule() draws from the sizes in `m`, so a new
  // rule can use strings added in this version.
  m.rules = changer.change(
      was.rules, true, [&](RuleRow& r) { r.rule.app_id = 1 + rng.below(app_count); },
      [&](uint32_t) { return random_rule(rng, m); }, layout(RECORD_VERSIONINFO_RULES));
  // The value went up by one but its size did not change, so this too is a copy; the delta carries
  // the increase as a difference over the old bytes.
  whole(RECORD_TRUSTED_VENDOR_VERSION, kTrustedVendorVersionSize);
  return next;
}

namespace {

// The table changes of varied_next_version: one pass over a table, with
// the removals, edits and moves rolled entry by entry and the additions
// placed at positions drawn beforehand.
class TableVariation {
 public:
  TableVariation(Random& rng, const ChangeShape& change) : rng_(rng), change_(change) {}

  template <typename Row, typename Edit, typename Make, typename Less = std::nullptr_t>
  std::vector<Row> vary(const std::vector<Row>& old, Edit edit, Make make,
                        Less sorted_by = nullptr) {
    constexpr bool sorted = !std::is_same_v<Less, std::nullptr_t>;
    // At least one row is added whatever the share, so the result is never empty.
    // varied_next_version() relies on that when it takes front() of a table or draws from its
    // size.
    const auto added =
        std::max<uint32_t>(1, static_cast<uint32_t>(double(old.size()) * change_.added + 0.5));
    std::vector<Row> fresh;
    for (uint32_t i = 0; i < added; ++i) fresh.push_back(make(i));
    // Unsorted: half the new entries go before old entries drawn at random,
    // the rest after the last.
    std::vector<uint32_t> before;  // old positions, ascending
    if constexpr (sorted) {
      std::sort(fresh.begin(), fresh.end(), sorted_by);
    } else {
      // Of five new rows, two get positions and three go at the end. Sorting the positions lets
      // the single pass below serve them with one index, which counts through `before` and `fresh`
      // together; several rows may go before the same old row.
      for (uint32_t i = 0; i < added / 2 && !old.empty(); ++i) {
        before.push_back(rng_.below(old.size()));
      }
      std::sort(before.begin(), before.end());
    }
    // One old row is edited whatever its roll, and is thereby spared from removal and moving, so
    // even a tiny table shows an edit.
    const uint32_t edited_anyway = old.empty() ? 0 : rng_.below(old.size());
    std::vector<Row> out, moved;
    out.reserve(old.size() + fresh.size());
    std::size_t next_fresh = 0;
    for (uint32_t k = 0; k < old.size(); ++k) {
      if constexpr (sorted) {
        while (next_fresh < fresh.size() && sorted_by(fresh[next_fresh], old[k])) {
          out.push_back(fresh[next_fresh++]);
        }
      } else {
        for (; next_fresh < before.size() && before[next_fresh] == k; ++next_fresh) {
          out.push_back(fresh[next_fresh]);
        }
      }
      // The shares are bands of one roll. With removed 0.01, edited 0.02 and moved 0.03, a roll
      // below 0.01 drops the row, below 0.03 edits it and below 0.06 moves it. A sorted table has
      // no moves: such a row stays where its order puts it.
      const double roll = rng_.unit();
      if (roll < change_.removed && k != edited_anyway) continue;
      Row e = old[k];
      const double edit_below = change_.removed + change_.edited;
      if (k == edited_anyway || roll < edit_below) {
        edit(e);
      } else if (!sorted && roll < edit_below + change_.moved) {
        moved.push_back(std::move(e));
        continue;
      }
      out.push_back(std::move(e));
    }
    // Moved rows keep their relative order and land after the old rows that stayed, ahead of the
    // new rows still waiting.
    for (Row& e : moved) out.push_back(std::move(e));
    while (next_fresh < fresh.size()) out.push_back(fresh[next_fresh++]);
    return out;
  }

  // A name edited as editors do: grown by a word or several, cut short, or
  // written anew, in the field of `type`.
  std::string edited_name(uint16_t type, const std::string& name) {
    switch (rng_.below(4)) {
      case 0: return fitted(type, name + " " + capitalised(word(rng_)));
      case 1: {
        std::string grown = name;
        for (uint32_t n = 2 + rng_.below(4); n > 0; --n) grown += " " + word(rng_);
        return fitted(type, grown);
      }
      case 2:
        // Keeps at least 3 characters and drops at least one: "Nortek" becomes 3 to 5 characters
        // long. The result needs no fitting because it is shorter than a name that already fit.
        // Names of 4 characters or fewer are written anew.
        if (name.size() > 4) return name.substr(0, 3 + rng_.below(name.size() - 3));
        [[fallthrough]];
      default: return fitted(type, capitalised(word(rng_)) + " " + word(rng_));
    }
  }

  // A new name of one to five words.
  std::string new_name(uint16_t type, uint32_t id) {
    std::string name = capitalised(word(rng_));
    // Adds zero to four words, and the id at the end tells apart names that drew the same words,
    // unless the field cuts it off.
    for (uint32_t n = rng_.below(5); n > 0; --n) name += " " + word(rng_);
    return fitted(type, name + " " + std::to_string(id));
  }

 private:
  Random& rng_;
  const ChangeShape& change_;
};

// The ids a table defines, for keeping references to them.
template <typename Row>
std::unordered_set<uint32_t> ids_of(const std::vector<Row>& table) {
  std::unordered_set<uint32_t> ids;
  for (const Row& e : table) ids.insert(e.id);
  return ids;
}

// A reference to an id the table no longer defines moves to `fallback` (an
// id it does, or 0 where 0 means none).
void keep_defined(uint32_t& id, const std::unordered_set<uint32_t>& defined, uint32_t fallback) {
  // An id of 0 is left alone even when the fallback is another value, since in a rule's string ids
  // it means any. If row 7 was removed, a reference to 7 becomes the fallback.
  if (id != 0 && !defined.contains(id)) id = fallback;
}

}  // namespace

// Tables are varied in the order of their references: a table comes after those it draws ids from.
// Rows kept from `old` may still name removed rows, so each table with references is swept by
// keep_defined() once the tables it refers to are final.
Database varied_next_version(const Database& old, const ChangeShape& change) {
  Random rng(change.seed);
  TableVariation vary(rng, change);
  Database next;
  const SignatureModel& was = old.model;
  SignatureModel& m = next.model;
  m = was;
  m.version = was.version + 1;
  if (was.trusted_vendor_version) m.trusted_vendor_version = *was.trusted_vendor_version + 1;
  const auto named_table = [&](const std::vector<NamedRow>& table, uint16_t type) {
    // Captured by reference and raised for every new row, so new ids continue after the highest
    // old one and do not reuse the id of a row removed in this version.
    uint32_t id = next_id(table);
    return vary.vary(
        table, [&](NamedRow& e) { e.name = vary.edited_name(type, e.name); },
        [&](uint32_t) {
          const uint32_t new_id = id++;
          return named(type, new_id, vary.new_name(type, new_id));
        });
  };

  m.categories = named_table(was.categories, RECORD_CATEGORIES);
  // A group's membership entry is read by its place, so groups are not moved
  // or removed: they are renamed, and a new one comes with its entry.
  ChangeShape keep_groups = change;
  keep_groups.removed = keep_groups.moved = 0;
  TableVariation vary_groups(rng, keep_groups);
  uint32_t group_id = next_id(was.groups);
  m.groups = vary_groups.vary(
      was.groups, [&](NamedRow& e) { e.name = vary.edited_name(RECORD_GROUPS, e.name); },
      [&](uint32_t) {
        const uint32_t id = group_id++;
        return named(RECORD_GROUPS, id, vary.new_name(RECORD_GROUPS, id));
      });
  const auto category_count = static_cast<uint32_t>(m.categories.size());
  const auto categories = ids_of(m.categories);
  for (MemberRow& member : m.membership) {
    if (rng.below(2) == 0 && !member.categories.empty()) member.categories.pop_back();
    if (rng.below(2) == 0) member.categories.push_back(m.categories[rng.below(category_count)].id);
    // Done after the random changes, to drop categories that did not survive. The ids added above
    // come from the new table and so always stay; an entry may end up with no category.
    std::erase_if(member.categories, [&](uint32_t c) { return !categories.contains(c); });
  }
  for (std::size_t g = m.membership.size(); g < m.groups.size(); ++g) {
    MemberRow member;
    member.group_id = m.groups[g].id;
    for (uint32_t n = 1 + rng.below(4); n > 0; --n) {
      member.categories.push_back(m.categories[rng.below(category_count)].id);
    }
    // std::unique drops only neighbouring duplicates, so the list is sorted first. One to four
    // draws thus leave one to four different categories.
    std::sort(member.categories.begin(), member.categories.end());
    member.categories.erase(std::unique(member.categories.begin(), member.categories.end()),
                            member.categories.end());
    m.membership.push_back(std::move(member));
  }

  m.vendors = named_table(was.vendors, RECORD_VENDORS);
  const auto vendor_count = static_cast<uint32_t>(m.vendors.size());
  uint32_t app_id = next_id(was.apps);
  m.apps = vary.vary(
      was.apps,
      [&](AppRow& a) {
        // Three independent chances, so an application picked for an edit may come out unchanged:
        // 1/2 * 1/2 * 2/3, or one time in six, none of them applies.
        if (rng.below(2) == 0) a.name = vary.edited_name(RECORD_APPS, a.name);
        if (rng.below(2) == 0) a.category = m.categories[rng.below(category_count)].id;
        if (rng.below(3) == 0) a.vendor = m.vendors[rng.below(vendor_count)].id;
      },
      [&](uint32_t) {
        AppRow a;
        a.id = app_id++;
        a.name = fitted(RECORD_APPS, m.vendors[rng.below(vendor_count)].name + " " +
                                         vary.new_name(RECORD_APPS, a.id));
        a.category = m.categories[rng.below(category_count)].id;
        a.vendor = m.vendors[rng.below(vendor_count)].id;
        return a;
      });
  const auto vendors = ids_of(m.vendors);
  for (AppRow& a : m.apps) {
    // An application whose category or vendor was removed moves to the first row of that table,
    // which vary() guarantees to exist.
    keep_defined(a.category, categories, m.categories.front().id);
    keep_defined(a.vendor, vendors, m.vendors.front().id);
  }
  const auto app_count = static_cast<uint32_t>(m.apps.size());
  // Draws a row and reads its id, not a number up to the count: after removals the ids have gaps,
  // and a plain number could name no application.
  const auto any_app = [&] { return m.apps[rng.below(app_count)].id; };
  m.app_digests = vary.vary(
      was.app_digests, [&](DigestRow& d) { d.id = any_app(); },
      [&](uint32_t) { return random_digest(rng, any_app()); }, digest_less);
  const auto apps = ids_of(m.apps);
  // Only ids change here, so the digests remain in sorted order.
  for (DigestRow& d : m.app_digests) keep_defined(d.id, apps, m.apps.front().id);

  m.trusted_vendors = named_table(was.trusted_vendors, RECORD_TRUSTED_VENDORS);
  const auto trusted_count = static_cast<uint32_t>(m.trusted_vendors.size());
  const auto any_trusted = [&] { return m.trusted_vendors[rng.below(trusted_count)].id; };
  // Continues after the old subjects, so that new ones for a vendor do not start again at the
  // numbers given to its first subjects.
  uint32_t subject = static_cast<uint32_t>(was.trusted_subjects.size());
  m.trusted_subjects = vary.vary(
      was.trusted_subjects, [&](DigestRow& d) { d.id = any_trusted(); },
      [&](uint32_t) {
        const NamedRow& vendor = m.trusted_vendors[rng.below(trusted_count)];
        return md5_row(vendor.id, subject_of(vendor.name, subject++));
      });
  const auto trusted = ids_of(m.trusted_vendors);
  for (DigestRow& d : m.trusted_subjects) keep_defined(d.id, trusted, m.trusted_vendors.front().id);

  m.products = named_table(was.products, RECORD_VERSIONINFO_STRING1);
  m.companies = named_table(was.companies, RECORD_VERSIONINFO_STRING2);
  m.file_names = named_table(was.file_names, RECORD_VERSIONINFO_STRING3);
  uint32_t version_id = next_id(was.file_versions);
  m.file_versions = vary.vary(
      was.file_versions,
      [&](NamedRow& e) { e.name = fitted(RECORD_VERSIONINFO_STRING4, version_string(rng)); },
      [&](uint32_t) {
        return named(RECORD_VERSIONINFO_STRING4, version_id++, version_string(rng));
      });
  uint32_t digest_id = next_id(was.version_digests);
  // An edited digest gets new bytes under its old id, so the rules that refer to it remain valid.
  m.version_digests = vary.vary(
      was.version_digests, [&](DigestRow& d) { d = md5_row(d.id, digest_source(rng, d.id)); },
      [&](uint32_t) {
        const uint32_t id = digest_id++;
        return md5_row(id, digest_source(rng, id));
      });
  uint32_t key_id = next_id(was.version_keys);
  // Changes 4 bytes in place. The offset is at most the key size minus 4, so the write ends within
  // the key.
  m.version_keys = vary.vary(
      was.version_keys, [&](KeyRow& k) { rng.fill(k.key.data() + rng.below(k.key.size() - 3), 4); },
      [&](uint32_t) {
        KeyRow k;
        k.id = key_id++;
        rng.fill(k.key.data(), k.key.size());
        return k;
      });
  m.rules = vary.vary(
      was.rules,
      [&](RuleRow& r) {
        // Each edit changes one reference. The string id is drawn as a position and may fall into
        // a gap, which the sweep over the rules below repairs; the other two come from existing
        // rows.
        switch (rng.below(3)) {
          case 0: r.rule.app_id = any_app(); break;
          case 1: r.rule.string1_id = maybe_id(rng, 80, m.products.size()); break;
          default: r.rule.key_id = m.version_keys[rng.below(m.version_keys.size())].id;
        }
      },
      [&](uint32_t) { return random_rule(rng, m); });
  const auto products = ids_of(m.products), companies = ids_of(m.companies),
             file_names = ids_of(m.file_names), file_versions = ids_of(m.file_versions),
             digests = ids_of(m.version_digests), keys = ids_of(m.version_keys);
  // This sweep covers old, edited and new rules alike. With product ids 1, 2 and 4, a draw from
  // the table's size can give 3, which becomes 0. A rule that loses a string therefore matches any
  // text in that place, while application, digest and key must name a row and fall back to the
  // first.
  for (RuleRow& row : m.rules) {
    VersionRule& r = row.rule;
    keep_defined(r.app_id, apps, m.apps.front().id);
    keep_defined(r.string1_id, products, 0);
    keep_defined(r.string2_id, companies, 0);
    keep_defined(r.string3_id, file_names, 0);
    keep_defined(r.string4_id, file_versions, 0);
    keep_defined(r.digest_id, digests, m.version_digests.front().id);
    keep_defined(r.key_id, keys, m.version_keys.front().id);
  }
  next.digest_sources = old.digest_sources;
  next.subjects = old.subjects;
  return next;
}

// Raises every application id together with the references to it, so application 5 becomes 6 in
// its own row, its digests and its rules. What the database says is unchanged while bytes differ
// throughout these tables. The parameter is a copy, so the caller's database stays as it was.
Database renumbered(Database db) {
  for (auto& app : db.model.apps) ++app.id;
  for (auto& digest : db.model.app_digests) ++digest.id;
  for (auto& rule : db.model.rules) ++rule.rule.app_id;
  return db;
}

// Builds the texts, digest source and key that rule k asks for. It needs digest_sources to match
// version_digests row by row, as generate_database() and next_version() leave them. An index k
// past the last rule throws std::out_of_range.
VersionQuery query_for_rule(const Database& db, uint32_t k) {
  const SignatureModel& m = db.model;
  const VersionRule& r = m.rules.at(k).rule;
  // Searches by id rather than by position, so gaps and moved rows do not matter. An id that is
  // not found gives an empty text, the same as a string id of 0. The return type is spelled out
  // because the empty braces could not supply one.
  const auto text_of = [](const std::vector<NamedRow>& table, uint32_t id) -> std::string {
    for (const NamedRow& e : table) {
      if (e.id == id) return e.name;
    }
    return {};
  };
  VersionQuery q;
  q.product = r.string1_id ? text_of(m.products, r.string1_id) : "";
  q.company = r.string2_id ? text_of(m.companies, r.string2_id) : "";
  q.file_name = r.string3_id ? text_of(m.file_names, r.string3_id) : "";
  q.file_version = r.string4_id ? text_of(m.file_versions, r.string4_id) : "";
  // The index found in the digest table selects the source, since only the digest row carries the
  // id.
  for (std::size_t n = 0; n < m.version_digests.size(); ++n) {
    if (m.version_digests[n].id == r.digest_id) q.digest_source = db.digest_sources.at(n);
  }
  for (const KeyRow& key : m.version_keys) {
    if (key.id == r.key_id) q.key.assign(key.key.begin(), key.key.end());
  }
  return q;
}

}  // namespace zurin::bench
