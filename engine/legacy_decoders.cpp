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
#include <cstddef>
#include <cstdint>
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
constexpr int kImplodeLengthTreeSize = 64;
constexpr int kImplodeDistanceTreeSize = 64;
constexpr int kImplodeLiteralTreeSize = 256;
constexpr int kImplodeLongLength = 63;   // followed by 8 more length bits
static_assert(kImplodeLiteralTreeSize <= kArShannonFanoMaxValues && kImplodeLengthTreeSize <= kArShannonFanoMaxValues &&
              kImplodeDistanceTreeSize <= kArShannonFanoMaxValues);

}  // namespace

// -------------------------------------------------------------- bit reader --

void TArLegacyBitReader::NextChunk() {
  const std::size_t Got = FContext.ReadInput(FChunk, kArInBufferSize);
  FExhausted = Got == 0;
  if (Got == 0) {
    FPos = FCount + 1;
    return;
  }
  FCount = static_cast<std::int32_t>(Got);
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
    const auto Result = static_cast<std::uint16_t>(FByte & ((1u << Count) - 1u));
    FByte = static_cast<std::uint8_t>(static_cast<unsigned>(FByte) >> Count);
    FBitsLeft = static_cast<std::uint8_t>(FBitsLeft - Count);
    return Result;
  }
  std::uint32_t Result = 0;
  std::uint8_t Got = 0;
  while (Got < Count) {
    if (FBitsLeft == 0) {
      NextByte();
      FBitsLeft = 8;
    }
    const std::uint8_t Take = std::min<std::uint8_t>(static_cast<std::uint8_t>(Count - Got), FBitsLeft);
    Result |= static_cast<std::uint32_t>(FByte & ((1u << Take) - 1u)) << Got;
    FByte = static_cast<std::uint8_t>(static_cast<unsigned>(FByte) >> Take);
    FBitsLeft = static_cast<std::uint8_t>(FBitsLeft - Take);
    Got = static_cast<std::uint8_t>(Got + Take);
  }
  return static_cast<std::uint16_t>(Result);
}

inline unsigned TArLegacyBitReader::BitsInHand() const {
  const int Buffered = FCount - FPos + 1;
  return Buffered < 0 ? 0 : FBitsLeft + 8u * static_cast<unsigned>(Buffered);
}

inline std::uint32_t TArLegacyBitReader::PeekInHand(unsigned Count) const {
  const int Buffered = FCount - FPos + 1;
  std::uint32_t Peek = FByte;
  if (Buffered >= 2) {  // two more bytes hold any 13 bits
    Peek |= (static_cast<std::uint32_t>(FChunk[FPos - 1]) | static_cast<std::uint32_t>(FChunk[FPos]) << 8) << FBitsLeft;
  } else {
    unsigned Have = FBitsLeft;
    for (std::int32_t At = FPos; Have < Count; ++At, Have += 8)
      Peek |= static_cast<std::uint32_t>(FChunk[At - 1]) << Have;
  }
  return Peek;
}

inline void TArLegacyBitReader::TakeInHand(unsigned Count) {
  // The bits are taken as ReadBits takes them, from the bytes PeekInHand
  // looked at: the byte at hand, then whole bytes, the last one in part.
  if (Count <= FBitsLeft) {
    FByte = static_cast<std::uint8_t>(static_cast<unsigned>(FByte) >> Count);
    FBitsLeft = static_cast<std::uint8_t>(FBitsLeft - Count);
  } else {
    const unsigned Need = Count - FBitsLeft;
    const unsigned Bytes = (Need + 7) / 8;
    const unsigned Used = Need - 8 * (Bytes - 1);  // bits taken of the last byte, 1 to 8
    FPos += static_cast<std::int32_t>(Bytes);
    FByte = static_cast<std::uint8_t>(static_cast<unsigned>(FChunk[FPos - 2]) >> Used);
    FBitsLeft = static_cast<std::uint8_t>(8 - Used);
  }
}

// ------------------------------------------------------------------ output --

TArLegacyOutput::TArLegacyOutput(TArUnzipHelper& Context)
    : FContext(Context), FHistory(new std::uint8_t[kArLegacyHistorySize]) {}

inline std::int64_t TArLegacyOutput::Produced() const { return FContext.FOutTotal + FContext.FOutCount; }

