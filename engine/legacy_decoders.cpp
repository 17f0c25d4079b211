// Decoders of the oldest compression methods: shrink (dynamic LZW), reduce
// (follower sets with a run and copy scheme) and implode (Shannon-Fano coded
// literals, lengths and distances). They read their input with their own
// bit reader, least significant bit first. A byte of a match comes from the
// last 8 KB of output, which the output keeps in memory: no implode or
// reduce distance reaches farther.
//
// Corrupt data never reads or writes outside a table: a shrink code size
// above 13 bits, a decoded string longer than the stack, a follower count
// above 32 and a Shannon-Fano description that does not describe exactly the
// tree's values are rejected as an invalid archive; everything else decodes
// to bytes that the CRC check then rejects. Every loop either consumes input
// or ends, and all stop once the input is exhausted.
#include "engine/legacy_decoders.h"

#include <algorithm>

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
constexpr int kImplodeLengthTreeSize = 64;
constexpr int kImplodeDistanceTreeSize = 64;
constexpr int kImplodeLiteralTreeSize = 256;
constexpr int kImplodeLongLength = 63;   // followed by 8 more length bits
static_assert(kImplodeLiteralTreeSize <= kArShannonFanoMaxValues && kImplodeLengthTreeSize <= kArShannonFanoMaxValues &&
              kImplodeDistanceTreeSize <= kArShannonFanoMaxValues);

}  // namespace

// -------------------------------------------------------------- bit reader --

void TArLegacyBitReader::NextChunk() {
  const std::size_t got = FContext.ReadInput(FChunk, kArInBufferSize);
  FExhausted = got == 0;
  if (got == 0) {
    FPos = FCount + 1;
    return;
  }
  FCount = static_cast<std::int32_t>(got);
  FByte = FChunk[0];
  FPos = 2;
}

inline void TArLegacyBitReader::NextByte() {
  if (FPos > FCount) {
    NextChunk();
  } else {
    FByte = FChunk[FPos - 1];
    ++FPos;
  }
}

inline std::uint16_t TArLegacyBitReader::ReadBits(std::uint8_t Count) {
  if (Count <= FBitsLeft) {  // most reads take bits of the byte at hand
    const auto result = static_cast<std::uint16_t>(FByte & ((1u << Count) - 1u));
    FByte = static_cast<std::uint8_t>(static_cast<unsigned>(FByte) >> Count);
    FBitsLeft = static_cast<std::uint8_t>(FBitsLeft - Count);
    return result;
  }
  std::uint32_t result = 0;
  std::uint8_t got = 0;
  while (got < Count) {
    if (FBitsLeft == 0) {
      NextByte();
      FBitsLeft = 8;
    }
    const std::uint8_t take = std::min<std::uint8_t>(static_cast<std::uint8_t>(Count - got), FBitsLeft);
    result |= static_cast<std::uint32_t>(FByte & ((1u << take) - 1u)) << got;
    FByte = static_cast<std::uint8_t>(static_cast<unsigned>(FByte) >> take);
    FBitsLeft = static_cast<std::uint8_t>(FBitsLeft - take);
    got = static_cast<std::uint8_t>(got + take);
  }
  return static_cast<std::uint16_t>(result);
}

inline unsigned TArLegacyBitReader::BitsInHand() const {
  const int buffered = FCount - FPos + 1;
  return buffered < 0 ? 0 : FBitsLeft + 8u * static_cast<unsigned>(buffered);
}

inline std::uint32_t TArLegacyBitReader::PeekInHand(unsigned Count) const {
  const int buffered = FCount - FPos + 1;
  std::uint32_t peek = FByte;
  if (buffered >= 2) {  // two more bytes hold any 13 bits
    peek |= (static_cast<std::uint32_t>(FChunk[FPos - 1]) | static_cast<std::uint32_t>(FChunk[FPos]) << 8) << FBitsLeft;
  } else {
    unsigned have = FBitsLeft;
    for (std::int32_t at = FPos; have < Count; ++at, have += 8) peek |= static_cast<std::uint32_t>(FChunk[at - 1]) << have;
  }
  return peek;
}

