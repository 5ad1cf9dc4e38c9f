// A large generated database answers every lookup as its tables say, loaded
// with huge pages and without, and identification from version information
// gives the answers of the rules themselves, on one thread and on many.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "generator/database_files.h"
#include "huge_pages.h"
#include "ident/md5.h"
#include "support/loaded_db.h"

namespace zurin::test {
namespace {

using bench::Database;
using bench::VersionQuery;

// Eight megabytes: several whole huge pages in the digest table.
const Database& database() {
  static const Database db = bench::generate_database(bench::shape_for_file_size(8u << 20));
  return db;
}

const Bytes& file() {
  static const Bytes f = bench::signature_file(database());
  return f;
}

// Identification as the rules read, without the CandidateSet: the id of
// the first matching entry of each table, the candidates, the survivors,
// and the choice between the first and the last survivor.
struct Answer {
  int result;
  uint32_t app_id;
  bool operator==(const Answer&) const = default;
};

template <typename Table, typename Matches>
std::optional<uint32_t> first_id(const Table& table, Matches matches) {
  for (const auto& e : table) {
    if (matches(e)) return e.id;
  }
  return std::nullopt;
}

Answer expected(const Database& db, const VersionQuery& q) {
  const produce::SignatureModel& m = db.model;
  Digest digest;
  ident::md5_digest(q.digest_source.data(), static_cast<uint32_t>(q.digest_source.size()),
                    digest.data());
  const auto digest_id =
      first_id(m.version_digests, [&](const produce::DigestRow& e) { return e.digest == digest; });
  const auto key_id = first_id(m.version_keys, [&](const produce::KeyRow& e) {
    return std::memcmp(e.key.data(), q.key.data(), q.key.size()) == 0;
  });
  if (!digest_id || !key_id) return {RESULT_NOT_FOUND, 0};
  // The generator's names are shorter than their fields, so a field holds
  // the text when its row's name is the text.
  const auto text_id = [](const std::vector<produce::NamedRow>& table, const std::string& text) {
    return first_id(table, [&](const produce::NamedRow& e) { return e.name == text; });
  };
  const uint32_t s1 = text_id(m.products, q.product).value_or(0);
  const auto s2_found = text_id(m.companies, q.company);
  const uint32_t s2 = s2_found.value_or(0);
  const uint32_t s3 = text_id(m.file_names, q.file_name).value_or(0);
  const uint32_t s4 = text_id(m.file_versions, q.file_version).value_or(0);
  const auto agrees = [](uint32_t wanted, uint32_t found) {
    return wanted == 0 || wanted == found;
  };
  std::vector<const sigdb::VersionRule*> survivors;
  for (const produce::RuleRow& row : m.rules) {
    const sigdb::VersionRule& r = row.rule;
    if (r.key_id == *key_id && r.digest_id == *digest_id && agrees(r.string1_id, s1) &&
        agrees(r.string2_id, s2) && agrees(r.string3_id, s3) && agrees(r.string4_id, s4)) {
      survivors.push_back(&r);
    }
  }
  if (survivors.empty()) return {s2_found ? RESULT_OK : RESULT_NOT_FOUND, 0};
  const sigdb::VersionRule& last = *survivors.back();
  const auto sum =
      static_cast<int32_t>(last.string1_id + last.string2_id + last.string3_id + last.string4_id);
  return {RESULT_OK, sum > -99 ? last.app_id : survivors.front()->app_id};
}

Answer identify(zurin_handle db, const VersionQuery& q) {
  Answer a{0, 0xFFFFFFFFu};
  a.result = zurin_get_appid_from_versioninfo(
      db, q.product.c_str(), q.company.c_str(), q.file_name.c_str(), q.file_version.c_str(),
      q.digest_source.data(), static_cast<uint32_t>(q.digest_source.size()), q.key.data(),
      static_cast<uint32_t>(q.key.size()), &a.app_id);
  return a;
}

// Queries made from every 7th rule, some with one string changed so that
// rules are rejected and the fallback result shows.
std::vector<VersionQuery> queries() {
  std::vector<VersionQuery> out;
  const auto rules = static_cast<uint32_t>(database().model.rules.size());
  for (uint32_t k = 0; k < rules; k += 7) {
    VersionQuery q = bench::query_for_rule(database(), k);
    if (k % 3 == 1) q.product += "x";
    if (k % 5 == 2) q.company = "no such company";
    out.push_back(std::move(q));
  }
  return out;
}

void expect_lookups_answer_the_tables(zurin_handle h) {
  const Database& db = database();
  const std::vector<produce::DigestRow>& digests = db.model.app_digests;
  for (std::size_t n = 0; n < digests.size(); n += 101) {
    // The first entry of equal digests answers.
    std::size_t first = n;
    while (first > 0 && digests[first - 1].digest == digests[n].digest) --first;
    uint32_t id = 0;
    ASSERT_EQ(zurin_get_appid(h, digests[n].digest.data(), &id), RESULT_OK);
    ASSERT_EQ(id, digests[first].id) << "digest entry " << n;
  }
  for (std::size_t n = 0; n < db.subjects.size(); ++n) {
    const std::string& s = db.subjects[n];
    ASSERT_EQ(zurin_is_subject_trusted(h, s.data(), static_cast<uint32_t>(s.size())), RESULT_OK);
  }
  for (const VersionQuery& q : queries()) ASSERT_EQ(identify(h, q), expected(db, q));
}

TEST(GeneratedDatabase, AnswersAsItsTablesSayWithAndWithoutHugePages) {
  {
    LoadedDb db(file());
    ASSERT_TRUE(db.ok());
    expect_lookups_answer_the_tables(db.handle());
  }
  HugePagesDisabled plain_pages;
  LoadedDb db(file());
  ASSERT_TRUE(db.ok());
  expect_lookups_answer_the_tables(db.handle());
}

TEST(GeneratedDatabase, IdentificationOnEightThreadsGivesTheRulesAnswers) {
  LoadedDb db(file());
  ASSERT_TRUE(db.ok());
  const std::vector<VersionQuery> all = queries();
  std::vector<Answer> wanted;
  for (const VersionQuery& q : all) wanted.push_back(expected(database(), q));
  // The queries reach every outcome: a rule's answer, and both fallbacks.
  const auto outcomes = [&](int result, bool has_app) {
    return std::count_if(wanted.begin(), wanted.end(), [&](const Answer& a) {
      return a.result == result && (a.app_id != 0) == has_app;
    });
  };
  ASSERT_GT(outcomes(RESULT_OK, true), 100);
  ASSERT_GT(outcomes(RESULT_OK, false), 0);
  ASSERT_GT(outcomes(RESULT_NOT_FOUND, false), 0);

  std::vector<int> mismatches(8, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        for (std::size_t n = static_cast<std::size_t>(t); n < all.size(); n += 3) {
          if (identify(db.handle(), all[n]) != wanted[n]) ++mismatches[static_cast<std::size_t>(t)];
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace zurin::test
