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
  std::vector<Token> out;
  std::vector<int> last(1 << 16, -1);
  auto hash = [&](std::size_t i) { return ((In[i] << 8) ^ (In[i + 1] << 4) ^ In[i + 2]) & 0xFFFF; };
  std::size_t i = 0;
  while (i < In.size()) {
    int length = 0, distance = 0;
    if (i + 3 <= In.size()) {
      const int h = hash(i);
      const int from = last[h];
      last[h] = static_cast<int>(i);
      if (from >= 0 && static_cast<int>(i) - from <= MaxDistance) {
        while (i + length < In.size() && length < MaxLength && In[from + length] == In[i + length]) ++length;
        distance = static_cast<int>(i) - from;
      }
    }
    if (length >= MinLength) {
      out.push_back(legacy_test::Match(distance, length));
      i += static_cast<std::size_t>(length);
    } else {
      out.push_back(legacy_test::Lit(In[i]));
      ++i;
    }
  }
  return out;
}

// LZW as the shrink method has it: 9- to 13-bit codes, each widening
// announced by the control code 256 followed by 1; the table is never cleared.
std::vector<std::uint8_t> Shrink(const std::vector<std::uint8_t>& In) {
  testsupport::BitWriter w;
  std::unordered_map<std::uint32_t, int> table;  // (prefix code << 8 | byte) -> code
  int next = 257, width = 9;
  auto emit = [&](int code) {
    while (code >= (1 << width)) {
      w.Bits(256, width);
      w.Bits(1, width);
      ++width;
    }
    w.Bits(static_cast<std::uint32_t>(code), width);
  };
  int current = In.empty() ? -1 : In[0];
  for (std::size_t i = 1; i < In.size(); ++i) {
    const std::uint32_t key = static_cast<std::uint32_t>(current) << 8 | In[i];
    auto found = table.find(key);
    if (found != table.end()) {
      current = found->second;
      continue;
    }
    emit(current);
    if (next < 8192) table.emplace(key, next++);
    current = In[i];
  }
  if (current >= 0) emit(current);
  return w.Done();
}

}  // namespace

std::vector<LegacyEntry> MakeLegacyEntries(std::uint32_t Size) {
  std::vector<std::uint8_t> text;
  MakeSampleContent(SampleFile{"LEGACY.TXT", ContentKind::Text, Size, 20250101}, text);

  std::vector<LegacyEntry> entries;
  {
    // 7000 bytes of text take fewer codes than the 13-bit table holds.
    constexpr std::uint32_t kShrinkPiece = 7000;
    std::vector<std::uint8_t> piece(text.begin(), text.begin() + std::min<std::size_t>(text.size(), kShrinkPiece));
    LegacyEntry e{"unshrink (7000-byte entries)", 1, 0, 0, {}, Shrink(piece), piece,
                  std::max<std::uint32_t>(1, Size / kShrinkPiece)};
    entries.push_back(std::move(e));
  }
  {
    std::array<testsupport::Bytes, 256> followers;  // no follower sets: every byte as 8 bits
    legacy_test::ReduceWriter w(4, followers);
    // Length 3 within 256 bytes would make the code byte 0, which stands for a literal 144.
    for (const Token& t : Tokens(text, 4, 15 + 255 + 3, 4096)) w.Add(t);
    entries.push_back(LegacyEntry{"expand (reduce 4)", 5, 0, 0, {}, w.Data(), text});
  }
  {
    legacy_test::ImplodeWriter w(true, legacy_test::Mixed256(), legacy_test::Mixed64(), legacy_test::Mixed64());
    for (const Token& t : Tokens(text, 3, 63 + 255 + 3, 8192)) w.Add(t);
    entries.push_back(LegacyEntry{"explode (8K, 3 trees)", 6, 2, 3, {}, w.Data(), text});
  }
  {
    LegacyEntry e{"decrypt (stored)", 0, 0, 0, std::string("bench"), {}, text};
    e.Data = legacy_test::EncryptEntry(*e.Password, text, static_cast<std::uint8_t>(testsupport::Crc32(text) >> 24));
    entries.push_back(std::move(e));
  }
  return entries;
}

std::vector<std::uint8_t> LegacyArchive(const std::vector<LegacyEntry>& Entries) {
  std::vector<legacy_test::EntrySpec> specs;
  for (const LegacyEntry& e : Entries) {
    for (std::uint32_t k = 0; k < e.Repeat; ++k) {
      legacy_test::EntrySpec s;
      s.Name = "E" + std::to_string(specs.size()) + ".TXT";
      s.Method = e.Method;
      s.Flags = static_cast<std::uint16_t>((e.Dictionary == 2 ? 2 : 0) | (e.Trees == 3 ? 4 : 0));
      s.Payload = e.Password ? e.Plain : e.Data;
      s.Plain = e.Plain;
      s.Password = e.Password;
      s.VersionNeeded = 10;
      specs.push_back(std::move(s));
    }
  }
  return legacy_test::BuildZip(specs);
}

}  // namespace bench