inline void TArLegacyBitReader::TakeInHand(unsigned Count) {
  // The bits are taken as ReadBits takes them, from the bytes PeekInHand
  // looked at: the byte at hand, then whole bytes, the last one in part.
  if (Count <= FBitsLeft) {
    FByte = static_cast<std::uint8_t>(static_cast<unsigned>(FByte) >> Count);
    FBitsLeft = static_cast<std::uint8_t>(FBitsLeft - Count);
  } else {
    const unsigned need = Count - FBitsLeft;
    const unsigned bytes = (need + 7) / 8;
    const unsigned used = need - 8 * (bytes - 1);  // bits taken of the last byte, 1 to 8
    FPos += static_cast<std::int32_t>(bytes);
    FByte = static_cast<std::uint8_t>(static_cast<unsigned>(FChunk[FPos - 2]) >> used);
    FBitsLeft = static_cast<std::uint8_t>(8 - used);
  }
}

// ------------------------------------------------------------------ output --

TArLegacyOutput::TArLegacyOutput(TArUnzipHelper& Context)
    : FContext(Context), FHistory(new std::uint8_t[kArLegacyHistorySize]) {}

inline std::int64_t TArLegacyOutput::Produced() const { return FContext.FOutTotal + FContext.FOutCount; }

inline bool TArLegacyOutput::Complete() const { return !(Produced() < FContext.FUncompressedSize); }

inline void TArLegacyOutput::PutByte(std::uint8_t B) {
  TArUnzipHelper& c = FContext;
  FHistory[static_cast<std::uint32_t>(c.FOutTotal + c.FOutCount) & (kArLegacyHistorySize - 1)] = B;
  c.FOutBuffer[static_cast<std::size_t>(c.FOutCount)] = B;
  ++c.FOutCount;
  // At the declared size, and at every byte past it (which fails the entry).
  if (c.FOutCount == static_cast<std::int32_t>(kArOutBufferSize) || c.FOutTotal + c.FOutCount >= c.DeclaredSize()) {
    c.FlushOutput();
  }
}

