// Decoders of the oldest compression methods: shrink (dynamic LZW), reduce
// (follower sets with a run and copy scheme) and implode (Shannon-Fano coded
// literals, lengths and distances). They read their input with their own
// bit reader, least significant bit first. A byte of a match comes from the
// last 8 KB of output, which the context keeps in memory: no implode or
// reduce distance reaches farther.
//
// Corrupt data never reads or writes outside a table: a shrink code size
// above 13 bits, a decoded string longer than the stack, a follower count
// above 32 and a Shannon-Fano description that does not describe exactly the
// tree's values are rejected as an invalid archive; everything else decodes
// to bytes that the CRC check then rejects. Every loop either consumes input
// or ends, and all stop once the input is exhausted.
#include <algorithm>
#include <memory>
#include <vector>

#include "engine/errors.h"
#include "engine/extract.h"
#include "engine/utils.h"

namespace ar {

namespace {

constexpr int kShrinkTableSize = 8193;   // codes 0..8192
constexpr int kShrinkControlCode = 256;
constexpr int kShrinkFirstFree = 257;
constexpr int kShrinkCodeLimit = 8192;   // first code that can never be assigned
constexpr int kShrinkMinCodeSize = 9;
constexpr int kShrinkMaxCodeSize = 13;
constexpr int kReduceByte = 144;         // introduces a match or a literal 144
constexpr int kMaxFollowers = 32;
constexpr int kImplodeLengthTreeSize = 64;
constexpr int kImplodeDistanceTreeSize = 64;
constexpr int kImplodeLiteralTreeSize = 256;
constexpr int kImplodeLongLength = 63;   // followed by 8 more length bits

struct TArFollowerSet {
  std::uint8_t Count = 0;
  std::uint8_t Followers[kMaxFollowers] = {};
};

}  // namespace

std::uint16_t TArUnzipHelper::ReadBits(std::uint8_t Count) {
  if (Count <= FBitsLeft) {  // most reads take bits of the byte at hand
    const auto result = static_cast<std::uint16_t>(FCurByte & ((1u << Count) - 1u));
    FCurByte = static_cast<std::uint8_t>(static_cast<unsigned>(FCurByte) >> Count);
    FBitsLeft = static_cast<std::uint8_t>(FBitsLeft - Count);
    return result;
  }
  std::uint32_t result = 0;
  std::uint8_t got = 0;
  while (got < Count) {
    if (FBitsLeft == 0) {
      NextInputByte();
      FBitsLeft = 8;
    }
    const std::uint8_t take = std::min<std::uint8_t>(static_cast<std::uint8_t>(Count - got), FBitsLeft);
    result |= static_cast<std::uint32_t>(FCurByte & ((1u << take) - 1u)) << got;
    FCurByte = static_cast<std::uint8_t>(static_cast<unsigned>(FCurByte) >> take);
    FBitsLeft = static_cast<std::uint8_t>(FBitsLeft - take);
    got = static_cast<std::uint8_t>(got + take);
  }
  return static_cast<std::uint16_t>(result);
}

std::uint8_t TArUnzipHelper::FollowerIndexBits(std::uint8_t Count) {
  std::uint8_t bits = 1;
  while (bits < 5 && (1u << bits) < Count) ++bits;
  return bits;
}

void TArUnzipHelper::CopyFromOutput(std::int32_t Offset, std::int32_t Count) {
  constexpr std::uint32_t kMask = kArLegacyHistorySize - 1;
  while (Count > 0) {
    // The bytes that neither fill the output block nor reach the declared
    // size go in directly; the one that does goes through PutByte, which
    // flushes there as it would for a single byte.
    const std::int64_t room = std::min<std::int64_t>(static_cast<std::int64_t>(kArOutBufferSize) - FOutCount - 1,
                                                     DeclaredSize() - (FOutTotal + FOutCount) - 1);
    const std::int32_t run = Offset < 0 ? 0 : static_cast<std::int32_t>(std::clamp<std::int64_t>(room, 0, Count));
    const auto at = static_cast<std::uint32_t>(FOutTotal + FOutCount);
    // Byte by byte: a match may overlap the bytes it produces.
    for (std::int32_t i = 0; i < run; ++i) {
      const std::uint8_t b = FHistory[(static_cast<std::uint32_t>(Offset + i)) & kMask];
      FHistory[(at + static_cast<std::uint32_t>(i)) & kMask] = b;
      FOutBuffer[static_cast<std::size_t>(FOutCount + i)] = b;
    }
    FOutCount += run;
    Offset += run;
    Count -= run;
    if (Count > 0) {
      // Offsets before the entry's first byte read as zeros.
      PutByte(Offset < 0 ? 0 : FHistory[static_cast<std::uint32_t>(Offset) & kMask]);
      ++Offset;
      --Count;
    }
  }
}

// ------------------------------------------------------------------ shrink --

void TArUnzipHelper::Unshrink() {
  std::vector<std::int16_t> prefix(kShrinkTableSize, -1);
  std::vector<std::uint8_t> suffix(kShrinkTableSize, 0);
  std::vector<std::uint8_t> stack(kShrinkTableSize, 0);
  for (int i = 0; i < 256; ++i) {
    prefix[i] = 0;
    suffix[i] = static_cast<std::uint8_t>(i);
  }
  std::uint8_t codeSize = kShrinkMinCodeSize;
  int freeCode = kShrinkFirstFree;

  auto nextFreeFrom = [&](int from) {
    int c = from;
    while (c < kShrinkCodeLimit && prefix[c] != -1) ++c;
    return c;
  };

  // Frees every assigned code that no other code of the range uses as its prefix.
  auto partialClear = [&]() {
    std::vector<bool> marked(kShrinkTableSize, false);
    for (int c = kShrinkFirstFree; c < freeCode; ++c) marked[c] = true;
    for (int c = kShrinkFirstFree; c < freeCode; ++c)
      if (prefix[c] >= kShrinkFirstFree) marked[prefix[c]] = false;
    for (int c = kShrinkFirstFree; c < freeCode; ++c)
      if (marked[c]) prefix[c] = -1;
    freeCode = nextFreeFrom(kShrinkFirstFree);
  };

  int code = ReadBits(codeSize);
  if (FInputExhausted) return;
  std::uint8_t firstChar = static_cast<std::uint8_t>(code);
  PutByte(firstChar);
  int oldCode = code;

  while (!FInputExhausted) {
    code = ReadBits(codeSize);
    while (code == kShrinkControlCode && !FInputExhausted) {
      const int sub = ReadBits(codeSize);
      if (sub == 1) {
        if (codeSize >= kShrinkMaxCodeSize) throw EArZipInvalid();
        ++codeSize;
      } else if (sub == 2) {
        partialClear();
      }
      code = ReadBits(codeSize);
    }
    if (FInputExhausted) break;

    // Walk the prefix chain, collecting suffixes in reverse order.
    int sp = 0;
    auto push = [&](std::uint8_t b) {
      if (sp >= kShrinkTableSize) throw EArZipInvalid();  // a chain longer than any real string
      stack[sp++] = b;
    };
    int inHand = code;
    if (prefix[inHand] == -1) {  // the code this very step defines
      push(firstChar);
      inHand = oldCode;
    }
    while (inHand >= kShrinkFirstFree) {
      if (prefix[inHand] == -1) {
        push(firstChar);
        inHand = oldCode;
      } else {
        push(suffix[inHand]);
        inHand = prefix[inHand];
      }
    }
    firstChar = suffix[inHand];
    PutByte(firstChar);
    while (sp > 0) PutByte(stack[--sp]);

    if (freeCode < kShrinkCodeLimit) {
      prefix[freeCode] = static_cast<std::int16_t>(oldCode);
      suffix[freeCode] = firstChar;
      freeCode = nextFreeFrom(freeCode + 1);
    }
    oldCode = code;
  }
}

// ------------------------------------------------------------------ reduce --

void TArUnzipHelper::Expand(std::uint8_t Factor) {
  std::vector<TArFollowerSet> sets(256);
  for (int v = 255; v >= 0; --v) {
    const std::uint16_t n = ReadBits(6);
    if (n > kMaxFollowers) throw EArZipInvalid();
    sets[v].Count = static_cast<std::uint8_t>(n);
    for (std::uint16_t i = 0; i < n; ++i) sets[v].Followers[i] = static_cast<std::uint8_t>(ReadBits(8));
  }

  std::uint8_t last = 0;
  int state = 0;
  std::uint8_t v = 0;
  int length = 0;
  while (!FInputExhausted && FOutTotal + FOutCount < FUncompressedSize) {
    std::uint8_t c;
    const TArFollowerSet& set = sets[last];
    if (set.Count == 0 || ReadBits(1) == 1) {
      c = static_cast<std::uint8_t>(ReadBits(8));
    } else {
      // The index has at most 5 bits, so it stays inside the 32 followers.
      c = set.Followers[ReadBits(FollowerIndexBits(set.Count))];
    }
    last = c;
    if (FInputExhausted) break;

    switch (state) {
      case 0:
        if (c == kReduceByte) state = 1;
        else PutByte(c);
        break;
      case 1:
        if (c == 0) {
          PutByte(kReduceByte);
          state = 0;
        } else {
          if (Factor < 1 || Factor > 4) throw EArZipInvalidFactor();
          v = c;
          const int mask = 0xFF >> Factor;
          length = v & mask;
          state = length == mask ? 2 : 3;
        }
        break;
      case 2:
        length += c;
        state = 3;
        break;
      default: {
        const int distance = ((v >> (8 - Factor)) & ((1 << Factor) - 1)) * 256 + c + 1;
        const std::int32_t start = static_cast<std::int32_t>(FOutTotal + FOutCount - distance);
        CopyFromOutput(start, length + 3);
        state = 0;
        break;
      }
    }
  }
}

// ----------------------------------------------------------------- implode --

void TArUnzipHelper::BuildShannonFanoTree(TArShannonFanoTree& Tree, std::uint16_t Count) {
  if (Count > 256) throw EArZipInvalid();
  Tree.Count = Count;
  const int descriptionBytes = ReadBits(8) + 1;
  int value = 0;
  for (int i = 0; i < descriptionBytes; ++i) {
    const std::uint16_t b = ReadBits(8);
    const std::uint8_t bitLength = static_cast<std::uint8_t>((b & 0x0F) + 1);
    const int repeat = (b >> 4) + 1;
    for (int k = 0; k < repeat; ++k) {
      if (value >= Count) throw EArZipInvalid();  // describes more values than the tree holds
      Tree.Entries[value] = TArShannonFanoEntry{0, static_cast<std::uint8_t>(value), bitLength};
      ++value;
    }
  }
  if (value != Count) throw EArZipInvalid();  // describes fewer values than the tree holds

  std::stable_sort(Tree.Entries, Tree.Entries + Count, [](const TArShannonFanoEntry& a, const TArShannonFanoEntry& b) {
    return a.BitLength < b.BitLength;
  });

  std::uint32_t code = 0, increment = 0;
  std::uint8_t lastLength = 0;
  for (int i = Count - 1; i >= 0; --i) {
    code = (code + increment) & 0xFFFFu;
    std::uint32_t reversed = code;
    ArReverseBits16(reversed);
    Tree.Entries[i].Code = static_cast<std::uint16_t>(reversed);
    if (Tree.Entries[i].BitLength != lastLength) {
      lastLength = Tree.Entries[i].BitLength;
      increment = 1u << (16 - lastLength);
    }
  }

  // The lookup table gives what the walk in DecodeShannonFano finds: entries
  // are filled from the last to the first, so the first that matches wins;
  // an entry whose code has bits above its length never matches.
  Tree.MaxLength = Tree.Entries[Count - 1].BitLength;
  Tree.Lookup.clear();
  if (Tree.MaxLength > kArShannonFanoTableBits) return;
  Tree.Lookup.assign(std::size_t{1} << Tree.MaxLength, static_cast<std::uint16_t>(Tree.MaxLength << 8));
  for (int i = Count - 1; i >= 0; --i) {
    const TArShannonFanoEntry& e = Tree.Entries[i];
    if ((e.Code >> e.BitLength) != 0) continue;
    const std::uint16_t found = static_cast<std::uint16_t>(e.BitLength << 8 | e.Value);
    for (std::size_t k = e.Code; k < Tree.Lookup.size(); k += std::size_t{1} << e.BitLength) Tree.Lookup[k] = found;
  }
}

std::uint8_t TArUnzipHelper::DecodeShannonFano(TArShannonFanoTree& Tree) {
  // With the tree's longest code already in the input buffer, one lookup
  // decides; otherwise (and for trees without a table) the walk reads bit
  // by bit, so that no input is read ahead of the bits the code takes.
  const int buffered = FInCount - FInPos + 1;
  if (!Tree.Lookup.empty() && buffered >= 0 && FBitsLeft + 8u * static_cast<unsigned>(buffered) >= Tree.MaxLength) {
    std::uint32_t peek = FCurByte;
    if (buffered >= 2) {  // two more bytes hold any table's longest code (13 bits)
      peek |= (static_cast<std::uint32_t>(FInBuffer[FInPos - 1]) | static_cast<std::uint32_t>(FInBuffer[FInPos]) << 8)
              << FBitsLeft;
    } else {
      unsigned have = FBitsLeft;
      for (std::int32_t at = FInPos; have < Tree.MaxLength; ++at, have += 8) {
        peek |= static_cast<std::uint32_t>(FInBuffer[at - 1]) << have;
      }
    }
    const std::uint16_t found = Tree.Lookup[peek & ((1u << Tree.MaxLength) - 1u)];
    // The code's bits are taken as ReadBits takes them, from the bytes just
    // looked at: the byte at hand, then whole bytes, the last one in part.
    const unsigned length = found >> 8;
    if (length <= FBitsLeft) {
      FCurByte = static_cast<std::uint8_t>(static_cast<unsigned>(FCurByte) >> length);
      FBitsLeft = static_cast<std::uint8_t>(FBitsLeft - length);
    } else {
      const unsigned need = length - FBitsLeft;
      const unsigned bytes = (need + 7) / 8;
      const unsigned used = need - 8 * (bytes - 1);  // bits taken of the last byte, 1 to 8
      FInPos += static_cast<std::int32_t>(bytes);
      FCurByte = static_cast<std::uint8_t>(static_cast<unsigned>(FInBuffer[FInPos - 2]) >> used);
      FBitsLeft = static_cast<std::uint8_t>(8 - used);
    }
    return static_cast<std::uint8_t>(found);
  }
  std::uint16_t acc = 0;
  std::uint8_t bits = 0;
  int index = 0;
  // Bit lengths are 1 to 16, so the walk passes the last entry after at most 16 bits.
  for (;;) {
    acc = static_cast<std::uint16_t>(acc | (ReadBits(1) << bits));
    ++bits;
    while (index < Tree.Count && Tree.Entries[index].BitLength < bits) ++index;
    while (index < Tree.Count && Tree.Entries[index].BitLength == bits) {
      if (Tree.Entries[index].Code == acc) return Tree.Entries[index].Value;
      ++index;
    }
    if (index >= Tree.Count) return 0;
  }
}

void TArUnzipHelper::Explode() {
  const std::uint8_t lowBits = FDictionaryCode == 2 ? 7 : 6;
  const bool literalTree = FTreeCount == 3;
  const int minMatch = literalTree ? 3 : 2;

  auto literals = std::make_unique<TArShannonFanoTree>();
  auto lengths = std::make_unique<TArShannonFanoTree>();
  auto distances = std::make_unique<TArShannonFanoTree>();
  if (literalTree) BuildShannonFanoTree(*literals, kImplodeLiteralTreeSize);
  BuildShannonFanoTree(*lengths, kImplodeLengthTreeSize);
  BuildShannonFanoTree(*distances, kImplodeDistanceTreeSize);

  while (!FInputExhausted && FOutTotal + FOutCount < FUncompressedSize) {
    if (ReadBits(1) == 1) {
      const std::uint8_t b = literalTree ? DecodeShannonFano(*literals) : static_cast<std::uint8_t>(ReadBits(8));
      PutByte(b);
    } else {
      const std::int32_t low = ReadBits(lowBits);
      const std::int32_t high = DecodeShannonFano(*distances);
      const std::int32_t distance = (high << lowBits) | low;
      std::int32_t length = DecodeShannonFano(*lengths);
      if (length == kImplodeLongLength) length += ReadBits(8);
      length += minMatch;
      const std::int32_t start = static_cast<std::int32_t>(FOutTotal + FOutCount - distance - 1);
      CopyFromOutput(start, length);
    }
  }
}

}  // namespace ar
