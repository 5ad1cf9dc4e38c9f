/*
 * Tests delta_reconstruct() on payloads made by DeltaWriter, without the file header around them.
 * Tables of small hand-made bodies pin down which deltas apply, with their exact result, and which
 * are refused with nullopt. Random file pairs then check that whole-file deltas round-trip, and
 * the last tests make allocations fail and damage valid bodies. In a triple the first count takes
 * diff bytes, which are added to old bytes, the second takes extra bytes, which are copied, and
 * the third number then moves the old position.
 */
#include "update/delta_reconstruct.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "common/memory.h"
#include "common/memory_faults.h"
#include "support/delta_writer.h"
#include "support/sigfile_builder.h"

namespace zurin::update {
namespace {

using test::Bytes;
using test::ControlTriple;
using test::DeltaBody;
using test::DeltaWriter;

// Runs on payload(), not build(), so the header's magic, versions and checksum play no part here.
// A refusal comes back as nullopt, which differs from an empty result.
std::optional<Bytes> reconstruct(const DeltaWriter& writer, const Bytes& old_data) {
  const Bytes payload = writer.payload();
  std::optional<Reconstruction> r =
      delta_reconstruct(payload.data(), static_cast<uint32_t>(payload.size()), old_data.data(),
                        static_cast<uint32_t>(old_data.size()));
  if (!r) return std::nullopt;
  return Bytes(r->bytes.get(), r->bytes.get() + r->size);
}

// Old data 10 20 30, one triple (2, 1, 0), diff 01 02, extra 7F: 11 22 7F.
DeltaBody worked_example() {
  return {.triples = {{2, 1, 0}}, .diff = {0x01, 0x02}, .extra = {0x7F}};
}
const Bytes kWorkedOld = {0x10, 0x20, 0x30};
const Bytes kWorkedNew = {0x11, 0x22, 0x7F};

TEST(DeltaReconstruct, WorkedExampleBodyIs31Bytes) {
  // Four lengths of 4 bytes, one 12-byte triple, two diff bytes and one extra byte: 16 + 12 + 2 +
  // 1 = 31.
  EXPECT_EQ(test::encode_body(worked_example()).size(), 31u);
  EXPECT_EQ(reconstruct(DeltaWriter().body(worked_example()), kWorkedOld), kWorkedNew);
}

// A delta that must succeed, with the old data it is applied to and the exact bytes it must give.
struct Applies {
  const char* name;
  DeltaWriter delta;
  Bytes old_data;
  Bytes expected;
};

TEST(DeltaReconstruct, AppliesTable) {
  // A complete, valid stream of its own, so a decoder that carried on past the first stream would
  // find readable data instead of an error.
  const Bytes second_stream = test::bzip2_compress(test::encode_body({}));
  // Sums are mod 256: 0x20 + 0xF0 gives 0x10. Where the old position lies outside the old data,
  // the diff byte is taken as it is: from -2, diff 1 2 3 4 over A0 B0 gives 1, 2, A0 + 3, B0 + 4.
  // The third number counts from where the diff bytes ended, so {2, 0, -2} returns to the start.
  // Extra bytes leave the old position alone: in the interleaved case, 7 and 8 are followed by
  // 0x20 + 1, the second old byte.
  const Applies cases[] = {
      {"all lengths 0: empty result", DeltaWriter().body({}), kWorkedOld, {}},
      {"trailer larger than the body", DeltaWriter().body(worked_example()).trailer_offset(1000),
       kWorkedOld, kWorkedNew},
      {"bytes after the stream are ignored",
       DeltaWriter().body(worked_example()).after_stream({0xDE, 0xAD, 0xBE, 0xEF}), kWorkedOld,
       kWorkedNew},
      {"a second stream is ignored",
       DeltaWriter().body(worked_example()).after_stream(second_stream), kWorkedOld, kWorkedNew},
      {"addition wraps; diff 0 keeps the old byte",
       DeltaWriter().body({.triples = {{2, 0, 0}}, .diff = {0xF0, 0x00}}),
       {0x20, 0x55},
       {0x10, 0x55}},
      {"old position -2: first two diff bytes unchanged",
       DeltaWriter().body({.triples = {{0, 0, -2}, {4, 0, 0}}, .diff = {1, 2, 3, 4}}),
       {0xA0, 0xB0},
       {1, 2, 0xA3, 0xB4}},
      {"diff past the end of the old data is copied",
       DeltaWriter().body({.triples = {{4, 0, 0}}, .diff = {1, 2, 3, 4}}),
       {0xA0, 0xB0},
       {0xA1, 0xB2, 3, 4}},
      {"one step over both ends of the old data",
       DeltaWriter().body({.triples = {{0, 0, -2}, {6, 0, 0}}, .diff = {1, 2, 3, 4, 5, 6}}),
       {0xA0, 0xB0},
       {1, 2, 0xA3, 0xB4, 5, 6}},
      {"seek far past the old data",
       DeltaWriter().body({.triples = {{1, 0, 1000}, {1, 0, 0}}, .diff = {1, 2}}),
       {0xA0, 0xB0},
       {0xA1, 2}},
      {"zero-count triple only seeks",
       DeltaWriter().body({.triples = {{0, 0, 1}, {1, 0, 0}}, .diff = {0x05}}),
       {0x10, 0x20},
       {0x25}},
      {"negative seek reuses old bytes",
       DeltaWriter().body(
           {.triples = {{2, 0, -2}, {2, 0, -2}, {2, 0, 0}}, .diff = {1, 1, 2, 2, 3, 3}}),
       {0x10, 0x20},
       {0x11, 0x21, 0x12, 0x22, 0x13, 0x23}},
      {"extra bytes interleave with diff bytes",
       DeltaWriter().body({.triples = {{1, 2, 0}, {1, 1, 0}}, .diff = {1, 1}, .extra = {7, 8, 9}}),
       {0x10, 0x20},
       {0x11, 7, 8, 0x21, 9}},
  };
  for (const Applies& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected value is converted to a filled optional, so the empty result of the first case
    // is not satisfied by nullopt.
    EXPECT_EQ(reconstruct(c.delta, c.old_data), c.expected);
  }
}

TEST(DeltaReconstruct, ZeroDiffsReproduceTheOldHeader) {
  // A file's delta against itself has only zero diff bytes and no extra, so the result must equal
  // the old file, header included.
  const Bytes old_file = test::SigFileBuilder().version(0x00020003).categories({{1, "A"}}).build();
  EXPECT_EQ(reconstruct(DeltaWriter().body(test::whole_file_delta(old_file, old_file)), old_file),
            old_file);
}

TEST(DeltaReconstruct, WholeFileDeltasBetweenRandomFiles) {
  // The fixed seed gives the same files on every run. The sizes cover a new file that is empty,
  // shorter, equal or longer: 100 -> 99 needs diff bytes alone, while 100 -> 7000 takes 100 diff
  // and 6900 extra bytes.
  std::mt19937 rng(7);
  for (std::size_t old_size : {1u, 100u, 5000u}) {
    for (std::size_t new_size : {0u, 1u, 99u, 7000u}) {
      Bytes old_file(old_size), new_file(new_size);
      for (auto& b : old_file) b = static_cast<uint8_t>(rng());
      for (auto& b : new_file) b = static_cast<uint8_t>(rng());
      SCOPED_TRACE(std::to_string(old_size) + " -> " + std::to_string(new_size));
      EXPECT_EQ(
          reconstruct(DeltaWriter().body(test::whole_file_delta(old_file, new_file)), old_file),
          new_file);
    }
  }
}

// A delta that must be refused; each is applied to kWorkedOld.
struct Refused {
  const char* name;
  DeltaWriter delta;
};

// `body` is taken by value, so a change stays within its own case. Unless overridden, the stored
// lengths follow the changed blocks.
DeltaBody with(DeltaBody body, void (*change)(DeltaBody&)) {
  change(body);
  return body;
}

TEST(DeltaReconstruct, RefusedTable) {
  // Most cases break one rule and keep the others. An added diff or extra byte also raises the
  // stored lengths and new size, so only the walk over the triples finds it left over. A count of
  // 3 against a 2-byte diff block still fits the new size of 3, which tells the block's limit from
  // the result's. Seeking to INT32_MAX is itself in range; the one diff byte after it takes the
  // position out.
  const Refused cases[] = {
      {"payload of 3 bytes", DeltaWriter().raw_payload({1, 2, 3})},
      {"payload of the trailer alone", DeltaWriter().raw_payload({31, 0, 0, 0})},
      {"trailer one less than the body", DeltaWriter().body(worked_example()).trailer_offset(-1)},
      {"trailer 0", DeltaWriter().body(worked_example()).size_trailer(0)},
      {"stream cut short", DeltaWriter().body(worked_example()).cut_stream(1)},
      {"stream damaged", DeltaWriter().body(worked_example()).flip_stream_byte(20)},
      {"body of 15 bytes", DeltaWriter().raw_body(Bytes(15, 0))},
      {"negative control length",
       DeltaWriter().body(with(worked_example(), [](DeltaBody& b) { b.control_length = -12; }))},
      {"negative diff length",
       DeltaWriter().body(with(worked_example(), [](DeltaBody& b) { b.diff_length = -1; }))},
      {"negative extra length",
       DeltaWriter().body(with(worked_example(), [](DeltaBody& b) { b.extra_length = -1; }))},
      {"negative new size",
       DeltaWriter().body(with(worked_example(), [](DeltaBody& b) { b.new_size = -3; }))},
      {"bytes after the extra block",
       DeltaWriter().body(with(worked_example(), [](DeltaBody& b) { b.trailing = {0}; }))},
      {"body shorter than its lengths say",
       DeltaWriter().body(with(worked_example(), [](DeltaBody& b) { b.extra_length = 2; }))},
      // 16 + C + D + E = 2^32 + 31, which is 31 only after 32-bit wrap.
      {"lengths that match only after wrap", DeltaWriter().body(with(worked_example(),
                                                                     [](DeltaBody& b) {
                                                                       // 2147483640 is 12 * 178956970, and none of the
                                                                       // three lengths is negative, so neither the sign nor
                                                                       // the multiple-of-12 rule gives this case away.
                                                                       b.control_length =
                                                                           2147483640;
                                                                       b.diff_length = INT32_MAX;
                                                                       b.extra_length = 24;
                                                                     }))},
      {"control length not a multiple of 12", DeltaWriter().body(with(worked_example(),
                                                                      [](DeltaBody& b) {
                                                                        b.control_length = 13;
                                                                        // The added byte makes the body 32 bytes, equal to
                                                                        // 16 + 13 + 2 + 1, so the total agrees and the odd
                                                                        // control length is what remains wrong.
                                                                        b.trailing = {0};
                                                                      }))},
      {"spare all-zero triple",
       DeltaWriter().body(with(worked_example(), [](DeltaBody& b) { b.triples.push_back({}); }))},
      {"too few triples",
       DeltaWriter().body({.triples = {{1, 0, 0}}, .diff = {1, 2}, .new_size = 2})},
      {"diff bytes left over",
       DeltaWriter().body(with(worked_example(), [](DeltaBody& b) { b.diff.push_back(9); }))},
      {"extra bytes left over",
       DeltaWriter().body(with(worked_example(), [](DeltaBody& b) { b.extra.push_back(9); }))},
      {"new size below what the blocks hold",
       DeltaWriter().body(with(worked_example(), [](DeltaBody& b) { b.new_size = 2; }))},
      {"negative diff count",
       DeltaWriter().body({.triples = {{-1, 3, 1}, {1, 0, 0}}, .diff = {1}, .extra = {1, 2, 3}})},
      {"negative extra count",
       DeltaWriter().body({.triples = {{3, -1, 0}, {0, 1, 0}}, .diff = {1, 2, 3}, .extra = {1}})},
      {"diff count past the new size",
       DeltaWriter().body({.triples = {{4, 0, 0}}, .diff = {1, 2}, .extra = {1}, .new_size = 3})},
      {"diff count past the diff block",
       DeltaWriter().body({.triples = {{3, 0, 0}}, .diff = {1, 2}, .extra = {1}})},
      {"extra count past the extra block",
       DeltaWriter().body({.triples = {{1, 2, 0}}, .diff = {1, 2}, .extra = {1}})},
      {"extra count past the new size",
       DeltaWriter().body({.triples = {{0, 4, 0}}, .diff = {}, .extra = {1, 2, 3}, .new_size = 3})},
      // The old position is a signed 32-bit cursor; leaving that range fails.
      {"seek beyond the int32 range",
       DeltaWriter().body({.triples = {{0, 0, INT32_MAX}, {1, 0, 0}}, .diff = {1}})},
      {"seek below the int32 range",
       DeltaWriter().body({.triples = {{0, 0, INT32_MIN}, {0, 0, -1}, {1, 0, 0}}, .diff = {1}})},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reconstruct(c.delta, kWorkedOld), std::nullopt);
  }
}

TEST(DeltaReconstruct, AllocationFailuresFailCleanly) {
  // Allocation 0 is the decompression buffer, 1 the result; ASan's leak check
  // sees to it that the buffer taken first is released.
  for (long succeed : {0L, 1L}) {
    // Built before the failures are armed, so that building the payload does not use up the count.
    const Bytes payload = DeltaWriter().body(worked_example()).payload();
    zurin::testing::fail_allocations_after(succeed);
    auto r = delta_reconstruct(payload.data(), static_cast<uint32_t>(payload.size()),
                               kWorkedOld.data(), 3);
    // Reset before the check, so that nothing after the call runs with failures armed.
    zurin::testing::fail_allocations_after(-1);
    EXPECT_FALSE(r.has_value()) << succeed;
  }
}

// Random damage to every byte of a small valid body: whatever the result, the
// reconstruction returns, stays inside its buffers (the sanitizer builds check
// that), and a success has exactly the new size the body states.
TEST(DeltaReconstruct, DamagedBodiesNeverMisbehave) {
  // The undamaged body is 16 + 36 + 3 + 3 = 58 bytes and applies to kWorkedOld. The old position
  // goes 0, 2, 1, 4; the last diff byte lies past the old data and is copied, giving 11 22 07 03
  // 08 09.
  const Bytes valid = test::encode_body(
      {.triples = {{2, 1, -1}, {0, 0, 3}, {1, 2, -5}}, .diff = {1, 2, 3}, .extra = {7, 8, 9}});
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    Bytes body = valid;
    for (int k = 0; k < 3; ++k) {
      // 0xFF is favoured because in the top byte of a length or count it makes the number
      // negative. The same byte may be hit twice or keep its value, so a body can stay valid.
      body[rng() % body.size()] = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
    }
    // The damage is done before compression: the stream and its trailer are sound, so the changed
    // bytes get as far as the body's own checks.
    const std::optional<Bytes> result = reconstruct(DeltaWriter().raw_body(body), kWorkedOld);
    if (result) {
      // The new size is the fourth length field, at offset 12, read from the damaged body since
      // the damage may have changed it.
      EXPECT_EQ(result->size(), test::load_u32_at(body, 12));
    }
  }
}

}  // namespace
}  // namespace zurin::update