void TArLegacyOutput::CopyFromOutput(std::int32_t Offset, std::int32_t Count) {
  constexpr std::uint32_t kMask = kArLegacyHistorySize - 1;
  TArUnzipHelper& c = FContext;
  while (Count > 0) {
    // The bytes that neither fill the output block nor reach the declared
    // size go in directly; the one that does goes through PutByte, which
    // flushes there as it would for a single byte.
    const std::int64_t room = std::min<std::int64_t>(static_cast<std::int64_t>(kArOutBufferSize) - c.FOutCount - 1,
                                                     c.DeclaredSize() - (c.FOutTotal + c.FOutCount) - 1);
    const std::int32_t run = Offset < 0 ? 0 : static_cast<std::int32_t>(std::clamp<std::int64_t>(room, 0, Count));
    const auto at = static_cast<std::uint32_t>(c.FOutTotal + c.FOutCount);
    // Byte by byte: a match may overlap the bytes it produces.
    for (std::int32_t i = 0; i < run; ++i) {
      const std::uint8_t b = FHistory[(static_cast<std::uint32_t>(Offset + i)) & kMask];
      FHistory[(at + static_cast<std::uint32_t>(i)) & kMask] = b;
      c.FOutBuffer[static_cast<std::size_t>(c.FOutCount + i)] = b;
    }
    c.FOutCount += run;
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

TArUnshrinker::TArUnshrinker(TArUnzipHelper& Context)
    : FIn(Context),
      FOut(Context),
      FPrefix(kShrinkTableSize, -1),
      FSuffix(kShrinkTableSize, 0),
      FStack(kShrinkTableSize, 0),
      FCodeSize(kShrinkMinCodeSize),
      FFreeCode(kShrinkFirstFree) {
  for (int i = 0; i < 256; ++i) {
    FPrefix[i] = 0;
    FSuffix[i] = static_cast<std::uint8_t>(i);
  }
}

int TArUnshrinker::NextFreeFrom(int From) const {
  int c = From;
  while (c < kShrinkCodeLimit && FPrefix[c] != -1) ++c;
  return c;
}

// Frees every assigned code that no other code of the range uses as its prefix.
void TArUnshrinker::PartialClear() {
  std::vector<bool> marked(kShrinkTableSize, false);
  for (int c = kShrinkFirstFree; c < FFreeCode; ++c) marked[c] = true;
  for (int c = kShrinkFirstFree; c < FFreeCode; ++c)
    if (FPrefix[c] >= kShrinkFirstFree) marked[FPrefix[c]] = false;
  for (int c = kShrinkFirstFree; c < FFreeCode; ++c)
    if (marked[c]) FPrefix[c] = -1;
  FFreeCode = NextFreeFrom(kShrinkFirstFree);
}

// The next code that stands for a string; the control codes before it act
// on the code size and the table.
TArUnshrinker::TStep TArUnshrinker::NextCode(int& Code) {
  Code = FIn.ReadBits(FCodeSize);
  while (Code == kShrinkControlCode && !FIn.Exhausted()) {
    const int sub = FIn.ReadBits(FCodeSize);
    if (sub == 1) {
      if (FCodeSize >= kShrinkMaxCodeSize) throw EArZipInvalid(TArInvalidReason::ShrinkCodeSize);
      ++FCodeSize;
    } else if (sub == 2) {
      PartialClear();
    }
    Code = FIn.ReadBits(FCodeSize);
  }
  return FIn.Exhausted() ? TStep::InputEnded : TStep::Done;
}

inline void TArUnshrinker::Push(std::uint8_t B) {
  if (FStackSize >= kShrinkTableSize) throw EArZipInvalid(TArInvalidReason::ShrinkString);  // a chain longer than any real string
  FStack[static_cast<std::size_t>(FStackSize++)] = B;
}

void TArUnshrinker::Run() {
  int code = FIn.ReadBits(FCodeSize);
  if (FIn.Exhausted()) return;
  std::uint8_t firstChar = static_cast<std::uint8_t>(code);
  FOut.PutByte(firstChar);
  int oldCode = code;

  while (NextCode(code) == TStep::Done) {
    // Walk the prefix chain, collecting suffixes in reverse order.
    FStackSize = 0;
    int inHand = code;
    if (FPrefix[inHand] == -1) {  // the code this very step defines
      Push(firstChar);
      inHand = oldCode;
    }
    while (inHand >= kShrinkFirstFree) {
      if (FPrefix[inHand] == -1) {
        Push(firstChar);
        inHand = oldCode;
      } else {
        Push(FSuffix[inHand]);
        inHand = FPrefix[inHand];
      }
    }
    firstChar = FSuffix[inHand];
    FOut.PutByte(firstChar);
    while (FStackSize > 0) FOut.PutByte(FStack[static_cast<std::size_t>(--FStackSize)]);

    if (FFreeCode < kShrinkCodeLimit) {
      FPrefix[FFreeCode] = static_cast<std::int16_t>(oldCode);
      FSuffix[FFreeCode] = firstChar;
      FFreeCode = NextFreeFrom(FFreeCode + 1);
    }
    oldCode = code;
  }
}

// ------------------------------------------------------------------ reduce --

TArReducer::TArReducer(TArUnzipHelper& Context, std::uint8_t Factor)
    : FIn(Context), FOut(Context), FFactor(Factor), FSets(256) {}

std::uint8_t TArReducer::FollowerIndexBits(std::uint8_t Count) {
  std::uint8_t bits = 1;
  while (bits < 5 && (1u << bits) < Count) ++bits;
  return bits;
}

void TArReducer::ReadFollowerSets() {
  for (int v = 255; v >= 0; --v) {
    const std::uint16_t n = FIn.ReadBits(6);
    if (n > kMaxFollowers) throw EArZipInvalid(TArInvalidReason::FollowerCount);
    FSets[v].Count = static_cast<std::uint8_t>(n);
    for (std::uint16_t i = 0; i < n; ++i) FSets[v].Followers[i] = static_cast<std::uint8_t>(FIn.ReadBits(8));
  }
}

// The next byte of the byte stream: coded by the set of the byte before.
inline std::uint8_t TArReducer::NextByte() {
  std::uint8_t c;
  const TFollowerSet& set = FSets[FLast];
  if (set.Count == 0 || FIn.ReadBits(1) == 1) {
    c = static_cast<std::uint8_t>(FIn.ReadBits(8));
  } else {
    // The index has at most 5 bits, so it stays inside the 32 followers.
    c = set.Followers[FIn.ReadBits(FollowerIndexBits(set.Count))];
  }
  FLast = c;
  return c;
}

void TArReducer::Run() {
  ReadFollowerSets();
  TState state = TState::Literal;
  std::uint8_t v = 0;
  int length = 0;
  while (!FIn.Exhausted() && !FOut.Complete()) {
    const std::uint8_t c = NextByte();
    if (FIn.Exhausted()) break;

    switch (state) {
      case TState::Literal:
        if (c == kReduceByte) state = TState::AfterMarker;
        else FOut.PutByte(c);
        break;
      case TState::AfterMarker:
        if (c == 0) {
          FOut.PutByte(kReduceByte);
          state = TState::Literal;
        } else {
          if (FFactor < 1 || FFactor > 4) throw EArZipInvalidFactor();
          v = c;
          const int mask = 0xFF >> FFactor;
          length = v & mask;
          state = length == mask ? TState::ExtraLength : TState::Distance;
        }
        break;
      case TState::ExtraLength:
        length += c;
        state = TState::Distance;
        break;
      case TState::Distance: {
        const int distance = ((v >> (8 - FFactor)) & ((1 << FFactor) - 1)) * 256 + c + 1;
        const std::int32_t start = static_cast<std::int32_t>(FOut.Produced() - distance);
        FOut.CopyFromOutput(start, length + 3);
        state = TState::Literal;
        break;
      }
    }
  }
}

// ----------------------------------------------------------------- implode --

TArExploder::TArExploder(TArUnzipHelper& Context, std::uint8_t Dictionary, std::uint8_t Trees)
    : FIn(Context),
      FOut(Context),
      FLowBits(Dictionary == 2 ? 7 : 6),
      FLiteralTree(Trees == 3),
      FMinMatch(FLiteralTree ? 3 : 2),
      FLiterals(std::make_unique<TArShannonFanoTree>()),
      FLengths(std::make_unique<TArShannonFanoTree>()),
      FDistances(std::make_unique<TArShannonFanoTree>()) {}

void TArExploder::ReadTree(TArShannonFanoTree& Tree, std::uint16_t Count) {
  Tree.Count = Count;
  const int descriptionBytes = FIn.ReadBits(8) + 1;
  int value = 0;
  for (int i = 0; i < descriptionBytes; ++i) {
    const std::uint16_t b = FIn.ReadBits(8);
    const std::uint8_t bitLength = static_cast<std::uint8_t>((b & 0x0F) + 1);
    const int repeat = (b >> 4) + 1;
    for (int k = 0; k < repeat; ++k) {
      if (value >= Count) throw EArZipInvalid(TArInvalidReason::TreeTooManyValues);
      Tree.Entries[value] = TArShannonFanoEntry{0, static_cast<std::uint8_t>(value), bitLength};
      ++value;
    }
  }
  if (value != Count) throw EArZipInvalid(TArInvalidReason::TreeTooFewValues);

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

  // The lookup table gives what the walk in Decode finds: entries are filled
  // from the last to the first, so the first that matches wins; an entry
  // whose code has bits above its length never matches.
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

std::uint8_t TArExploder::Decode(const TArShannonFanoTree& Tree) {
  // With the tree's longest code already in hand, one lookup decides;
  // otherwise (and for trees without a table) the walk reads bit by bit, so
  // that no input is read ahead of the bits the code takes.
  if (!Tree.Lookup.empty() && FIn.BitsInHand() >= Tree.MaxLength) {
    const std::uint16_t found = Tree.Lookup[FIn.PeekInHand(Tree.MaxLength) & ((1u << Tree.MaxLength) - 1u)];
    FIn.TakeInHand(found >> 8);
    return static_cast<std::uint8_t>(found);
  }
  std::uint16_t acc = 0;
  std::uint8_t bits = 0;
  int index = 0;
  // Bit lengths are 1 to 16, so the walk passes the last entry after at most 16 bits.
  for (;;) {
    acc = static_cast<std::uint16_t>(acc | (FIn.ReadBits(1) << bits));
    ++bits;
    while (index < Tree.Count && Tree.Entries[index].BitLength < bits) ++index;
    while (index < Tree.Count && Tree.Entries[index].BitLength == bits) {
      if (Tree.Entries[index].Code == acc) return Tree.Entries[index].Value;
      ++index;
    }
    if (index >= Tree.Count) return 0;
  }
}

void TArExploder::Run() {
  if (FLiteralTree) ReadTree(*FLiterals, kImplodeLiteralTreeSize);
  ReadTree(*FLengths, kImplodeLengthTreeSize);
  ReadTree(*FDistances, kImplodeDistanceTreeSize);

  while (!FIn.Exhausted() && !FOut.Complete()) {
    if (FIn.ReadBits(1) == 1) {
      const std::uint8_t b = FLiteralTree ? Decode(*FLiterals) : static_cast<std::uint8_t>(FIn.ReadBits(8));
      FOut.PutByte(b);
    } else {
      const std::int32_t low = FIn.ReadBits(FLowBits);
      const std::int32_t high = Decode(*FDistances);
      const std::int32_t distance = (high << FLowBits) | low;
      std::int32_t length = Decode(*FLengths);
      if (length == kImplodeLongLength) length += FIn.ReadBits(8);
      length += FMinMatch;
      const std::int32_t start = static_cast<std::int32_t>(FOut.Produced() - distance - 1);
      FOut.CopyFromOutput(start, length);
    }
  }
}

}  // namespace ar
