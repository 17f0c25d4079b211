// The deflate decoder (RFC 1951): stored, fixed and dynamic Huffman blocks.
//
// Output is decoded straight into one area that holds the 32 KB history
// before it; whole output blocks are handed on from there to the context
// (file, CRC-32, progress) and the area slides down when it fills.
//
// Symbols are decoded by table lookup. An entry of the literal/length or
// distance table gives a literal, or a length or distance with the count of
// its extra bits, so that a symbol and its extra bits leave the bit buffer in
// one shift. While at least a word of
// the input chunk is buffered and the area has room for a whole match, a
// fast loop refills the 64-bit bit buffer with one unaligned load per symbol
// and copies matches in words. Near the end of the input chunk a careful
// path decodes one symbol at a time, reading more input exactly when a lookup
// needs it and stopping quietly when the entry's compressed bytes run out.
#include "engine/inflate.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/constants.h"
#include "engine/extract.h"
#include "engine/utils.h"

namespace ar {

namespace {

// A table entry, 32 bits:
//   bits  0..4   bits the entry takes from the input: its code, with the
//                extra bits of a length or distance
//   bits  5..7   kind
//   bits  8..11  length of the code; the first-level width for a link to a
//                sub-table
//   bits 12..15  extra bits of a length or distance; index bits of a sub-table
//   bits 16..31  literal, code-length symbol, base of a length or distance,
//                or a sub-table's offset
enum TKind : std::uint32_t {
  kBase = 0u << 5,         // length or distance: base plus extra bits
  kSubTable = 1u << 5,     // the code continues in a sub-table
  kEnd = 2u << 5,          // end of block
  kInvalid = 3u << 5,      // no symbol: an unused code or symbol 286/287, 30/31
  kLiteral = 4u << 5,      // a literal (or code-length symbol)
  kKindMask = 7u << 5,
};

constexpr std::uint32_t MakeEntry(std::uint32_t Kind, std::uint32_t Value, std::uint32_t Extra = 0) {
  return Value << 16 | Extra << 12 | Kind;
}
// The entry of a symbol whose code is CodeBits long.
constexpr std::uint32_t WithCode(std::uint32_t E, unsigned CodeBits) {
  return E | CodeBits << 8 | (CodeBits + ((E >> 12) & 0xFu));
}
inline unsigned Taken(std::uint32_t E) { return E & 0x1Fu; }
inline std::uint32_t Kind(std::uint32_t E) { return E & kKindMask; }
inline unsigned CodeBits(std::uint32_t E) { return (E >> 8) & 0xFu; }
inline unsigned ExtraBits(std::uint32_t E) { return (E >> 12) & 0xFu; }
inline unsigned IndexBits(std::uint32_t E) { return (E >> 12) & 0xFu; }
inline std::uint32_t Value(std::uint32_t E) { return E >> 16; }
inline std::uint64_t Mask(unsigned Bits) { return (std::uint64_t{1} << Bits) - 1u; }

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr unsigned kMaxCodeBits = 15;
constexpr unsigned kMaxMatch = 258;
constexpr std::uint32_t kHistory = 32768;          // the farthest a distance reaches
constexpr std::uint32_t kSpan = 128 * 1024;        // room for output between slides
constexpr std::uint32_t kCopySlack = 16;           // word copies may run this far past a match
// The flush point may lie up to one output block past the room.
constexpr std::uint32_t kAreaSize = kHistory + kSpan + kMaxMatch + kCopySlack + kArOutBufferSize;
constexpr std::uint32_t kInputChunk = 64 * 1024;

// The bit buffer is refilled a word at a time: afterwards at least this many
// bits are pending, enough for the longest symbol with all its extra bits
// (a length code of 15 bits with 5 extra bits, then a distance code of 15
// bits with 13 extra bits).
constexpr std::ptrdiff_t kWordBytes = 8;
constexpr unsigned kRefilledBits = 56;
static_assert(kRefilledBits >= (15 + 5) + (15 + 13));

// What each symbol of an alphabet stands for, before its code length is known.
struct TSymbols {
  std::uint32_t Lit[288];
  std::uint32_t Dist[32];
  std::uint32_t CodeLength[19];
};
constexpr TSymbols MakeSymbols() {
  TSymbols S{};
  for (std::uint32_t I = 0; I < 256; ++I) S.Lit[I] = MakeEntry(kLiteral, I);
  S.Lit[256] = MakeEntry(kEnd, 0);
  for (std::uint32_t I = 0; I < 29; ++I) S.Lit[257 + I] = MakeEntry(kBase, kLengthBase[I], kLengthExtra[I]);
  S.Lit[286] = S.Lit[287] = MakeEntry(kInvalid, 0);
  for (std::uint32_t I = 0; I < 30; ++I) S.Dist[I] = MakeEntry(kBase, kDistBase[I], kDistExtra[I]);
  S.Dist[30] = S.Dist[31] = MakeEntry(kInvalid, 0);
  for (std::uint32_t I = 0; I < 19; ++I) S.CodeLength[I] = MakeEntry(kLiteral, I);
  return S;
}
constexpr TSymbols kSymbols = MakeSymbols();

// How the codes of one alphabet are looked up.
struct TAlphabet {
  const std::uint32_t* Symbols;  // what each symbol stands for
  unsigned Width;                // bits of the first-level lookup (at most the longest code)
  unsigned LookWidth;            // the careful path's lookahead: the lookup widths the decoder always took
};
constexpr TAlphabet kLiteralAlphabet = {kSymbols.Lit, 10, 9};
constexpr TAlphabet kDistanceAlphabet = {kSymbols.Dist, 8, 6};
constexpr TAlphabet kCodeLengthAlphabet = {kSymbols.CodeLength, 7, 7};
constexpr TAlphabet kFixedLiteralAlphabet = {kSymbols.Lit, kLiteralAlphabet.Width, 7};
constexpr TAlphabet kFixedDistanceAlphabet = {kSymbols.Dist, kDistanceAlphabet.Width, 5};
// A complete code of at most 288 symbols has a code of 8 bits or fewer (of
// 30 symbols, of 4 bits or fewer), so the careful path's lookahead, raised to
// the shortest code, never passes the first-level width.
static_assert(kLiteralAlphabet.Width >= 9 && kLiteralAlphabet.Width >= kLiteralAlphabet.LookWidth);
static_assert(kDistanceAlphabet.Width >= kDistanceAlphabet.LookWidth && kDistanceAlphabet.Width >= 5);
static_assert(kCodeLengthAlphabet.Width >= kCodeLengthAlphabet.LookWidth);

// Entries a table needs at most: the first level, and a sub-table of at most
// 2^(15 - width) entries for every two codes (a complete code has at least
// two codes under the first bits of a sub-table).
constexpr std::size_t TableCapacity(const TAlphabet& A, unsigned Symbols) {
  return (std::size_t{1} << A.Width) + Symbols / 2 * (std::size_t{1} << (kMaxCodeBits - A.Width));
}
constexpr std::size_t kLiteralCapacity = TableCapacity(kLiteralAlphabet, 288);
constexpr std::size_t kDistanceCapacity = TableCapacity(kDistanceAlphabet, 32);
constexpr std::size_t kCodeLengthCapacity = std::size_t{1} << kCodeLengthAlphabet.Width;  // codes of 7 bits at most

unsigned Reversed(unsigned Code, unsigned Length) {
  const unsigned R = static_cast<unsigned>(ArBitReverseTable[Code & 0xFF]) << 8 | ArBitReverseTable[(Code >> 8) & 0xFF];
  return R >> (16 - Length);
}

// Builds Table for N code lengths into Entries. Codes are stored bit-reversed
// so that the low bits of the bit buffer index the table directly; codes
// longer than the first-level width continue in a sub-table sized for the
// longest code under their first bits. Only complete codes are built, so
// every entry is written once and none needs clearing first. An empty code
// gives a table that rejects every lookup; a lone code of one bit is accepted
// as complete (the other bit pattern is unused), as RFC 1951 allows for a
// single distance code.
TArCodeTableResult BuildTable(const std::uint8_t* Lengths, unsigned N, const TAlphabet& A, std::uint32_t* Entries,
                              TArInflater::TCodeTable& Table) {
  unsigned Count[kMaxCodeBits + 1] = {};
  for (unsigned I = 0; I < N; ++I) ++Count[Lengths[I]];
  Count[0] = 0;
  unsigned MinLen = 0, MaxLen = 0;
  for (unsigned Len = 1; Len <= kMaxCodeBits; ++Len) {
    if (Count[Len] == 0) continue;
    if (MinLen == 0) MinLen = Len;
    MaxLen = Len;
  }
  Table.Entries = Entries;
  if (MaxLen == 0) {
    Entries[0] = MakeEntry(kInvalid, 0);
    Table.Width = Table.LookWidth = 0;
    return TArCodeTableResult::Complete;
  }
  int Left = 1;
  for (unsigned Len = 1; Len <= MaxLen; ++Len) {
    Left = Left * 2 - static_cast<int>(Count[Len]);
    if (Left < 0) return TArCodeTableResult::OverSubscribed;
  }
  if (Left > 0 && MaxLen != 1) return TArCodeTableResult::Incomplete;

  // The symbols in canonical order: by code length, then by symbol.
  unsigned Next[kMaxCodeBits + 1] = {};
  for (unsigned Len = 1; Len < kMaxCodeBits; ++Len) Next[Len + 1] = Next[Len] + Count[Len];
  std::uint16_t Order[288];
  for (unsigned Sym = 0; Sym < N; ++Sym) {
    if (Lengths[Sym] != 0) Order[Next[Lengths[Sym]]++] = static_cast<std::uint16_t>(Sym);
  }

  const unsigned Width = std::min(A.Width, MaxLen);
  const std::size_t Size = std::size_t{1} << Width;
  Table.Width = Width;
  Table.LookWidth = std::clamp(A.LookWidth, MinLen, MaxLen);
  // The unused half of a lone one-bit code is decided by that one bit.
  if (Left > 0) Entries[0] = Entries[1] = WithCode(MakeEntry(kInvalid, 0), 1);

  std::size_t Place = Size;  // where the next sub-table goes
  std::size_t SubPrefix = Size, SubBase = 0;
  unsigned SubBits = 0;
  unsigned Code = 0;  // canonical code, first bit highest
  const std::uint16_t* Sym = Order;
  for (unsigned Len = MinLen; Len <= MaxLen; ++Len, Code <<= 1) {
    for (unsigned Remaining = Count[Len]; Remaining > 0; --Remaining, ++Code) {
      const std::uint32_t E = WithCode(A.Symbols[*Sym++], Len);
      const std::size_t R = Reversed(Code, Len);
      if (Len <= Width) {
        for (std::size_t I = R; I < Size; I += std::size_t{1} << Len) Entries[I] = E;
        continue;
      }
      if ((R & (Size - 1)) != SubPrefix) {
        // The codes under these first bits come next in canonical order; the
        // sub-table is as wide as the longest of them needs.
        SubPrefix = R & (Size - 1);
        SubBits = Len - Width;
        int Room = (1 << SubBits) - static_cast<int>(Remaining);
        while (Room > 0 && Width + SubBits < MaxLen) {
          ++SubBits;
          Room = Room * 2 - static_cast<int>(Count[Width + SubBits]);
        }
        SubBase = Place;
        Place += std::size_t{1} << SubBits;
        Entries[SubPrefix] = MakeEntry(kSubTable, static_cast<std::uint32_t>(SubBase), SubBits) | Width << 8 | Width;
      }
      for (std::size_t I = R >> Width; I < (std::size_t{1} << SubBits); I += std::size_t{1} << (Len - Width)) {
        Entries[SubBase + I] = E;
      }
    }
  }

  return TArCodeTableResult::Complete;
}

const TArInflater::TCodeTable& FixedLiteralTable() {
  static std::uint32_t Entries[std::size_t{1} << 9];
  static const TArInflater::TCodeTable Table = [] {
    std::uint8_t Lengths[288];
    std::fill(Lengths, Lengths + 144, 8);
    std::fill(Lengths + 144, Lengths + 256, 9);
    std::fill(Lengths + 256, Lengths + 280, 7);
    std::fill(Lengths + 280, Lengths + 288, 8);
    TArInflater::TCodeTable T;
    BuildTable(Lengths, 288, kFixedLiteralAlphabet, Entries, T);
    return T;
  }();
  return Table;
}

const TArInflater::TCodeTable& FixedDistanceTable() {
  static std::uint32_t Entries[std::size_t{1} << 5];
  static const TArInflater::TCodeTable Table = [] {
    std::uint8_t Lengths[32];
    std::fill(Lengths, Lengths + 32, 5);
    TArInflater::TCodeTable T;
    BuildTable(Lengths, 32, kFixedDistanceAlphabet, Entries, T);
    return T;
  }();
  return Table;
}

// Looks a code up in the two levels of a table.
inline std::uint32_t Resolve(const std::uint32_t* Entries, unsigned Width, std::uint64_t Bits) {
  const std::uint32_t E = Entries[Bits & Mask(Width)];
  if (Kind(E) != kSubTable) return E;
  return Entries[Value(E) + ((Bits >> Width) & Mask(IndexBits(E)))];
}

// The longest code whose first LookWidth bits are Prefix, if longer than
// LookWidth; else 0.
unsigned LongestCodeUnder(const TArInflater::TCodeTable& Table, std::uint64_t Prefix) {
  unsigned Longest = 0;
  for (std::size_t I = Prefix; I < (std::size_t{1} << Table.Width); I += std::size_t{1} << Table.LookWidth) {
    const std::uint32_t E = Table.Entries[I];
    Longest = std::max(Longest, Kind(E) == kSubTable ? Table.Width + IndexBits(E) : CodeBits(E));
  }
  return Longest > Table.LookWidth ? Longest : 0;
}

inline std::uint64_t Load64(const std::uint8_t* P) {
  std::uint64_t V;
  std::memcpy(&V, P, sizeof V);
  return V;  // little-endian hosts: the first byte lands in the low bits
}
inline void Store64(std::uint8_t* P, std::uint64_t V) { std::memcpy(P, &V, sizeof V); }

// Tops Bits up to at least kRefilledBits pending from the kWordBytes bytes at
// In, which must be readable. Bits above the count are then copies of the
// bytes from In on (or zeros), never anything else, so that a later load of
// the same bytes leaves them as they are.
inline void LoadWord(const std::uint8_t*& In, std::uint64_t& Bits, unsigned& Count) {
  Bits |= Load64(In) << Count;
  In += (63 - Count) >> 3;
  Count |= kRefilledBits;
}

// Copies a match of Length bytes from Distance bytes back, all of them
// within the area; the copy may write up to kCopySlack bytes past the match.
inline std::uint8_t* CopyMatch(std::uint8_t* Out, unsigned Distance, unsigned Length) {
  std::uint8_t* const End = Out + Length;
  const std::uint8_t* Src = Out - Distance;
  if (Distance >= 16) {
    do {
      std::uint8_t Word[16];
      std::memcpy(Word, Src, 16);
      std::memcpy(Out, Word, 16);
      Out += 16;
      Src += 16;
    } while (Out < End);
  } else if (Distance >= 8) {
    do {
      Store64(Out, Load64(Src));
      Out += 8;
      Src += 8;
    } while (Out < End);
  } else if (Distance == 1) {
    const std::uint64_t Run = *Src * 0x0101010101010101u;
    do {
      Store64(Out, Run);
      Out += 8;
    } while (Out < End);
  } else {
    // A word copied from Distance back gets its first Distance bytes right;
    // once a multiple of Distance of at least a word is right, the rest
    // repeats them from that far back, a word at a time.
    const std::uint8_t* const Start = Out;
    do {
      Store64(Out, Load64(Out - Distance));
      Out += Distance;
    } while (Out - Start < kWordBytes);
    const std::ptrdiff_t Period = Out - Start;
    while (Out < End) {
      Store64(Out, Load64(Out - Period));
      Out += 8;
    }
  }
  return End;
}

// A match reaching back before the entry's first byte, at area offset
// Start: the bytes before it read as zeros.
std::uint8_t* CopyMatchFromBeforeStart(std::uint8_t* Area, std::int64_t Start, std::uint8_t* Out, unsigned Distance,
                                       unsigned Length) {
  std::uint8_t* const End = Out + Length;
  for (; Out < End; ++Out) {
    const std::int64_t From = (Out - Area) - Distance;
    *Out = From < Start ? 0 : Area[From];
  }
  return End;
}

}  // namespace

const char* ArInflateRejectionName(TArInflateRejection Reason) {
  switch (Reason) {
    case TArInflateRejection::BlockType: return "block type 3";
    case TArInflateRejection::StoredLength: return "stored block length does not match its complement";
    case TArInflateRejection::LiteralCodeCount: return "more than 286 literal/length codes";
    case TArInflateRejection::DistanceCodeCount: return "more than 30 distance codes";
    case TArInflateRejection::CodeLengthCode: return "incomplete or over-subscribed code-length code";
    case TArInflateRejection::CodeLengthSymbol: return "unused code-length code";
    case TArInflateRejection::CodeLengthRepeat: return "code-length repeat past the last length";
    case TArInflateRejection::LiteralLengthCode: return "incomplete or over-subscribed literal/length code";
    case TArInflateRejection::DistanceCode: return "incomplete or over-subscribed distance code";
    case TArInflateRejection::LiteralLengthSymbol: return "invalid literal/length code";
    case TArInflateRejection::DistanceSymbol: return "invalid distance code";
  }
  return "invalid deflate data";
}

// The input chunk, the output area and the code tables of dynamic blocks.
// They are large enough that the allocator would give them back to the
// system after each entry and fault them in afresh for the next; each thread
// keeps the last workspace for its next entry instead. Nothing in it needs
// clearing between entries.
struct TArInflater::TWorkspace {
  std::uint8_t Input[kInputChunk];
  std::uint8_t Area[kAreaSize];
  std::uint32_t Lit[kLiteralCapacity];
  std::uint32_t Dist[kDistanceCapacity];
  std::uint32_t CodeLengths[kCodeLengthCapacity];
};

namespace {
thread_local std::unique_ptr<TArInflater::TWorkspace> gSpare;
}  // namespace

TArInflater::TArInflater(TArUnzipHelper& Context) : FContext(Context), FWork(std::move(gSpare)) {
  if (!FWork) FWork.reset(new TWorkspace);
  FOut = FWork->Area + kHistory;
  FOutputStart = kHistory;
  FHandedOn = FOut;
  SetFlushPoint();
}

TArInflater::~TArInflater() { gSpare = std::move(FWork); }

void TArInflater::Run() {
  bool Final = false;
  for (;;) {
    const TStep Step = Block(Final);
    if (Step == TStep::Rejected) throw EArInflateRejected(FRejection);
    if (Step == TStep::InputEnded || Final) break;
  }
  HandOnDecoded();
}

void TArInflater::HandOnDecoded() {
  while (FOut >= FFlushAt) HandOn(FFlushAt);
  if (FOut > FHandedOn) HandOn(FOut);
}

TArInflater::TStep TArInflater::Reject(TArInflateRejection Reason) {
  FRejection = Reason;
  return TStep::Rejected;
}

// ------------------------------------------------------------------ input --

bool TArInflater::RefillInput() {
  const std::size_t Got = FContext.ReadInput(FWork->Input, kInputChunk);
  FIn = FWork->Input;
  FInEnd = FIn + Got;
  return Got > 0;
}

void TArInflater::TopUp() {
  if (FInEnd - FIn >= kWordBytes) LoadWord(FIn, FBits, FBitCount);
}

bool TArInflater::Need(unsigned Count) {
  while (FBitCount < Count) {
    if (FIn == FInEnd && !RefillInput()) return false;
    FBits |= static_cast<std::uint64_t>(*FIn++) << FBitCount;
    FBitCount += 8;
  }
  return true;
}

// A lookup of the careful path. Near the end of the input chunk it first
// takes the lookahead the table's first level asks for, and for a code
// longer than that the longest code under those bits, reading more input
// only for them; a code whose bits run past the end of the input ends the
// entry quietly, an unused code rejects the stream once the bits that decide
// it are all input. With a whole code's bits pending, none of that reads.
TArInflater::TStep TArInflater::LookUp(const TCodeTable& Table, std::uint32_t& Found, TArInflateRejection Unused) {
  TopUp();
  if (FBitCount < kMaxCodeBits) {
    Need(Table.LookWidth);
    const unsigned Longer = LongestCodeUnder(Table, FBits & Mask(Table.LookWidth));
    if (Longer != 0) {
      if (FBitCount < Table.LookWidth) return TStep::InputEnded;
      Need(Longer);
    }
  }
  Found = Resolve(Table.Entries, Table.Width, FBits);
  const unsigned Bits = CodeBits(Found);
  if (Bits > FBitCount) return TStep::InputEnded;
  if (Kind(Found) == kInvalid) return Reject(Unused);
  Drop(Bits);
  return TStep::Done;
}

// ----------------------------------------------------------------- output --

void TArInflater::SetFlushPoint() {
  // Blocks of the output buffer's size; one ends early where the output
  // reaches the entry's size, as the context's own buffer does.
  std::int64_t Block = kArOutBufferSize;
  const std::int64_t Size = FContext.FUncompressedSize;
  if (Size > FHandedTotal && Size - FHandedTotal < Block) Block = Size - FHandedTotal;
  FFlushAt = FHandedOn + Block;
}

void TArInflater::HandOn(std::uint8_t* Until) {
  const std::size_t N = static_cast<std::size_t>(Until - FHandedOn);
  FHandedOn = Until;
  FHandedTotal += static_cast<std::int64_t>(N);
  SetFlushPoint();
  FContext.DeliverOutput(Until - N, N);
}

void TArInflater::MakeRoom() {
  // Keep the history and whatever is not handed on yet.
  std::uint8_t* const Area = FWork->Area;
  std::uint8_t* Keep = std::min(FOut - kHistory, FHandedOn);
  const std::ptrdiff_t Shift = Keep - Area;
  std::memmove(Area, Keep, static_cast<std::size_t>(FOut - Keep));
  FOut -= Shift;
  FHandedOn -= Shift;
  FFlushAt -= Shift;
  FOutputStart -= Shift;
}

// ----------------------------------------------------------------- blocks --

TArInflater::TStep TArInflater::Block(bool& Final) {
  while (FOut >= FFlushAt) HandOn(FFlushAt);
  if (!Need(3)) {
    Final = true;  // the input ended before a block header: stop quietly
    return TStep::InputEnded;
  }
  Final = (FBits & 1) != 0;
  const unsigned Type = static_cast<unsigned>((FBits >> 1) & 3);
  Drop(3);
  switch (Type) {
    case 0: return StoredBlock();
    case 1: return FixedBlock();
    case 2: return DynamicBlock();
    default: return Reject(TArInflateRejection::BlockType);
  }
}

TArInflater::TStep TArInflater::StoredBlock() {
  Drop(FBitCount & 7u);
  // Bits above the count are copies of bytes still ahead of the cursor;
  // those bytes are now copied straight from the input.
  FBits &= Mask(FBitCount);
  if (!Need(32)) return TStep::InputEnded;
  unsigned Len = static_cast<unsigned>(FBits & 0xFFFF);
  const unsigned Nlen = static_cast<unsigned>((FBits >> 16) & 0xFFFF);
  Drop(32);
  if (Len != (~Nlen & 0xFFFF)) return Reject(TArInflateRejection::StoredLength);
  std::uint8_t* const RoomEnd = FWork->Area + kHistory + kSpan;
  while (Len > 0) {
    while (FOut >= FFlushAt) HandOn(FFlushAt);
    if (FOut >= RoomEnd) MakeRoom();
    if (FBitCount >= 8) {
      *FOut++ = static_cast<std::uint8_t>(FBits);
      Drop(8);
      --Len;
      continue;
    }
    if (FIn == FInEnd) {
      if (!Need(8)) return TStep::InputEnded;
      continue;
    }
    const std::size_t N =
        std::min<std::size_t>({Len, static_cast<std::size_t>(FInEnd - FIn), static_cast<std::size_t>(RoomEnd - FOut),
                               static_cast<std::size_t>(FFlushAt - FOut)});
    std::memcpy(FOut, FIn, N);
    FOut += N;
    FIn += N;
    Len -= static_cast<unsigned>(N);
  }
  return TStep::Done;
}

TArInflater::TStep TArInflater::FixedBlock() { return Codes(FixedLiteralTable(), FixedDistanceTable()); }

TArInflater::TStep TArInflater::DynamicBlock() {
  if (!Need(14)) return TStep::InputEnded;
  const unsigned Nlit = static_cast<unsigned>(FBits & 31) + 257;
  const unsigned Ndist = static_cast<unsigned>((FBits >> 5) & 31) + 1;
  const unsigned Ncode = static_cast<unsigned>((FBits >> 10) & 15) + 4;
  Drop(14);
  if (Nlit > 286) return Reject(TArInflateRejection::LiteralCodeCount);
  if (Ndist > 30) return Reject(TArInflateRejection::DistanceCodeCount);

  std::uint8_t CodeLengths[19] = {};
  for (unsigned I = 0; I < Ncode; ++I) {
    if (!Need(3)) return TStep::InputEnded;
    CodeLengths[kCodeLengthOrder[I]] = static_cast<std::uint8_t>(FBits & 7);
    Drop(3);
  }
  if (BuildTable(CodeLengths, 19, kCodeLengthAlphabet, FWork->CodeLengths, FCodeLengths) !=
      TArCodeTableResult::Complete) {
    return Reject(TArInflateRejection::CodeLengthCode);
  }

  std::uint8_t Lengths[286 + 30];
  const unsigned Total = Nlit + Ndist;
  unsigned I = 0;
  unsigned Previous = 0;
  while (I < Total) {
    std::uint32_t E = 0;
    const TStep Step = LookUp(FCodeLengths, E, TArInflateRejection::CodeLengthSymbol);
    if (Step != TStep::Done) return Step;
    const unsigned Sym = Value(E);
    if (Sym < 16) {
      Lengths[I++] = static_cast<std::uint8_t>(Sym);
      Previous = Sym;
      continue;
    }
    // 16: the previous length 3 to 6 times; 17: 3 to 10 zeros; 18: 11 to 138 zeros.
    const unsigned ExtraBits = Sym == 16 ? 2 : Sym == 17 ? 3 : 7;
    if (!Need(ExtraBits)) return TStep::InputEnded;
    const unsigned Repeat = static_cast<unsigned>(FBits & Mask(ExtraBits)) + (Sym == 18 ? 11 : 3);
    Drop(ExtraBits);
    if (I + Repeat > Total) return Reject(TArInflateRejection::CodeLengthRepeat);
    std::fill(Lengths + I, Lengths + I + Repeat, static_cast<std::uint8_t>(Sym == 16 ? Previous : 0));
    I += Repeat;
    if (Sym != 16) Previous = 0;
  }

  if (BuildTable(Lengths, Nlit, kLiteralAlphabet, FWork->Lit, FLit) != TArCodeTableResult::Complete) {
    return Reject(TArInflateRejection::LiteralLengthCode);
  }
  if (BuildTable(Lengths + Nlit, Ndist, kDistanceAlphabet, FWork->Dist, FDist) != TArCodeTableResult::Complete) {
    return Reject(TArInflateRejection::DistanceCode);
  }
  return Codes(FLit, FDist);
}

// ------------------------------------------------------------------ codes --

TArInflater::TStep TArInflater::Codes(const TCodeTable& LitTable, const TCodeTable& DistTable) {
  const std::uint32_t* const Lit = LitTable.Entries;
  const std::uint32_t* const Dist = DistTable.Entries;
  const unsigned LitWidth = LitTable.Width;
  const unsigned DistWidth = DistTable.Width;
  const std::uint64_t LitMask = Mask(LitWidth);
  const std::uint64_t DistMask = Mask(DistWidth);
  std::uint8_t* const Area = FWork->Area;
  std::uint8_t* const RoomEnd = Area + kHistory + kSpan;

  for (;;) {
    while (FOut >= FFlushAt) HandOn(FFlushAt);
    if (FOut >= RoomEnd) MakeRoom();

    // Fast loop. Safety invariant, checked before every symbol: a word of
    // the input chunk is left to load, so after the load at least
    // kRefilledBits bits are pending, all of them input, enough for any one
    // symbol with its extra bits; and the output is below both the flush
    // point and the end of the room, past which the area still holds a whole
    // match and its copy slack. Only a literal follows another without the
    // check: it needs no input beyond the word loaded and cannot fail.
    std::uint8_t* Out = FOut;
    std::uint8_t* const OutLimit = std::min(FFlushAt, RoomEnd);
    // Where the bytes a distance may reach begin: the entry's first byte, or
    // the start of the area once the area has slid past it.
    const std::uint8_t* const Reachable = Area + std::max<std::int64_t>(FOutputStart, 0);
    const std::uint8_t* In = FIn;
    const std::uint8_t* const InEnd = FInEnd;
    std::uint64_t Bits = FBits;
    unsigned Count = FBitCount;
    while (InEnd - In >= kWordBytes && Out < OutLimit) {
      LoadWord(In, Bits, Count);

      std::uint32_t E = Lit[Bits & LitMask];
      if (Kind(E) == kLiteral) {
        // A literal, then maybe a second one from the same word.
        Bits >>= Taken(E);
        Count -= Taken(E);
        *Out++ = static_cast<std::uint8_t>(Value(E));
        E = Lit[Bits & LitMask];
        if (Kind(E) != kLiteral) continue;
        Bits >>= Taken(E);
        Count -= Taken(E);
        *Out++ = static_cast<std::uint8_t>(Value(E));
        continue;
      }
      if (Kind(E) == kSubTable) E = Lit[Value(E) + ((Bits >> LitWidth) & Mask(IndexBits(E)))];
      if (Kind(E) != kBase) {
        if (Kind(E) == kLiteral) {  // a literal with a long code
          Bits >>= Taken(E);
          Count -= Taken(E);
          *Out++ = static_cast<std::uint8_t>(Value(E));
          continue;
        }
        FOut = Out;
        FIn = In;
        FBits = Bits;
        FBitCount = Count;
        if (Kind(E) == kEnd) {
          Drop(Taken(E));
          return TStep::Done;
        }
        return Reject(TArInflateRejection::LiteralLengthSymbol);
      }
      const unsigned Length = Value(E) + static_cast<unsigned>((Bits >> CodeBits(E)) & Mask(ExtraBits(E)));
      Bits >>= Taken(E);
      Count -= Taken(E);

      E = Dist[Bits & DistMask];
      if (Kind(E) == kSubTable) E = Dist[Value(E) + ((Bits >> DistWidth) & Mask(IndexBits(E)))];
      if (Kind(E) != kBase) {
        FOut = Out;
        FIn = In;
        FBits = Bits;
        FBitCount = Count;
        return Reject(TArInflateRejection::DistanceSymbol);
      }
      const unsigned Distance = Value(E) + static_cast<unsigned>((Bits >> CodeBits(E)) & Mask(ExtraBits(E)));
      Bits >>= Taken(E);
      Count -= Taken(E);
      if (static_cast<std::ptrdiff_t>(Distance) <= Out - Reachable) {
        Out = CopyMatch(Out, Distance, Length);
      } else {
        Out = CopyMatchFromBeforeStart(Area, FOutputStart, Out, Distance, Length);
      }
    }
    FOut = Out;
    FIn = In;
    FBits = Bits;
    FBitCount = Count;
    if (FOut >= OutLimit) continue;

    // Careful path: one symbol, near the end of the input chunk.
    std::uint32_t E = 0;
    TStep Step = LookUp(LitTable, E, TArInflateRejection::LiteralLengthSymbol);
    if (Step != TStep::Done) return Step;
    if (Kind(E) == kLiteral) {
      *FOut++ = static_cast<std::uint8_t>(Value(E));
      continue;
    }
    if (Kind(E) == kEnd) return TStep::Done;
    if (!Need(ExtraBits(E))) return TStep::InputEnded;
    const unsigned Length = Value(E) + static_cast<unsigned>(FBits & Mask(ExtraBits(E)));
    Drop(ExtraBits(E));
    Step = LookUp(DistTable, E, TArInflateRejection::DistanceSymbol);
    if (Step != TStep::Done) return Step;
    if (!Need(ExtraBits(E))) return TStep::InputEnded;
    const unsigned Distance = Value(E) + static_cast<unsigned>(FBits & Mask(ExtraBits(E)));
    Drop(ExtraBits(E));
    if (static_cast<std::ptrdiff_t>(Distance) <= FOut - Reachable) {
      FOut = CopyMatch(FOut, Distance, Length);
    } else {
      FOut = CopyMatchFromBeforeStart(Area, FOutputStart, FOut, Distance, Length);
    }
  }
}

}  // namespace ar