inline bool TArLegacyOutput::Complete() const { return !(Produced() < FContext.FUncompressedSize); }

inline void TArLegacyOutput::PutByte(std::uint8_t B) {
  TArUnzipHelper& C = FContext;
  FHistory[static_cast<std::uint32_t>(C.FOutTotal + C.FOutCount) & (kArLegacyHistorySize - 1)] = B;
  C.FOutBuffer[static_cast<std::size_t>(C.FOutCount)] = B;
  ++C.FOutCount;
  // At the declared size, and at every byte past it (which fails the entry).
  if (C.FOutCount == static_cast<std::int32_t>(kArOutBufferSize) || C.FOutTotal + C.FOutCount >= C.DeclaredSize()) {
    C.FlushOutput();
  }
}

void TArLegacyOutput::CopyFromOutput(std::int32_t Offset, std::int32_t Count) {
  constexpr std::uint32_t kMask = kArLegacyHistorySize - 1;
  TArUnzipHelper& C = FContext;
  while (Count > 0) {
    // The bytes that neither fill the output block nor reach the declared
    // size go in directly; the one that does goes through PutByte, which
    // flushes there as it would for a single byte.
    const std::int64_t Room = std::min<std::int64_t>(static_cast<std::int64_t>(kArOutBufferSize) - C.FOutCount - 1,
                                                     C.DeclaredSize() - (C.FOutTotal + C.FOutCount) - 1);
    const std::int32_t Run = Offset < 0 ? 0 : static_cast<std::int32_t>(std::clamp<std::int64_t>(Room, 0, Count));
    const auto At = static_cast<std::uint32_t>(C.FOutTotal + C.FOutCount);
    // Byte by byte: a match may overlap the bytes it produces.
    for (std::int32_t I = 0; I < Run; ++I) {
      const std::uint8_t B = FHistory[(static_cast<std::uint32_t>(Offset + I)) & kMask];
      FHistory[(At + static_cast<std::uint32_t>(I)) & kMask] = B;
      C.FOutBuffer[static_cast<std::size_t>(C.FOutCount + I)] = B;
    }
    C.FOutCount += Run;
    Offset += Run;
    Count -= Run;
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
  for (int I = 0; I < 256; ++I) {
    FPrefix[I] = 0;
    FSuffix[I] = static_cast<std::uint8_t>(I);
  }
}

int TArUnshrinker::NextFreeFrom(int From) const {
  int C = From;
  while (C < kShrinkCodeLimit && FPrefix[C] != -1) ++C;
  return C;
}

// Frees every assigned code that no other code of the range uses as its prefix.
void TArUnshrinker::PartialClear() {
  std::vector<bool> Marked(kShrinkTableSize, false);
  for (int C = kShrinkFirstFree; C < FFreeCode; ++C) Marked[C] = true;
  for (int C = kShrinkFirstFree; C < FFreeCode; ++C)
    if (FPrefix[C] >= kShrinkFirstFree) Marked[FPrefix[C]] = false;
  for (int C = kShrinkFirstFree; C < FFreeCode; ++C)
    if (Marked[C]) FPrefix[C] = -1;
  FFreeCode = NextFreeFrom(kShrinkFirstFree);
}

// The next code that stands for a string; the control codes before it act
// on the code size and the table.
TArUnshrinker::TStep TArUnshrinker::NextCode(int& Code) {
  Code = FIn.ReadBits(FCodeSize);
  while (Code == kShrinkControlCode && !FIn.Exhausted()) {
    const int Sub = FIn.ReadBits(FCodeSize);
    if (Sub == 1) {
      if (FCodeSize >= kShrinkMaxCodeSize) throw EArZipInvalid(TArInvalidReason::ShrinkCodeSize);
      ++FCodeSize;
    } else if (Sub == 2) {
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
  int Code = FIn.ReadBits(FCodeSize);
  if (FIn.Exhausted()) return;
  std::uint8_t FirstChar = static_cast<std::uint8_t>(Code);
  FOut.PutByte(FirstChar);
  int OldCode = Code;

  while (NextCode(Code) == TStep::Done) {
    // Walk the prefix chain, collecting suffixes in reverse order.
    FStackSize = 0;
    int InHand = Code;
    if (FPrefix[InHand] == -1) {  // the code this very step defines
      Push(FirstChar);
      InHand = OldCode;
    }
    while (InHand >= kShrinkFirstFree) {
      if (FPrefix[InHand] == -1) {
        Push(FirstChar);
        InHand = OldCode;
      } else {
        Push(FSuffix[InHand]);
        InHand = FPrefix[InHand];
      }
    }
    FirstChar = FSuffix[InHand];
    FOut.PutByte(FirstChar);
    while (FStackSize > 0) FOut.PutByte(FStack[static_cast<std::size_t>(--FStackSize)]);

    if (FFreeCode < kShrinkCodeLimit) {
      FPrefix[FFreeCode] = static_cast<std::int16_t>(OldCode);
      FSuffix[FFreeCode] = FirstChar;
      FFreeCode = NextFreeFrom(FFreeCode + 1);
    }
    OldCode = Code;
  }
}

// ------------------------------------------------------------------ reduce --

TArReducer::TArReducer(TArUnzipHelper& Context, std::uint8_t Factor)
    : FIn(Context), FOut(Context), FFactor(Factor), FSets(256) {}

std::uint8_t TArReducer::FollowerIndexBits(std::uint8_t Count) {
  std::uint8_t Bits = 1;
  while (Bits < 5 && (1u << Bits) < Count) ++Bits;
  return Bits;
}

void TArReducer::ReadFollowerSets() {
  for (int V = 255; V >= 0; --V) {
    const std::uint16_t N = FIn.ReadBits(6);
    if (N > kMaxFollowers) throw EArZipInvalid(TArInvalidReason::FollowerCount);
    FSets[V].Count = static_cast<std::uint8_t>(N);
    for (std::uint16_t I = 0; I < N; ++I) FSets[V].Followers[I] = static_cast<std::uint8_t>(FIn.ReadBits(8));
  }
}

// The next byte of the byte stream: coded by the set of the byte before.
inline std::uint8_t TArReducer::NextByte() {
  std::uint8_t C;
  const TFollowerSet& Set = FSets[FLast];
  if (Set.Count == 0 || FIn.ReadBits(1) == 1) {
    C = static_cast<std::uint8_t>(FIn.ReadBits(8));
  } else {
    // The index has at most 5 bits, so it stays inside the 32 followers.
    C = Set.Followers[FIn.ReadBits(FollowerIndexBits(Set.Count))];
  }
  FLast = C;
  return C;
}

void TArReducer::Run() {
  ReadFollowerSets();
  TState State = TState::Literal;
  std::uint8_t V = 0;
  int Length = 0;
  while (!FIn.Exhausted() && !FOut.Complete()) {
    const std::uint8_t C = NextByte();
    if (FIn.Exhausted()) break;

    switch (State) {
      case TState::Literal:
        if (C == kReduceByte)
          State = TState::AfterMarker;
        else
          FOut.PutByte(C);
        break;
      case TState::AfterMarker:
        if (C == 0) {
          FOut.PutByte(kReduceByte);
          State = TState::Literal;
        } else {
          if (FFactor < 1 || FFactor > 4) throw EArZipInvalidFactor();
          V = C;
          const int Mask = 0xFF >> FFactor;
          Length = V & Mask;
          State = Length == Mask ? TState::ExtraLength : TState::Distance;
        }
        break;
      case TState::ExtraLength:
        Length += C;
        State = TState::Distance;
        break;
      case TState::Distance: {
        const int Distance = ((V >> (8 - FFactor)) & ((1 << FFactor) - 1)) * 256 + C + 1;
        const std::int32_t Start = static_cast<std::int32_t>(FOut.Produced() - Distance);
        FOut.CopyFromOutput(Start, Length + 3);
        State = TState::Literal;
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
  const int DescriptionBytes = FIn.ReadBits(8) + 1;
  int Value = 0;
  for (int I = 0; I < DescriptionBytes; ++I) {
    const std::uint16_t B = FIn.ReadBits(8);
    const std::uint8_t BitLength = static_cast<std::uint8_t>((B & 0x0F) + 1);
    const int Repeat = (B >> 4) + 1;
    for (int K = 0; K < Repeat; ++K) {
      if (Value >= Count) throw EArZipInvalid(TArInvalidReason::TreeTooManyValues);
      Tree.Entries[Value] = TArShannonFanoEntry{0, static_cast<std::uint8_t>(Value), BitLength};
      ++Value;
    }
  }
  if (Value != Count) throw EArZipInvalid(TArInvalidReason::TreeTooFewValues);

  std::stable_sort(Tree.Entries, Tree.Entries + Count, [](const TArShannonFanoEntry& A, const TArShannonFanoEntry& B) {
    return A.BitLength < B.BitLength;
  });

  std::uint32_t Code = 0, Increment = 0;
  std::uint8_t LastLength = 0;
  for (int I = Count - 1; I >= 0; --I) {
    Code = (Code + Increment) & 0xFFFFu;
    std::uint32_t Reversed = Code;
    ArReverseBits16(Reversed);
    Tree.Entries[I].Code = static_cast<std::uint16_t>(Reversed);
    if (Tree.Entries[I].BitLength != LastLength) {
      LastLength = Tree.Entries[I].BitLength;
      Increment = 1u << (16 - LastLength);
    }
  }

  // The lookup table gives what the walk in Decode finds: entries are filled
  // from the last to the first, so the first that matches wins; an entry
  // whose code has bits above its length never matches.
  Tree.MaxLength = Tree.Entries[Count - 1].BitLength;
  Tree.Lookup.clear();
  if (Tree.MaxLength > kArShannonFanoTableBits) return;
  Tree.Lookup.assign(std::size_t{1} << Tree.MaxLength, static_cast<std::uint16_t>(Tree.MaxLength << 8));
  for (int I = Count - 1; I >= 0; --I) {
    const TArShannonFanoEntry& E = Tree.Entries[I];
    if ((E.Code >> E.BitLength) != 0) continue;
    const std::uint16_t Found = static_cast<std::uint16_t>(E.BitLength << 8 | E.Value);
    for (std::size_t K = E.Code; K < Tree.Lookup.size(); K += std::size_t{1} << E.BitLength) Tree.Lookup[K] = Found;
  }
}

std::uint8_t TArExploder::Decode(const TArShannonFanoTree& Tree) {
  // With the tree's longest code already in hand, one lookup decides;
  // otherwise (and for trees without a table) the walk reads bit by bit, so
  // that no input is read ahead of the bits the code takes.
  if (!Tree.Lookup.empty() && FIn.BitsInHand() >= Tree.MaxLength) {
    const std::uint16_t Found = Tree.Lookup[FIn.PeekInHand(Tree.MaxLength) & ((1u << Tree.MaxLength) - 1u)];
    FIn.TakeInHand(Found >> 8);
    return static_cast<std::uint8_t>(Found);
  }
  std::uint16_t Acc = 0;
  std::uint8_t Bits = 0;
  int Index = 0;
  // Bit lengths are 1 to 16, so the walk passes the last entry after at most 16 bits.
  for (;;) {
    Acc = static_cast<std::uint16_t>(Acc | (FIn.ReadBits(1) << Bits));
    ++Bits;
    while (Index < Tree.Count && Tree.Entries[Index].BitLength < Bits) ++Index;
    while (Index < Tree.Count && Tree.Entries[Index].BitLength == Bits) {
      if (Tree.Entries[Index].Code == Acc) return Tree.Entries[Index].Value;
      ++Index;
    }
    if (Index >= Tree.Count) return 0;
  }
}

void TArExploder::Run() {
  if (FLiteralTree) ReadTree(*FLiterals, kImplodeLiteralTreeSize);
  ReadTree(*FLengths, kImplodeLengthTreeSize);
  ReadTree(*FDistances, kImplodeDistanceTreeSize);

  while (!FIn.Exhausted() && !FOut.Complete()) {
    if (FIn.ReadBits(1) == 1) {
      const std::uint8_t B = FLiteralTree ? Decode(*FLiterals) : static_cast<std::uint8_t>(FIn.ReadBits(8));
      FOut.PutByte(B);
    } else {
      const std::int32_t Low = FIn.ReadBits(FLowBits);
      const std::int32_t High = Decode(*FDistances);
      const std::int32_t Distance = (High << FLowBits) | Low;
      std::int32_t Length = Decode(*FLengths);
      if (Length == kImplodeLongLength) Length += FIn.ReadBits(8);
      Length += FMinMatch;
      const std::int32_t Start = static_cast<std::int32_t>(FOut.Produced() - Distance - 1);
      FOut.CopyFromOutput(Start, Length);
    }
  }
}

}  // namespace ar
