// The deflate decoder (RFC 1951): stored, fixed and dynamic Huffman blocks.
//
// Output is decoded straight into one area that holds the 32 KB history
// before it; whole output blocks are handed on from there to the context
// (file, CRC-32, progress) and the area slides down when it fills. Symbols
// are decoded by table lookup. While at least eight input bytes are buffered
// and the area has room for a whole match, a fast loop refills the 64-bit
// bit buffer with one unaligned load per symbol and copies matches in words;
// near the end of the input a careful path decodes one symbol at a time,
// reading more input exactly when a lookup needs it and stopping quietly
// when the entry's compressed bytes run out.
#include "engine/inflate.h"

#include <algorithm>
#include <cstring>

#include "engine/constants.h"
#include "engine/extract.h"
#include "engine/utils.h"

namespace ar {

namespace {

// A table entry, 32 bits:
//   bits  0..4   code bits consumed at this level
//   bits  8..11  extra bits of a length or distance; bits of a sub-table's index
//   bits 12..14  kind
//   bits 16..31  literal or code-length value, base of a length or distance,
//                or the offset of a sub-table
enum : std::uint32_t {
  kKindLiteral = 0u << 12,
  kKindBase = 1u << 12,      // length or distance: base plus extra bits
  kKindEnd = 2u << 12,       // end of block
  kKindSubTable = 3u << 12,  // the code continues in a sub-table
  kKindInvalid = 4u << 12,   // no symbol: an unused code or symbol 286/287, 30/31
  kKindMask = 7u << 12,
};

constexpr std::uint32_t Entry(std::uint32_t Kind, std::uint32_t Value, std::uint32_t Extra = 0) {
  return Value << 16 | Kind | Extra << 8;
}
inline unsigned CodeBits(std::uint32_t E) { return E & 0x1Fu; }
inline unsigned ExtraBits(std::uint32_t E) { return (E >> 8) & 0xFu; }
inline std::uint32_t Kind(std::uint32_t E) { return E & kKindMask; }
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

// Table widths: the fast tables look at this many bits first; the careful
// path takes the lookahead the decoder always took (its first lookup widths).
constexpr unsigned kLitWidth = 10, kDistWidth = 8, kCodeLengthWidth = 7;
constexpr unsigned kLitLook = 9, kDistLook = 6, kCodeLengthLook = 7, kFixedLitLook = 7, kFixedDistLook = 5;

// What each symbol of an alphabet stands for.
struct TSymbols {
  std::uint32_t Lit[288];
  std::uint32_t Dist[32];
  std::uint32_t CodeLength[19];
};
constexpr TSymbols MakeSymbols() {
  TSymbols s{};
  for (std::uint32_t i = 0; i < 256; ++i) s.Lit[i] = Entry(kKindLiteral, i);
  s.Lit[256] = Entry(kKindEnd, 0);
  for (std::uint32_t i = 0; i < 29; ++i) s.Lit[257 + i] = Entry(kKindBase, kLengthBase[i], kLengthExtra[i]);
  s.Lit[286] = s.Lit[287] = Entry(kKindInvalid, 0);
  for (std::uint32_t i = 0; i < 30; ++i) s.Dist[i] = Entry(kKindBase, kDistBase[i], kDistExtra[i]);
  s.Dist[30] = s.Dist[31] = Entry(kKindInvalid, 0);
  for (std::uint32_t i = 0; i < 19; ++i) s.CodeLength[i] = Entry(kKindLiteral, i);
  return s;
}
constexpr TSymbols kSymbols = MakeSymbols();

unsigned Reversed(unsigned Code, unsigned Length) {
  const unsigned r = static_cast<unsigned>(ArBitReverseTable[Code & 0xFF]) << 8 | ArBitReverseTable[(Code >> 8) & 0xFF];
  return r >> (16 - Length);
}

// Builds Table for N code lengths. Codes are stored bit-reversed so that the
// low bits of the bit buffer index the table directly; codes longer than the
// first-level width continue in a sub-table sized for the longest code under
// their first bits. An empty code gives a table that rejects every lookup; a
// lone code of one bit is accepted as complete (the other bit pattern is
// unused), as RFC 1951 allows for a single distance code.
TArCodeTableResult BuildTable(const std::uint8_t* Lengths, unsigned N, const std::uint32_t* Symbols, unsigned Width,
                              unsigned LookWidth, TArInflater::TCodeTable& Table) {
  unsigned count[kMaxCodeBits + 1] = {};
  for (unsigned i = 0; i < N; ++i) ++count[Lengths[i]];
  count[0] = 0;
  unsigned minLen = 0, maxLen = 0;
  for (unsigned len = 1; len <= kMaxCodeBits; ++len) {
    if (count[len] == 0) continue;
    if (minLen == 0) minLen = len;
    maxLen = len;
  }
  if (maxLen == 0) {
    Table.Entries.assign(1, Entry(kKindInvalid, 0));
    Table.Width = Table.LookWidth = 0;
    Table.LookLonger.assign(1, 0);
    return TArCodeTableResult::Complete;
  }
  int left = 1;
  for (unsigned len = 1; len <= maxLen; ++len) {
    left = left * 2 - static_cast<int>(count[len]);
    if (left < 0) return TArCodeTableResult::OverSubscribed;
  }
  if (left > 0 && maxLen != 1) return TArCodeTableResult::Incomplete;

  unsigned next[kMaxCodeBits + 1] = {};
  for (unsigned len = 1, code = 0; len <= kMaxCodeBits; ++len) {
    next[len] = code;
    code = (code + count[len]) << 1;
  }
  std::uint16_t reversed[288] = {};
  for (unsigned sym = 0; sym < N; ++sym) {
    if (Lengths[sym] != 0) reversed[sym] = static_cast<std::uint16_t>(Reversed(next[Lengths[sym]]++, Lengths[sym]));
  }

  const unsigned width = std::min(Width, maxLen);
  Table.Width = width;
  Table.LookWidth = std::clamp(LookWidth, minLen, maxLen);
  Table.LookLonger.assign(std::size_t{1} << Table.LookWidth, 0);
  std::uint8_t subMax[1u << kLitWidth] = {};
  for (unsigned sym = 0; sym < N; ++sym) {
    const std::uint8_t len = Lengths[sym];
    if (len > Table.LookWidth) {
      std::uint8_t& m = Table.LookLonger[reversed[sym] & Mask(Table.LookWidth)];
      m = std::max(m, len);
    }
    if (len > width) {
      std::uint8_t& m = subMax[reversed[sym] & Mask(width)];
      m = std::max(m, len);
    }
  }

  const std::size_t primary = std::size_t{1} << width;
  std::size_t total = primary;
  for (std::size_t p = 0; p < primary; ++p) {
    if (subMax[p] != 0) total += std::size_t{1} << (subMax[p] - width);
  }
  // The unused half of a lone one-bit code is decided by that one bit.
  Table.Entries.assign(total, Entry(kKindInvalid, 0) | width);
  std::uint32_t* entries = Table.Entries.data();
  std::size_t place = primary;
  for (std::size_t p = 0; p < primary; ++p) {
    if (subMax[p] == 0) continue;
    entries[p] = Entry(kKindSubTable, static_cast<std::uint32_t>(place), subMax[p] - width) | width;
    place += std::size_t{1} << (subMax[p] - width);
  }
  for (unsigned sym = 0; sym < N; ++sym) {
    const unsigned len = Lengths[sym];
    if (len == 0) continue;
    const unsigned r = reversed[sym];
    if (len <= width) {
      const std::uint32_t e = Symbols[sym] | len;
      for (std::size_t i = r; i < primary; i += std::size_t{1} << len) entries[i] = e;
    } else {
      const std::uint32_t link = entries[r & Mask(width)];
      const std::uint32_t e = Symbols[sym] | (len - width);
      const std::size_t size = std::size_t{1} << ExtraBits(link);
      for (std::size_t i = r >> width; i < size; i += std::size_t{1} << (len - width)) entries[Value(link) + i] = e;
    }
  }
  return TArCodeTableResult::Complete;
}

const TArInflater::TCodeTable& FixedLiteralTable() {
  static const TArInflater::TCodeTable table = [] {
    std::uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    TArInflater::TCodeTable t;
    BuildTable(lengths, 288, kSymbols.Lit, kLitWidth, kFixedLitLook, t);
    return t;
  }();
  return table;
}

const TArInflater::TCodeTable& FixedDistanceTable() {
  static const TArInflater::TCodeTable table = [] {
    std::uint8_t lengths[32];
    std::fill(lengths, lengths + 32, 5);
    TArInflater::TCodeTable t;
    BuildTable(lengths, 32, kSymbols.Dist, kDistWidth, kFixedDistLook, t);
    return t;
  }();
  return table;
}

inline std::uint64_t Load64(const std::uint8_t* P) {
  std::uint64_t v;
  std::memcpy(&v, P, sizeof v);
  return v;  // little-endian hosts: the first byte lands in the low bits
}

// Looks Entry up in the two levels of a table; Bits gets the code's length.
inline std::uint32_t Resolve(const std::uint32_t* Entries, unsigned Width, std::uint64_t BitBuf, unsigned& Bits) {
  std::uint32_t e = Entries[BitBuf & Mask(Width)];
  Bits = CodeBits(e);
  if (Kind(e) == kKindSubTable) {
    e = Entries[Value(e) + ((BitBuf >> Width) & Mask(ExtraBits(e)))];
    Bits += CodeBits(e);
  }
  return e;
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

namespace {

// The area and the input chunk are large enough that the allocator would give
// them back to the system after each entry and fault them in afresh for the
// next; each thread keeps the last pair for its next entry instead.
struct TSpareBuffers {
  std::unique_ptr<std::uint8_t[]> Input;
  std::unique_ptr<std::uint8_t[]> Area;
};
thread_local TSpareBuffers gSpare;

}  // namespace

TArInflater::TArInflater(TArUnzipHelper& Context)
    : FContext(Context), FInput(std::move(gSpare.Input)), FArea(std::move(gSpare.Area)) {
  if (!FInput) FInput.reset(new std::uint8_t[kInputChunk]);
  if (!FArea) FArea.reset(new std::uint8_t[kAreaSize]);
  FOut = FArea.get() + kHistory;
  FOutputStart = kHistory;
  FHandedOn = FOut;
  SetFlushPoint();
}

TArInflater::~TArInflater() {
  gSpare.Input = std::move(FInput);
  gSpare.Area = std::move(FArea);
}

void TArInflater::Run() {
  bool final = false;
  for (;;) {
    const TStep step = Block(final);
    if (step == TStep::Rejected) throw EArInflateRejected(FRejection);
    if (step == TStep::InputEnded || final) break;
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
  const std::size_t got = FContext.ReadInput(FInput.get(), kInputChunk);
  FIn = FInput.get();
  FInEnd = FIn + got;
  return got > 0;
}

bool TArInflater::Need(unsigned Count) {
  while (FBitCount < Count) {
    if (FIn == FInEnd && !RefillInput()) return false;
    FBits |= static_cast<std::uint64_t>(*FIn++) << FBitCount;
    FBitCount += 8;
  }
  return true;
}

// A lookup of the careful path. It first takes the lookahead the table's
// first level asks for, and for a code longer than that the longest code
// under those bits, reading more input only for them; a code whose bits run
// past the end of the input ends the entry quietly, an unused code rejects
// the stream once the bits that decide it are all input.
TArInflater::TStep TArInflater::LookUp(const TCodeTable& Table, std::uint32_t& Found, TArInflateRejection Unused) {
  Need(Table.LookWidth);
  const unsigned longer = Table.LookLonger[FBits & Mask(Table.LookWidth)];
  if (longer != 0) {
    if (FBitCount < Table.LookWidth) return TStep::InputEnded;
    Need(longer);
  }
  unsigned bits = 0;
  Found = Resolve(Table.Entries.data(), Table.Width, FBits, bits);
  if (bits > FBitCount) return TStep::InputEnded;
  if (Kind(Found) == kKindInvalid) return Reject(Unused);
  Drop(bits);
  return TStep::Done;
}

// ----------------------------------------------------------------- output --

void TArInflater::SetFlushPoint() {
  // Blocks of the output buffer's size; one ends early where the output
  // reaches the entry's size, as the context's own buffer does.
  std::int64_t block = kArOutBufferSize;
  const std::int64_t size = FContext.FUncompressedSize;
  if (size > FHandedTotal && size - FHandedTotal < block) block = size - FHandedTotal;
  FFlushAt = FHandedOn + block;
}

void TArInflater::HandOn(std::uint8_t* Until) {
  const std::size_t n = static_cast<std::size_t>(Until - FHandedOn);
  FHandedOn = Until;
  FHandedTotal += static_cast<std::int64_t>(n);
  SetFlushPoint();
  FContext.DeliverOutput(Until - n, n);
}

void TArInflater::MakeRoom() {
  // Keep the history and whatever is not handed on yet.
  std::uint8_t* keep = std::min(FOut - kHistory, FHandedOn);
  const std::ptrdiff_t shift = keep - FArea.get();
  std::memmove(FArea.get(), keep, static_cast<std::size_t>(FOut - keep));
  FOut -= shift;
  FHandedOn -= shift;
  FFlushAt -= shift;
  FOutputStart -= shift;
}

// ----------------------------------------------------------------- blocks --

TArInflater::TStep TArInflater::Block(bool& Final) {
  while (FOut >= FFlushAt) HandOn(FFlushAt);
  if (!Need(3)) {
    Final = true;  // the input ended before a block header: stop quietly
    return TStep::InputEnded;
  }
  Final = (FBits & 1) != 0;
  const unsigned type = static_cast<unsigned>((FBits >> 1) & 3);
  Drop(3);
  switch (type) {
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
  unsigned len = static_cast<unsigned>(FBits & 0xFFFF);
  const unsigned nlen = static_cast<unsigned>((FBits >> 16) & 0xFFFF);
  Drop(32);
  if (len != (~nlen & 0xFFFF)) return Reject(TArInflateRejection::StoredLength);
  std::uint8_t* const roomEnd = FArea.get() + kHistory + kSpan;
  while (len > 0) {
    while (FOut >= FFlushAt) HandOn(FFlushAt);
    if (FOut >= roomEnd) MakeRoom();
    if (FBitCount >= 8) {
      *FOut++ = static_cast<std::uint8_t>(FBits);
      Drop(8);
      --len;
      continue;
    }
    if (FIn == FInEnd) {
      if (!Need(8)) return TStep::InputEnded;
      continue;
    }
    const std::size_t n = std::min<std::size_t>(
        {len, static_cast<std::size_t>(FInEnd - FIn), static_cast<std::size_t>(roomEnd - FOut),
         static_cast<std::size_t>(FFlushAt - FOut)});
    std::memcpy(FOut, FIn, n);
    FOut += n;
    FIn += n;
    len -= static_cast<unsigned>(n);
  }
  return TStep::Done;
}

TArInflater::TStep TArInflater::FixedBlock() { return Codes(FixedLiteralTable(), FixedDistanceTable()); }

TArInflater::TStep TArInflater::DynamicBlock() {
  if (!Need(14)) return TStep::InputEnded;
  const unsigned nlit = static_cast<unsigned>(FBits & 31) + 257;
  const unsigned ndist = static_cast<unsigned>((FBits >> 5) & 31) + 1;
  const unsigned ncode = static_cast<unsigned>((FBits >> 10) & 15) + 4;
  Drop(14);
  if (nlit > 286) return Reject(TArInflateRejection::LiteralCodeCount);
  if (ndist > 30) return Reject(TArInflateRejection::DistanceCodeCount);

  std::uint8_t codeLengths[19] = {};
  for (unsigned i = 0; i < ncode; ++i) {
    if (!Need(3)) return TStep::InputEnded;
    codeLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(FBits & 7);
    Drop(3);
  }
  if (BuildTable(codeLengths, 19, kSymbols.CodeLength, kCodeLengthWidth, kCodeLengthLook, FCodeLengths) !=
      TArCodeTableResult::Complete) {
    return Reject(TArInflateRejection::CodeLengthCode);
  }

  std::uint8_t lengths[286 + 30] = {};
  const unsigned total = nlit + ndist;
  unsigned i = 0;
  unsigned previous = 0;
  while (i < total) {
    std::uint32_t e = 0;
    const TStep step = LookUp(FCodeLengths, e, TArInflateRejection::CodeLengthSymbol);
    if (step != TStep::Done) return step;
    const unsigned sym = Value(e);
    if (sym < 16) {
      lengths[i++] = static_cast<std::uint8_t>(sym);
      previous = sym;
      continue;
    }
    // 16: the previous length 3 to 6 times; 17: 3 to 10 zeros; 18: 11 to 138 zeros.
    const unsigned extraBits = sym == 16 ? 2 : sym == 17 ? 3 : 7;
    if (!Need(extraBits)) return TStep::InputEnded;
    const unsigned repeat = static_cast<unsigned>(FBits & Mask(extraBits)) + (sym == 18 ? 11 : 3);
    Drop(extraBits);
    if (i + repeat > total) return Reject(TArInflateRejection::CodeLengthRepeat);
    std::fill(lengths + i, lengths + i + repeat, static_cast<std::uint8_t>(sym == 16 ? previous : 0));
    i += repeat;
    if (sym != 16) previous = 0;
  }

  if (BuildTable(lengths, nlit, kSymbols.Lit, kLitWidth, kLitLook, FLit) != TArCodeTableResult::Complete) {
    return Reject(TArInflateRejection::LiteralLengthCode);
  }
  if (BuildTable(lengths + nlit, ndist, kSymbols.Dist, kDistWidth, kDistLook, FDist) !=
      TArCodeTableResult::Complete) {
    return Reject(TArInflateRejection::DistanceCode);
  }
  return Codes(FLit, FDist);
}

// ------------------------------------------------------------------ codes --

TArInflater::TStep TArInflater::Codes(const TCodeTable& Lit, const TCodeTable& Dist) {
  const std::uint32_t* const lit = Lit.Entries.data();
  const std::uint32_t* const dist = Dist.Entries.data();
  const unsigned litWidth = Lit.Width;
  const unsigned distWidth = Dist.Width;
  std::uint8_t* const area = FArea.get();
  std::uint8_t* const roomEnd = area + kHistory + kSpan;

  // Copies a match of Length bytes from Distance back; bytes before the
  // entry's first one read as zeros.
  auto copyMatch = [&](std::uint8_t* Out, unsigned Distance, unsigned Length) {
    std::uint8_t* const end = Out + Length;
    if (static_cast<std::int64_t>(Distance) > (Out - area) - FOutputStart) {
      for (; Out < end; ++Out) {
        const std::int64_t from = (Out - area) - Distance;
        *Out = from < FOutputStart ? 0 : area[from];
      }
      return end;
    }
    const std::uint8_t* src = Out - Distance;
    if (Distance >= 8) {
      do {
        std::memcpy(Out, src, 8);
        Out += 8;
        src += 8;
      } while (Out < end);
    } else if (Distance == 1) {
      std::memset(Out, *src, Length);
    } else {
      for (; Out < end; ++Out, ++src) *Out = *src;
    }
    return end;
  };

  for (;;) {
    while (FOut >= FFlushAt) HandOn(FFlushAt);
    if (FOut >= roomEnd) MakeRoom();

    // Fast loop: every bit it takes is input already buffered, and each
    // symbol (at most 48 bits with its extra bits) fits one refill.
    std::uint8_t* out = FOut;
    std::uint8_t* const outLimit = std::min(FFlushAt, roomEnd);
    const std::uint8_t* in = FIn;
    std::uint64_t bits = FBits;
    unsigned count = FBitCount;
    while (FInEnd - in >= 8 && out < outLimit) {
      bits |= Load64(in) << count;
      in += (63 - count) >> 3;
      count |= 56;

      unsigned n;
      std::uint32_t e = Resolve(lit, litWidth, bits, n);
      if (Kind(e) == kKindLiteral) {
        bits >>= n;
        count -= n;
        *out++ = static_cast<std::uint8_t>(Value(e));
        // A second literal fits in the same refill.
        e = Resolve(lit, litWidth, bits, n);
        if (Kind(e) != kKindLiteral) continue;
        bits >>= n;
        count -= n;
        *out++ = static_cast<std::uint8_t>(Value(e));
        continue;
      }
      if (Kind(e) != kKindBase) {
        FOut = out;
        FIn = in;
        FBits = bits;
        FBitCount = count;
        if (Kind(e) == kKindEnd) {
          Drop(n);
          return TStep::Done;
        }
        return Reject(TArInflateRejection::LiteralLengthSymbol);
      }
      bits >>= n;
      count -= n;
      const unsigned length = Value(e) + static_cast<unsigned>(bits & Mask(ExtraBits(e)));
      bits >>= ExtraBits(e);
      count -= ExtraBits(e);

      e = Resolve(dist, distWidth, bits, n);
      if (Kind(e) != kKindBase) {
        FOut = out;
        FIn = in;
        FBits = bits;
        FBitCount = count;
        return Reject(TArInflateRejection::DistanceSymbol);
      }
      bits >>= n;
      count -= n;
      const unsigned distance = Value(e) + static_cast<unsigned>(bits & Mask(ExtraBits(e)));
      bits >>= ExtraBits(e);
      count -= ExtraBits(e);
      out = copyMatch(out, distance, length);
    }
    FOut = out;
    FIn = in;
    FBits = bits;
    FBitCount = count;
    if (FOut >= outLimit) continue;

    // Careful path: one symbol, near the end of the buffered input.
    std::uint32_t e = 0;
    TStep step = LookUp(Lit, e, TArInflateRejection::LiteralLengthSymbol);
    if (step != TStep::Done) return step;
    if (Kind(e) == kKindLiteral) {
      *FOut++ = static_cast<std::uint8_t>(Value(e));
      continue;
    }
    if (Kind(e) == kKindEnd) return TStep::Done;
    if (!Need(ExtraBits(e))) return TStep::InputEnded;
    const unsigned length = Value(e) + static_cast<unsigned>(FBits & Mask(ExtraBits(e)));
    Drop(ExtraBits(e));
    step = LookUp(Dist, e, TArInflateRejection::DistanceSymbol);
    if (step != TStep::Done) return step;
    if (!Need(ExtraBits(e))) return TStep::InputEnded;
    const unsigned distance = Value(e) + static_cast<unsigned>(FBits & Mask(ExtraBits(e)));
    Drop(ExtraBits(e));
    FOut = copyMatch(FOut, distance, length);
  }
}

}  // namespace ar
