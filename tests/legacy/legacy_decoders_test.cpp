// Shrink, reduce and implode on hand-made streams: the cases real archives
// rarely show (partial clear, KwKwK, byte 144, longest and pre-start matches,
// long lengths, both dictionary sizes with both tree counts) and the limits
// that keep corrupt data inside the decoders' tables.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/legacy_decoders.h"
#include "legacy/legacy_fixtures.h"
#include "legacy/legacy_harness.h"

namespace {

using namespace legacy_test;
using testsupport::Crc32;
using testsupport::ToBytes;

// ------------------------------------------------------------------ shrink --

Bytes Codes9(const std::vector<std::pair<int, int>>& codes) {
  BitWriter w;
  for (auto [code, width] : codes) w.Bits(static_cast<std::uint32_t>(code), width);
  return w.Data();
}

TEST(Unshrink, CodeDefinedByItsOwnStepRepeatsThePreviousString) {
  // 'a', then 257 and 258 before they exist: "a" + "aa" + "aaa".
  const Bytes data = Codes9({{'a', 9}, {257, 9}, {258, 9}});
  const auto r = Decode(Shrunk(6), data);
  EXPECT_EQ(r.Output, ToBytes("aaaaaa"));
  EXPECT_EQ(r.Crc, Crc32(r.Output));
}

TEST(Unshrink, PartialClearFreesLeavesAndReusesTheLowestCodesFirst) {
  // Before the clear: 257 "ab", 258 "bc", 259 "ca", 260 "abb", 261 "bca",
  // 262 "abbd". 257, 258 and 260 are prefixes of others and survive; 259, 261
  // and 262 are freed. Afterwards 259 "de", 261 "ed", 262 "dea", 263 "abbd"
  // are assigned; then 256,1 widens codes to 10 bits.
  const Bytes data = Codes9({{'a', 9}, {'b', 9}, {'c', 9}, {257, 9}, {258, 9}, {260, 9}, {'d', 9},
                             {256, 9}, {2, 9},
                             {'e', 9}, {259, 9}, {260, 9}, {262, 9},
                             {256, 9}, {1, 9},
                             {263, 10}, {261, 10}});
  const std::string want = std::string("abc") + "ab" + "bc" + "abb" + "d" + "e" + "de" + "abb" + "dea" + "abbd" + "ed";
  const auto r = Decode(Shrunk(static_cast<std::int32_t>(want.size())), data);
  EXPECT_EQ(std::string(r.Output.begin(), r.Output.end()), want);
  EXPECT_EQ(r.Crc, Crc32(ToBytes(want)));
}

TEST(Unshrink, StopsAtTheEndOfTheInputNotAtTheExpectedSize) {
  const Bytes data = Codes9({{'x', 9}, {'y', 9}, {257, 9}});
  EXPECT_EQ(Decode(Shrunk(100), data).Output, ToBytes("xyxy"));
  // Output past the entry's size fails its check.
  EXPECT_THROW(Decode(Shrunk(2), data), ar::EArZipBadCRC);
}

// ------------------------------------------------------------------ reduce --

std::array<Bytes, 256> SampleFollowers() {
  std::array<Bytes, 256> f;
  f['a'] = ToBytes("bcd");        // 3 followers: 2-bit index
  f['b'] = ToBytes("a");          // 1 follower: 1-bit index
  f[144] = {0, 3, 0x81};
  f[0] = ToBytes("a");
  Bytes many;
  for (int i = 0; i < 32; ++i) many.push_back(static_cast<std::uint8_t>('A' + i));
  f['z'] = many;                  // 32 followers: 5-bit index
  return f;
}

std::vector<Token> ReduceTokens(int factor) {
  const int mask = 0xFF >> factor;
  const int farthest = (1 << factor) * 256;  // the largest distance the factor can express
  std::vector<Token> t;
  t.push_back(Lit('a'));
  t.push_back(Match(40, 4));              // reaches before the start: zeros
  t.push_back(Lit(144));                  // literal 144 travels as 144, 0
  t.push_back(Lit('b'));
  t.push_back(Lit('a'));
  t.push_back(Lit('z'));
  t.push_back(Lit('Q'));
  std::mt19937 rng(static_cast<unsigned>(factor));
  for (int i = 0; i < farthest + 50; ++i) t.push_back(Lit(static_cast<std::uint8_t>(rng() % 7 + 'a')));
  t.push_back(Match(3, mask + 3));        // length exactly at the mask: one extra length byte of 0
  t.push_back(Match(farthest, 5));
  t.push_back(Match(7, mask + 255 + 3));  // the longest match
  t.push_back(Match(300, 3 + 1));
  t.push_back(Lit(144));
  t.push_back(Lit(0));
  return t;
}

class ExpandFactor : public ::testing::TestWithParam<int> {};

TEST_P(ExpandFactor, DecodesLiteralsByte144AndMatchesUpToTheLongest) {
  const int f = GetParam();
  ReduceWriter w(f, SampleFollowers());
  const auto tokens = ReduceTokens(f);
  for (const Token& t : tokens) w.Add(t);
  const Bytes want = ApplyTokens(tokens);
  ASSERT_EQ(want[1], 0);  // the pre-start match gave zeros
  const auto r = Decode(Reduced(f, static_cast<std::int32_t>(want.size())), w.Data());
  EXPECT_EQ(r.Output, want);
  EXPECT_EQ(r.Crc, Crc32(want));
}

INSTANTIATE_TEST_SUITE_P(Factors, ExpandFactor, ::testing::Values(1, 2, 3, 4));

TEST(Expand, StopsAtTheExpectedSize) {
  ReduceWriter w(2, SampleFollowers());
  for (char c : std::string("abcdefgh")) w.Add(Lit(static_cast<std::uint8_t>(c)));
  EXPECT_EQ(Decode(Reduced(2, 5), w.Data()).Output, ToBytes("abcde"));
}

TEST(FollowerIndexBits, GrowsWithTheSetSize) {
  const std::vector<std::pair<int, int>> table = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {16, 4},
                                                  {17, 5}, {32, 5}};
  for (auto [n, bits] : table) EXPECT_EQ(ar::TArReducer::FollowerIndexBits(static_cast<std::uint8_t>(n)), bits) << n;
}

