#pragma once
// The decoders of the oldest compression methods of one entry: shrink
// (dynamic LZW), reduce (follower sets with a run and copy scheme) and
// implode (Shannon-Fano coded literals, lengths and distances). Each is a
// class with its private state; they share a bit reader over the entry's
// compressed bytes, which come through the decompression context, and an
// output that hands every byte on to the context's output block while it
// keeps the last kArLegacyHistorySize bytes for matches.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/constants.h"

namespace ar {

class TArUnzipHelper;

// Reads the compressed bytes least significant bit first, one input chunk
// at a time.
class TArLegacyBitReader {
 public:
  explicit TArLegacyBitReader(TArUnzipHelper& Context) : FContext(Context) {}

  // The next Count bits (up to 16). Once the compressed bytes are all read
  // the bits read are zeros and Exhausted() says so.
  std::uint16_t ReadBits(std::uint8_t Count);
  bool Exhausted() const { return FExhausted; }

  // The bits in hand without reading more input: those of the byte at hand
  // and of the chunk's bytes not taken yet.
  unsigned BitsInHand() const;
  // The next Count bits in hand (Count at most BitsInHand() and at most 13),
  // without taking them; Take then takes them.
  std::uint32_t PeekInHand(unsigned Count) const;
  void TakeInHand(unsigned Count);

 private:
  void NextByte();
  void NextChunk();

  TArUnzipHelper& FContext;
  // The chunk is read from index 1 on: byte FPos lives at FChunk[FPos - 1].
  std::uint8_t FChunk[kArInBufferSize] = {};
  std::int32_t FPos = static_cast<std::int32_t>(kArInBufferSize) + 1;
  std::int32_t FCount = 0;
  std::uint8_t FByte = 0;       // the byte at hand, its bits taken shifted out
  std::uint8_t FBitsLeft = 0;   // bits of it not taken yet
  bool FExhausted = false;
};

// Appends the decoded bytes to the context's output block and keeps the last
// kArLegacyHistorySize of them for the matches.
class TArLegacyOutput {
 public:
  explicit TArLegacyOutput(TArUnzipHelper& Context);

  void PutByte(std::uint8_t B);
  // Appends the Count output bytes from Offset (counted from the entry's
  // first byte) on again, one after the other (a match may overlap what it
  // produces); they lie at most kArLegacyHistorySize bytes back, and offsets
  // before the entry's first byte read as zeros.
  void CopyFromOutput(std::int32_t Offset, std::int32_t Count);
  // Bytes produced so far (64-bit: a corrupt stream may yield far more than
  // its entry's size).
  std::int64_t Produced() const;
  // Whether the entry's declared size is reached.
  bool Complete() const;

 private:
  TArUnzipHelper& FContext;
  std::unique_ptr<std::uint8_t[]> FHistory;  // the last kArLegacyHistorySize output bytes, by offset
};

// Shrink: codes of 9 to 13 bits, a partial clear of the table on request.
class TArUnshrinker {
 public:
  explicit TArUnshrinker(TArUnzipHelper& Context);
  // Decodes until the compressed bytes run out.
  void Run();

 private:
  // How reading the next code ended.
  enum class TStep { Done, InputEnded };

  TStep NextCode(int& Code);
  int NextFreeFrom(int From) const;
  void PartialClear();
  void Push(std::uint8_t B);

  TArLegacyBitReader FIn;
  TArLegacyOutput FOut;
  std::vector<std::int16_t> FPrefix;  // per code: its prefix code, -1 when free
  std::vector<std::uint8_t> FSuffix;
  std::vector<std::uint8_t> FStack;   // a string's bytes, last first
  int FStackSize = 0;
  std::uint8_t FCodeSize = 0;
  int FFreeCode = 0;
};

// Reduce with compression factor 1 to 4: follower sets, then a byte stream
// in which 144 introduces a match.
class TArReducer {
 public:
  TArReducer(TArUnzipHelper& Context, std::uint8_t Factor);
  // Decodes until the compressed bytes run out or the entry's size is reached.
  void Run();
  // Bits of a follower index in a set of Count followers.
  static std::uint8_t FollowerIndexBits(std::uint8_t Count);

 private:
  static constexpr int kMaxFollowers = 32;
  struct TFollowerSet {
    std::uint8_t Count = 0;
    std::uint8_t Followers[kMaxFollowers] = {};
  };
  // What the next byte of the byte stream is.
  enum class TState {
    Literal,      // a literal, or 144 introducing a match
    AfterMarker,  // 0: a literal 144; else the match's length, and the high bits of its distance
    ExtraLength,  // more length, after the longest length the byte before holds
    Distance,     // the low byte of the match's distance
  };

  void ReadFollowerSets();
  std::uint8_t NextByte();

  TArLegacyBitReader FIn;
  TArLegacyOutput FOut;
  std::uint8_t FFactor;
  std::vector<TFollowerSet> FSets;
  std::uint8_t FLast = 0;  // the byte before, whose follower set codes the next
};

// A Shannon-Fano tree of the implode method: entries sorted by bit length.
struct TArShannonFanoEntry {
  std::uint16_t Code = 0;
  std::uint8_t Value = 0;
  std::uint8_t BitLength = 0;
};
inline constexpr unsigned kArShannonFanoTableBits = 13;
inline constexpr std::size_t kArShannonFanoMaxValues = 256;
struct TArShannonFanoTree {
  std::uint16_t Count = 0;
  TArShannonFanoEntry Entries[kArShannonFanoMaxValues];
  // For trees whose codes are at most kArShannonFanoTableBits long: indexed
  // by the next MaxLength bits, the value (low byte) and bit length (high
  // byte) of the first entry whose code they begin with, else value 0 with
  // MaxLength bits, as the walk through the entries decides. Empty otherwise.
  std::uint8_t MaxLength = 0;
  std::vector<std::uint16_t> Lookup;
};

// Implode with a 4 KB or 8 KB dictionary and two or three trees.
class TArExploder {
 public:
  // Dictionary: 1 = 4 KB, 2 = 8 KB; Trees: 2 or 3 (with a literal tree).
  TArExploder(TArUnzipHelper& Context, std::uint8_t Dictionary, std::uint8_t Trees);
  // Decodes until the compressed bytes run out or the entry's size is reached.
  void Run();

 private:
  void ReadTree(TArShannonFanoTree& Tree, std::uint16_t Count);
  std::uint8_t Decode(const TArShannonFanoTree& Tree);

  TArLegacyBitReader FIn;
  TArLegacyOutput FOut;
  std::uint8_t FLowBits;   // distance bits read directly
  bool FLiteralTree;
  int FMinMatch;
  std::unique_ptr<TArShannonFanoTree> FLiterals;
  std::unique_ptr<TArShannonFanoTree> FLengths;
  std::unique_ptr<TArShannonFanoTree> FDistances;
};

}  // namespace ar
