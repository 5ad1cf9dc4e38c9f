/*
 * Fills a SignatureModel with pseudo-random rows drawn from one seeded generator. Named tables get
 * consecutive ids from a fixed start, and references are drawn from those same ranges, which is
 * why they resolve. The draws share one engine, so adding, removing or moving one changes what the
 * same seed gives from there on.
 */
#include "support/random_model.h"

#include <random>
#include <string>

namespace zurin::test {
namespace {

using namespace produce;

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  // `below` must be at least 1: with 0 the upper bound wraps to 0xFFFFFFFF and any 32-bit value
  // can come back.
  uint32_t number(uint32_t below) {
    return std::uniform_int_distribution<uint32_t>(0, below - 1)(rng_);
  }

  // 0 to `max` bytes of text: printable, UTF-8, and the bytes a source
  // must quote (whitespace at either end, " #", quotes, backslashes, line
  // breaks, other control bytes), so that every round trip through a source
  // meets them.
  std::string name(std::size_t max) {
    static const std::string chars =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,-_()#=\t\xc3\xa9"
        "\"\\\n\r\x01\x7f";
    const std::size_t length = number(static_cast<uint32_t>(max + 1));
    std::string s;
    while (s.size() < length) s += chars[number(static_cast<uint32_t>(chars.size()))];
    return s;
  }

  Digest digest() {
    Digest d;
    for (auto& b : d) b = static_cast<uint8_t>(number(256));
    return d;
  }

  std::vector<NamedRow> named(uint32_t rows, uint32_t first_id, std::size_t max) {
    std::vector<NamedRow> out;
    for (uint32_t i = 0; i < rows; ++i) out.push_back({first_id + i, name(max), 0});
    return out;
  }

 private:
  std::mt19937 rng_;
};

}  // namespace

SignatureModel random_model(uint32_t seed, uint32_t n) {
  Generator g(seed);
  SignatureModel m;
  m.version = g.number(1u << 31);
  if (g.number(2)) m.trusted_vendor_version = g.number(0xFFFFFFFFu);
  m.categories = g.named(n, 10, 63);
  m.groups = g.named(n / 2 + 1, 1, 63);
  for (const NamedRow& group : m.groups) {
    MemberRow member{group.id, {}, 0};
    // With `n` of 0 there is still one group (0 / 2 + 1) but no category to give it, and number(0)
    // would be no valid index.
    if (!m.categories.empty()) member.categories.push_back(m.categories[g.number(n)].id);
    m.membership.push_back(member);
  }
  m.vendors = g.named(n, 100, 63);
  for (uint32_t i = 0; i < n; ++i) {
    m.apps.push_back({1000 + i, g.name(127), m.categories[g.number(n)].id,
                      g.number(2) ? m.vendors[g.number(n)].id : 0, 0});
    // The digest may name an app that a later pass adds; several can share one app while others
    // have none.
    m.app_digests.push_back({g.digest(), 1000 + g.number(n), 0});
  }
  m.trusted_vendors = g.named(n, 200, 63);
  for (uint32_t i = 0; i < n; ++i) m.trusted_subjects.push_back({g.digest(), 200 + g.number(n), 0});
  m.products = g.named(n, 1, 127);
  m.companies = g.named(n, 1, 127);
  m.file_names = g.named(n, 1, 127);
  m.file_versions = g.named(n, 1, 63);
  for (uint32_t i = 0; i < n; ++i) {
    m.version_digests.push_back({g.digest(), 1 + i, 0});
    KeyRow key{1 + i, {}, 0};
    // The limit is drawn anew before each pass, so long keys are rare. number(21) is at most 20,
    // so the loop ends by b = 20 and stays inside the 20-byte key, whose remaining bytes are zero.
    for (uint32_t b = 0; b < g.number(21); ++b) key.key[b] = static_cast<uint8_t>(g.number(256));
    m.version_keys.push_back(key);
    RuleRow rule;
    // 0 stands in for a reference about half the time; the fields without a coin toss are always
    // set.
    rule.rule = {1000 + g.number(n),
                 g.number(2) ? 1 + g.number(n) : 0,
                 g.number(2) ? 1 + g.number(n) : 0,
                 g.number(2) ? 1 + g.number(n) : 0,
                 1 + g.number(n),
                 g.number(2) ? 1 + g.number(n) : 0,
                 1 + g.number(n)};
    m.rules.push_back(rule);
  }
  return m;
}

}  // namespace zurin::test