// ----------------------------------------------------------------- implode --

std::vector<Token> ImplodeTokens(bool dict8k, int minMatch) {
  const int farthest = dict8k ? 8192 : 4096;
  std::vector<Token> t;
  t.push_back(Lit('K'));
  t.push_back(Match(100, minMatch));                 // before the start: zeros
  std::mt19937 rng(dict8k ? 8 : 4);
  for (int i = 0; i < farthest + 20; ++i) t.push_back(Lit(static_cast<std::uint8_t>(rng() & 0xFF)));
  t.push_back(Match(1, minMatch));                    // the shortest match
  t.push_back(Match(farthest, 10));                   // the farthest distance
  t.push_back(Match(5, minMatch + 62));               // longest without extra bits
  t.push_back(Match(17, minMatch + 63));              // length value 63 plus 8 bits of 0
  t.push_back(Match(2000, minMatch + 63 + 255));      // the longest match
  t.push_back(Lit(0));
  t.push_back(Lit(255));
  return t;
}

struct ImplodeCase {
  bool Dict8k;
  bool ThreeTrees;
};

class ExplodeVariant : public ::testing::TestWithParam<ImplodeCase> {};

TEST_P(ExplodeVariant, DecodesEveryTokenKind) {
  const auto [dict8k, three] = GetParam();
  std::optional<SfTree> lit;
  if (three) lit = Mixed256();
  ImplodeWriter w(dict8k, lit, Mixed64(), Mixed64());
  const auto tokens = ImplodeTokens(dict8k, w.MinMatch());
  for (const Token& t : tokens) w.Add(t);
  const Bytes want = ApplyTokens(tokens);
  ASSERT_EQ(want[1], 0);
  const auto r = Decode(Imploded(dict8k, three, static_cast<std::int32_t>(want.size())), w.Data());
  EXPECT_EQ(r.Output, want);
  EXPECT_EQ(r.Crc, Crc32(want));
}

