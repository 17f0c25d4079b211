/*
 * Builds the legacy-method benchmark entries from deterministic sample text and packs them into an
 * archive. A greedy matcher turns the text into literal and match tokens, which the tests' reduce
 * and implode writers encode. A local LZW coder produces the shrunk data, and the tests'
 * encryption helper produces the encrypted stored entry. LegacyArchive then turns each entry into
 * FRepeat archive members through the tests' BuildZip.
 */
#include "legacy_entries.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "legacy/legacy_fixtures.h"
#include "sample_data.h"

namespace bench {

namespace {

using legacy_test::Token;

// Greedy matching against the last position of each three-byte prefix.
std::vector<Token> Tokens(const std::vector<std::uint8_t>& In, int MinLength, int MaxLength, int MaxDistance) {
  std::vector<Token> Out;
  // One slot per 16-bit hash holds the latest start position with that hash, or -1 if there is
  // none yet.
  std::vector<int> Last(1 << 16, -1);
  auto Hash = [&](std::size_t I) { return ((In[I] << 8) ^ (In[I + 1] << 4) ^ In[I + 2]) & 0xFFFF; };
  std::size_t I = 0;
  while (I < In.size()) {
    int Length = 0, Distance = 0;
    // The last two bytes have no three-byte hash, so they always become literals.
    if (I + 3 <= In.size()) {
      const int H = Hash(I);
      const int From = Last[H];
      // The slot is updated before the match is tried, so the next occurrence finds this one.
      // Positions inside an emitted match are never entered.
      Last[H] = static_cast<int>(I);
      // Hash collisions are possible, so the compare loop below may stop at length 0. A match may
      // overlap the current position, because From + Length can pass I.
      if (From >= 0 && static_cast<int>(I) - From <= MaxDistance) {
        while (I + Length < In.size() && Length < MaxLength && In[From + Length] == In[I + Length]) ++Length;
        Distance = static_cast<int>(I) - From;
      }
    }
    // A short match, for example 3 bytes when MinLength is 4, costs only one literal. The scan
    // then retries at the next byte.
    if (Length >= MinLength) {
      Out.push_back(legacy_test::Match(Distance, Length));
      I += static_cast<std::size_t>(Length);
    } else {
      Out.push_back(legacy_test::Lit(In[I]));
      ++I;
    }
  }
  return Out;
}

// LZW as the shrink method has it: 9- to 13-bit codes, each widening
// announced by the control code 256 followed by 1; the table is never cleared.
std::vector<std::uint8_t> Shrink(const std::vector<std::uint8_t>& In) {
  testsupport::BitWriter W;
  std::unordered_map<std::uint32_t, int> Table;  // (prefix code << 8 | byte) -> code
  // Code 256 is the control code, so new strings start at 257.
  int Next = 257, Width = 9;
  auto Emit = [&](int Code) {
    // The width follows the code being emitted, not Next. For example, code 512 at width 9 writes
    // 256 and 1 in 9 bits and then 512 in 10 bits.
    while (Code >= (1 << Width)) {
      W.Bits(256, Width);
      W.Bits(1, Width);
      ++Width;
    }
    W.Bits(static_cast<std::uint32_t>(Code), Width);
  };
  // -1 marks empty input, and then nothing is emitted at all.
  int Current = In.empty() ? -1 : In[0];
  for (std::size_t I = 1; I < In.size(); ++I) {
    const std::uint32_t Key = static_cast<std::uint32_t>(Current) << 8 | In[I];
    auto Found = Table.find(Key);
    if (Found != Table.end()) {
      Current = Found->second;
      continue;
    }
    Emit(Current);
    // After 8192 codes the table stops growing, and later strings reuse existing codes.
    if (Next < 8192) Table.emplace(Key, Next++);
    Current = In[I];
  }
  if (Current >= 0) Emit(Current);
  return W.Done();
}

}  // namespace

std::vector<TLegacyEntry> MakeLegacyEntries(std::uint32_t Size) {
  std::vector<std::uint8_t> Text;
  MakeSampleContent(TSampleFile{"LEGACY.TXT", TContentKind::Text, Size, 20250101}, Text);

  std::vector<TLegacyEntry> Entries;
  {
    // 7000 bytes of text take fewer codes than the 13-bit table holds.
    constexpr std::uint32_t kShrinkPiece = 7000;
    std::vector<std::uint8_t> Piece(Text.begin(), Text.begin() + std::min<std::size_t>(Text.size(), kShrinkPiece));
    // The repeat count is Size / 7000, at least 1. For 8 MiB, 8388608 / 7000 gives 1198 copies,
    // which is 8386000 bytes, slightly under Size.
    TLegacyEntry E{"unshrink (7000-byte entries)",
                   1,
                   0,
                   0,
                   {},
                   Shrink(Piece),
                   Piece,
                   std::max<std::uint32_t>(1, Size / kShrinkPiece)};
    Entries.push_back(std::move(E));
  }
  {
    // The followers are default-constructed, so they are all empty.
    std::array<testsupport::Bytes, 256> Followers;  // no follower sets: every byte as 8 bits
    legacy_test::ReduceWriter W(4, Followers);
    // Length 3 within 256 bytes would make the code byte 0, which stands for a literal 144.
    for (const Token& T : Tokens(Text, 4, 15 + 255 + 3, 4096)) W.Add(T);
    // Method 5 holds the whole text, with the default repeat of 1.
    Entries.push_back(TLegacyEntry{"expand (reduce 4)", 5, 0, 0, {}, W.Data(), Text});
  }
  {
    legacy_test::ImplodeWriter W(true, legacy_test::Mixed256(), legacy_test::Mixed64(), legacy_test::Mixed64());
    // The window of 8192 matches FDictionary 2. Lengths go up to 63 + 255 + 3 = 321.
    for (const Token& T : Tokens(Text, 3, 63 + 255 + 3, 8192)) W.Add(T);
    Entries.push_back(TLegacyEntry{"explode (8K, 3 trees)", 6, 2, 3, {}, W.Data(), Text});
  }
  {
    TLegacyEntry E{"decrypt (stored)", 0, 0, 0, std::string("bench"), {}, Text};
    // The check byte is the top byte of the plain text's CRC-32. The engine gets the same CRC as
    // CheckValue, and unzip gets the same password.
    E.FData = legacy_test::EncryptEntry(*E.FPassword, Text, static_cast<std::uint8_t>(testsupport::Crc32(Text) >> 24));
    Entries.push_back(std::move(E));
  }
  return Entries;
}

std::vector<std::uint8_t> LegacyArchive(const std::vector<TLegacyEntry>& Entries) {
  std::vector<legacy_test::EntrySpec> Specs;
  for (const TLegacyEntry& E : Entries) {
    for (std::uint32_t K = 0; K < E.FRepeat; ++K) {
      legacy_test::EntrySpec S;
      // Names count over all specs, so they stay unique across entries and repeats: E0.TXT,
      // E1.TXT, and so on.
      S.Name = "E" + std::to_string(Specs.size()) + ".TXT";
      S.Method = E.FMethod;
      // Flag value 2 marks the 8 KB dictionary and value 4 the third tree, mirroring FDictionary
      // and FTrees.
      S.Flags = static_cast<std::uint16_t>((E.FDictionary == 2 ? 2 : 0) | (E.FTrees == 3 ? 4 : 0));
      // An encrypted entry passes its plain bytes and its password, not the pre-encrypted FData.
      S.Payload = E.FPassword ? E.FPlain : E.FData;
      S.Plain = E.FPlain;
      S.Password = E.FPassword;
      S.VersionNeeded = 10;
      Specs.push_back(std::move(S));
    }
  }
  return legacy_test::BuildZip(Specs);
}

}  // namespace bench
