// Randomly corrupted copies of shrunk, reduced, imploded and encrypted
// entries: each must end in an engine error or a CRC mismatch (or, when the
// damage hit only padding bits, in the original bytes). Under the sanitizer
// build this also proves that no copy reads or writes outside a table.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "legacy/legacy_fixtures.h"
#include "legacy/legacy_harness.h"

namespace {

using namespace legacy_test;
using testsupport::Crc32;
using testsupport::ToBytes;

struct Sample {
  const char* Name;
  DecodeParams Params;
  Bytes Data;
  Bytes Plain;
};

std::vector<Token> SampleTokens(unsigned seed, int literals) {
  std::mt19937 rng(seed);
  std::vector<Token> t;
  for (int i = 0; i < literals; ++i) {
    t.push_back(Lit(static_cast<std::uint8_t>("abc\x90xyz"[rng() % 7])));
    if (i % 9 == 8) t.push_back(Match(static_cast<int>(rng() % 40) + 1, static_cast<int>(rng() % 30) + 4));
  }
  return t;
}

std::vector<Sample> Samples() {
  std::vector<Sample> s;
  {
    // Shrink: a growing run of codes, including a code-size step and a partial clear.
    BitWriter w;
    std::vector<std::pair<int, int>> codes = {{'a', 9}, {'b', 9}, {257, 9}, {259, 9}, {'c', 9}, {260, 9},
                                              {256, 9}, {2, 9},   {'d', 9}, {258, 9}, {256, 9}, {1, 9},
                                              {'e', 10}, {257, 10}, {'f', 10}};
    for (auto [c, width] : codes) w.Bits(static_cast<std::uint32_t>(c), width);
    Sample x{"shrink", Shrunk(0), w.Data(), {}};
    x.Plain = Decode(Shrunk(1000), x.Data).Output;
    x.Params.UncompressedSize = static_cast<std::int32_t>(x.Plain.size());
    s.push_back(x);
  }
  for (int f = 1; f <= 4; f += 3) {
    std::array<Bytes, 256> followers;
    followers['a'] = ToBytes("bcx");
    followers['x'] = ToBytes("yz");
    ReduceWriter w(f, followers);
    const auto tokens = SampleTokens(static_cast<unsigned>(f), 150);
    for (const Token& t : tokens) w.Add(t);
    const Bytes plain = ApplyTokens(tokens);
    s.push_back({f == 1 ? "reduce1" : "reduce4", Reduced(f, static_cast<std::int32_t>(plain.size())), w.Data(), plain});
  }
  for (int three = 0; three < 2; ++three) {
    std::optional<SfTree> lit;
    if (three) lit = Mixed256();
    ImplodeWriter w(three == 0, lit, Mixed64(), Mixed64());
    const auto tokens = SampleTokens(static_cast<unsigned>(10 + three), 150);
    for (const Token& t : tokens) w.Add(t);
    const Bytes plain = ApplyTokens(tokens);
    s.push_back({three ? "implode4K3T" : "implode8K2T", Imploded(three == 0, three == 1, static_cast<std::int32_t>(plain.size())),
                 w.Data(), plain});
  }
  {
    // The reduced sample again, encrypted.
    const Sample& r = s[1];
    const std::uint32_t crc = Crc32(r.Plain);
    Sample e{"reduce1-encrypted", r.Params, EncryptEntry("pw", r.Data, static_cast<std::uint8_t>(crc >> 24)), r.Plain};
    e.Params.Password = "pw";
    e.Params.CheckValue = crc;
    s.push_back(e);
  }
  return s;
}

TEST(LegacyFuzz, CorruptedCopiesEndInAnErrorOrACrcMismatch) {
  const auto samples = Samples();
  std::mt19937 rng(20241214);
  constexpr int kCopiesPerSample = 500;
  for (const Sample& base : samples) {
    SCOPED_TRACE(base.Name);
    // The intact copy decodes to its plain bytes.
    const auto intact = Decode(base.Params, base.Data);
    ASSERT_EQ(intact.Output, base.Plain);
    const std::uint32_t want = Crc32(base.Plain);
    ASSERT_EQ(intact.Crc, want);

    int errors = 0, mismatches = 0, unharmed = 0;
    for (int n = 0; n < kCopiesPerSample; ++n) {
      Bytes copy = base.Data;
      switch (rng() % 4) {
        case 0:  // truncated
          copy.resize(rng() % copy.size());
          break;
        case 1:  // one bit flipped
          copy[rng() % copy.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
          break;
        default:  // a few bytes replaced
          for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) copy[rng() % copy.size()] = static_cast<std::uint8_t>(rng());
          break;
      }
      try {
        const auto r = Decode(base.Params, copy);
        if (r.Crc != want) ++mismatches;
        else if (r.Output == base.Plain) ++unharmed;
        else ADD_FAILURE() << "copy " << n << " decoded to other bytes with the right CRC";
      } catch (const ar::EArException&) {
        ++errors;
      }
    }
    EXPECT_EQ(errors + mismatches + unharmed, kCopiesPerSample);
    EXPECT_GT(errors + mismatches, kCopiesPerSample * 9 / 10);
  }
}

}  // namespace