INSTANTIATE_TEST_SUITE_P(Variants, ExplodeVariant,
                         ::testing::Values(ImplodeCase{false, true}, ImplodeCase{true, false},
                                           ImplodeCase{false, false}, ImplodeCase{true, true}),
                         [](const auto& info) {
                           return std::string(info.param.Dict8k ? "8K" : "4K") + (info.param.ThreeTrees ? "3T" : "2T");
                         });

TEST(Explode, TwoTreesMeanMatchesOfTwoBytesAndRawLiterals) {
  // Length value 0 with two trees is a 2-byte match.
  ImplodeWriter w(false, std::nullopt, SfTree::Uniform(64, 6), SfTree::Uniform(64, 6));
  const std::vector<Token> tokens = {Lit('x'), Lit('y'), Match(2, 2), Match(1, 2)};
  for (const Token& t : tokens) w.Add(t);
  EXPECT_EQ(Decode(Imploded(false, false, 6), w.Data()).Output, ToBytes("xyxyyy"));
}

// ----------------------------------------------------- corrupt data limits --

struct CorruptCase {
  const char* Name;
  DecodeParams Params;
  Bytes Data;
  ar::TArInvalidReason Reason;
};

Bytes TreeDescription(std::vector<std::uint8_t> runs) {
  BitWriter w;
  w.Bits(static_cast<std::uint32_t>(runs.size() - 1), 8);
  for (auto r : runs) w.Bits(r, 8);
  for (int i = 0; i < 64; ++i) w.Bits(0xA5, 8);  // some data after it
  return w.Data();
}

std::vector<CorruptCase> CorruptCases() {
  std::vector<CorruptCase> c;
  // Five code-size increases would take codes to 14 bits.
  c.push_back({"ShrinkCodeSizeAbove13", Shrunk(100),
               Codes9({{'a', 9}, {256, 9}, {1, 9}, {256, 10}, {1, 10}, {256, 11}, {1, 11}, {256, 12}, {1, 12},
                       {256, 13}, {1, 13}, {'b', 14}, {'c', 14}}),
               ar::TArInvalidReason::ShrinkCodeSize});
  // A free code other than the next one becomes the old code, and then
  // refers to itself: the chain would never end.
  c.push_back({"ShrinkEndlessChain", Shrunk(100), Codes9({{'a', 9}, {300, 9}, {300, 9}, {'b', 9}}),
               ar::TArInvalidReason::ShrinkString});
  {
    BitWriter w;
    w.Bits(33, 6);  // 33 followers for byte 255
    for (int i = 0; i < 40; ++i) w.Bits(0x11, 8);
    c.push_back({"ReduceFollowerCountAbove32", Reduced(1, 100), w.Data(), ar::TArInvalidReason::FollowerCount});
  }
  // A length tree description of 5 x 16 values, and one of 16 values.
  c.push_back({"ImplodeTreeDescribesTooMany", Imploded(false, false, 100),
               TreeDescription({0xF5, 0xF5, 0xF5, 0xF5, 0xF5}), ar::TArInvalidReason::TreeTooManyValues});
  c.push_back({"ImplodeTreeDescribesTooFew", Imploded(false, false, 100), TreeDescription({0xF5}),
               ar::TArInvalidReason::TreeTooFewValues});
  return c;
}

// Each case names the check that fired; the user sees the one message.
TEST(LegacyCorruptData, IsRejectedAsAnInvalidArchive) {
  for (const CorruptCase& k : CorruptCases()) {
    SCOPED_TRACE(k.Name);
    EXPECT_THROW(Decode(k.Params, k.Data), ar::EArZipInvalid);
    try {
      Decode(k.Params, k.Data);
    } catch (const ar::EArZipInvalid& e) {
      EXPECT_EQ(e.Reason(), k.Reason) << ar::ArInvalidReasonName(e.Reason());
      EXPECT_EQ(e.Detail(), ar::ArInvalidReasonName(k.Reason));
      EXPECT_STREQ(e.what(), "Invalid file - not a PKZip file");
    }
  }
}

}  // namespace
