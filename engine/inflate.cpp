// The deflate decoder (RFC 1951): stored, fixed and dynamic Huffman blocks over
// a 32 KB history window. Symbols are decoded by table lookup; output is
// gathered in the window and handed on to the pending output in whole runs.
#include <algorithm>
#include <cstring>

#include "engine/errors.h"
#include "engine/extract.h"

namespace ar {

namespace {

constexpr std::uint8_t kOpLiteral = 16;
constexpr std::uint8_t kOpEnd = 15;
constexpr std::uint8_t kOpInvalid = 99;

// Base lengths and extra bits of length codes 257..285; codes 286 and 287
// are invalid.
constexpr std::uint16_t kLengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27, 31,
                                           35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,  0};
constexpr std::uint8_t kLengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                           3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, kOpInvalid, kOpInvalid};
// Base distances and extra bits of distance codes 0..29 (30, 31 invalid).
constexpr std::uint16_t kDistBase[32] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,
                                         49,  65,  97,  129, 193, 257,  385,  513,  769,  1025, 1537,
                                         2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 0, 0};
constexpr std::uint8_t kDistExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,          6,
                                         7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, kOpInvalid, kOpInvalid};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr std::uint32_t kWindowMask = kArWindowSize - 1;

inline std::uint32_t Mask(unsigned Bits) { return (1u << Bits) - 1u; }

// Outcome of one decoding step.
enum class TStep { Ok, Ended, Failed };

}  // namespace

int TArUnzipHelper::BuildDecodeTable(const std::uint8_t* Lengths, int N, int S, const std::uint16_t* Base,
                                     const std::uint8_t* Extra, std::vector<TArInflateEntry>& Table,
                                     int& Width) {
  int count[16] = {};
  for (int i = 0; i < N; ++i) ++count[Lengths[i] & 15];
  count[0] = 0;
  int minLen = 0, maxLen = 0;
  for (int len = 1; len <= 15; ++len) {
    if (count[len] != 0) {
      if (minLen == 0) minLen = len;
      maxLen = len;
    }
  }
  try {
    if (maxLen == 0) {
      // No codes: a table that rejects every lookup.
      Table.assign(1, TArInflateEntry{kOpInvalid, 0, 0});
      Width = 0;
      return 0;
    }
    int width = std::clamp(Width, minLen, maxLen);
    int left = 1;
    for (int len = 1; len <= maxLen; ++len) {
      left = left * 2 - count[len];
      if (left < 0) return 2;
    }

    // Canonical codes, reversed for least-significant-bit-first lookup.
    int next[16] = {};
    {
      int code = 0;
      for (int len = 1; len <= 15; ++len) {
        next[len] = code;
        code = (code + count[len]) << 1;
      }
    }
    std::vector<std::uint16_t> rev(static_cast<std::size_t>(N), 0);
    for (int sym = 0; sym < N; ++sym) {
      int len = Lengths[sym];
      if (len == 0) continue;
      unsigned code = static_cast<unsigned>(next[len]++);
      unsigned r = 0;
      for (int k = 0; k < len; ++k) r |= ((code >> k) & 1u) << (len - 1 - k);
      rev[static_cast<std::size_t>(sym)] = static_cast<std::uint16_t>(r);
    }

    const std::size_t primary = std::size_t{1} << width;
    // Widest code under each primary index decides the size of its sub-table.
    std::vector<std::uint8_t> subMax(primary, 0);
    for (int sym = 0; sym < N; ++sym) {
      int len = Lengths[sym];
      if (len > width) {
        std::uint8_t& m = subMax[rev[static_cast<std::size_t>(sym)] & Mask(static_cast<unsigned>(width))];
        m = std::max<std::uint8_t>(m, static_cast<std::uint8_t>(len));
      }
    }
    std::size_t total = primary;
    for (std::size_t p = 0; p < primary; ++p) {
      if (subMax[p] != 0) total += std::size_t{1} << (subMax[p] - width);
    }
    Table.assign(total, TArInflateEntry{kOpInvalid, static_cast<std::uint8_t>(width), 0});
    std::size_t place = primary;
    for (std::size_t p = 0; p < primary; ++p) {
      if (subMax[p] == 0) continue;
      unsigned sw = static_cast<unsigned>(subMax[p] - width);
      Table[p] = TArInflateEntry{static_cast<std::uint8_t>(16 + sw), static_cast<std::uint8_t>(width),
                                 static_cast<std::uint16_t>(place)};
      for (std::size_t k = 0; k < (std::size_t{1} << sw); ++k) {
        Table[place + k] = TArInflateEntry{kOpInvalid, static_cast<std::uint8_t>(sw), 0};
      }
      place += std::size_t{1} << sw;
    }
    for (int sym = 0; sym < N; ++sym) {
      int len = Lengths[sym];
      if (len == 0) continue;
      TArInflateEntry e;
      if (sym < S) {
        e.Op = sym < 256 ? kOpLiteral : kOpEnd;
        e.Value = static_cast<std::uint16_t>(sym);
      } else {
        e.Op = Extra[sym - S];
        e.Value = Base[sym - S];
      }
      unsigned r = rev[static_cast<std::size_t>(sym)];
      if (len <= width) {
        e.Bits = static_cast<std::uint8_t>(len);
        for (std::size_t i = r; i < primary; i += std::size_t{1} << len) Table[i] = e;
      } else {
        const TArInflateEntry& link = Table[r & Mask(static_cast<unsigned>(width))];
        unsigned sw = link.Op - 16u;
        e.Bits = static_cast<std::uint8_t>(len - width);
        for (std::size_t i = r >> width; i < (std::size_t{1} << sw); i += std::size_t{1} << (len - width)) {
          Table[link.Value + i] = e;
        }
      }
    }
    Width = width;
    return (left > 0 && maxLen != 1) ? 1 : 0;
  } catch (const std::bad_alloc&) {
    Table.clear();
    return 3;
  }
}

// Makes Count bits pending (Count <= 32); false when the entry's compressed
// bytes end first (the bits held are then all there is, zeros above them),
// which ends the entry's decoding unless a table lookup that only looked
// ahead clears FInputEnded again.
bool TArUnzipHelper::NeedBits(unsigned Count) {
  while (FBitCount < Count) {
    if (FInPos > FInCount) {
      if (FInRemaining <= 0) {
        FInputExhausted = true;
        FInputEnded = true;
        return false;
      }
      FillInput();  // takes the first byte of the new chunk into FCurByte
      FBitBuf |= static_cast<std::uint64_t>(FCurByte) << FBitCount;
      FBitCount = static_cast<std::uint8_t>(FBitCount + 8);
      continue;
    }
    // Take as many buffered bytes as fit, without reading the archive.
    while (FBitCount <= 56 && FInPos <= FInCount) {
      FBitBuf |= static_cast<std::uint64_t>(FInBuffer[FInPos - 1]) << FBitCount;
      FBitCount = static_cast<std::uint8_t>(FBitCount + 8);
      ++FInPos;
    }
  }
  return true;
}

void TArUnzipHelper::WindowFlush() {
  if (FWindowPos > FWindowFlushed) {
    PutBytes(FWindow.data() + FWindowFlushed, static_cast<std::size_t>(FWindowPos - FWindowFlushed));
  }
  if (FWindowPos == static_cast<std::int32_t>(kArWindowSize)) FWindowPos = 0;
  FWindowFlushed = FWindowPos;
}

void TArUnzipHelper::Inflate() {
  FWindow.assign(kArWindowSize + 1, 0);
  FWindowPos = 0;
  FWindowFlushed = 0;
  FBitBuf = 0;
  FBitCount = 0;
  FCurByte = 0;
  FInputEnded = false;
  bool final = false;
  try {
    do {
      if (!InflateBlock(final)) throw EArZipInflateBlock();
    } while (!final && !FInputEnded);
    WindowFlush();
  } catch (...) {
    FWindow.clear();
    FWindow.shrink_to_fit();
    throw;
  }
  FWindow.clear();
  FWindow.shrink_to_fit();
}

bool TArUnzipHelper::InflateBlock(bool& Final) {
  if (!NeedBits(3)) {
    Final = true;  // the input ended before a block header: stop quietly
    return true;
  }
  Final = (FBitBuf & 1) != 0;
  unsigned type = static_cast<unsigned>((FBitBuf >> 1) & 3);
  DropBits(3);
  switch (type) {
    case 0: return InflateStored();
    case 1: return InflateFixed();
    case 2: return InflateDynamic();
    default: return false;
  }
}

bool TArUnzipHelper::InflateStored() {
  DropBits(FBitCount & 7u);
  if (!NeedBits(32)) return true;
  unsigned len = static_cast<unsigned>(FBitBuf & 0xFFFF);
  unsigned nlen = static_cast<unsigned>((FBitBuf >> 16) & 0xFFFF);
  DropBits(32);
  if (len != (~nlen & 0xFFFF)) return false;
  while (len > 0) {
    // Whole bytes still held by the bit reader come first, then the input
    // buffer is copied directly.
    unsigned room = static_cast<unsigned>(kArWindowSize) - static_cast<unsigned>(FWindowPos);
    unsigned n;
    if (FBitCount >= 8) {
      FWindow[static_cast<std::size_t>(FWindowPos)] = static_cast<std::uint8_t>(FBitBuf & 0xFF);
      DropBits(8);
      n = 1;
    } else {
      if (FInPos > FInCount) {
        if (!NeedBits(8)) return true;
        continue;
      }
      n = std::min({len, room, static_cast<unsigned>(FInCount - FInPos + 1)});
      std::memcpy(FWindow.data() + FWindowPos, FInBuffer + FInPos - 1, n);
      FInPos += static_cast<std::int32_t>(n);
    }
    FWindowPos += static_cast<std::int32_t>(n);
    len -= n;
    if (FWindowPos == static_cast<std::int32_t>(kArWindowSize)) WindowFlush();
  }
  return true;
}

bool TArUnzipHelper::InflateFixed() {
  std::uint8_t lengths[288];
  std::fill(lengths, lengths + 144, 8);
  std::fill(lengths + 144, lengths + 256, 9);
  std::fill(lengths + 256, lengths + 280, 7);
  std::fill(lengths + 280, lengths + 288, 8);
  int lw = 7;
  if (BuildDecodeTable(lengths, 288, 257, kLengthBase, kLengthExtra, FLitTable, lw) != 0) return false;
  std::uint8_t dist[30];
  std::fill(dist, dist + 30, 5);
  int dw = 5;
  int r = BuildDecodeTable(dist, 30, 0, kDistBase, kDistExtra, FDistTable, dw);
  if (r > 1) return false;
  return InflateCodes(FLitTable.data(), lw, FDistTable.data(), dw);
}

bool TArUnzipHelper::InflateDynamic() {
  if (!NeedBits(14)) return true;
  unsigned nlit = static_cast<unsigned>(FBitBuf & 31) + 257;
  unsigned ndist = static_cast<unsigned>((FBitBuf >> 5) & 31) + 1;
  unsigned ncode = static_cast<unsigned>((FBitBuf >> 10) & 15) + 4;
  DropBits(14);
  if (nlit > 286 || ndist > 30) return false;

  std::uint8_t codeLengths[19] = {};
  for (unsigned i = 0; i < ncode; ++i) {
    if (!NeedBits(3)) return true;
    codeLengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(FBitBuf & 7);
    DropBits(3);
  }
  int cw = 7;
  if (BuildDecodeTable(codeLengths, 19, 19, nullptr, nullptr, FLitTable, cw) != 0) return false;

  std::uint8_t lengths[286 + 30] = {};
  const unsigned total = nlit + ndist;
  unsigned i = 0;
  unsigned previous = 0;
  const std::uint32_t cmask = Mask(static_cast<unsigned>(cw));
  while (i < total) {
    bool full = NeedBits(static_cast<unsigned>(cw));
    const TArInflateEntry& e = FLitTable[FBitBuf & cmask];
    if (e.Bits > FBitCount) return true;
    if (e.Op == kOpInvalid) return !full ? true : false;
    DropBits(e.Bits);
    FInputEnded = false;  // only the lookup looked past the end
    unsigned sym = e.Value;
    if (sym < 16) {
      lengths[i++] = static_cast<std::uint8_t>(sym);
      previous = sym;
      continue;
    }
    unsigned extraBits = sym == 16 ? 2 : sym == 17 ? 3 : 7;
    if (!NeedBits(extraBits)) return true;
    unsigned repeat = static_cast<unsigned>(FBitBuf & Mask(extraBits)) + (sym == 16 ? 3 : sym == 17 ? 3 : 11);
    DropBits(extraBits);
    unsigned value = sym == 16 ? previous : 0;
    if (i + repeat > total) return false;
    std::fill(lengths + i, lengths + i + repeat, static_cast<std::uint8_t>(value));
    i += repeat;
    if (sym != 16) previous = 0;
  }

  int lw = 9;
  if (BuildDecodeTable(lengths, static_cast<int>(nlit), 257, kLengthBase, kLengthExtra, FLitTable, lw) != 0) {
    return false;
  }
  int dw = 6;
  if (BuildDecodeTable(lengths + nlit, static_cast<int>(ndist), 0, kDistBase, kDistExtra, FDistTable, dw) != 0) {
    return false;
  }
  return InflateCodes(FLitTable.data(), lw, FDistTable.data(), dw);
}

bool TArUnzipHelper::InflateCodes(const TArInflateEntry* Lit, int Lw, const TArInflateEntry* Dist, int Dw) {
  // Looks up one symbol; Ended when its bits run past the entry's data.
  auto decode = [this](const TArInflateEntry* Table, unsigned Width, TArInflateEntry& Out) -> TStep {
    bool full = NeedBits(Width);
    const TArInflateEntry* e = &Table[FBitBuf & Mask(Width)];
    for (;;) {
      if (e->Bits > FBitCount) return TStep::Ended;
      if (e->Op == kOpInvalid) return full ? TStep::Failed : TStep::Ended;
      if (e->Op > 16 && e->Op < 32) {
        unsigned sw = e->Op - 16u;
        unsigned base = e->Value;
        DropBits(e->Bits);
        full = NeedBits(sw);
        e = &Table[base + (FBitBuf & Mask(sw))];
        continue;
      }
      DropBits(e->Bits);
      Out = *e;
      // The lookup may have looked past the end of the data; the symbol
      // itself lay within it, so decoding goes on.
      FInputEnded = false;
      return TStep::Ok;
    }
  };

  std::uint8_t* window = FWindow.data();
  for (;;) {
    TArInflateEntry sym;
    TStep step = decode(Lit, static_cast<unsigned>(Lw), sym);
    if (step != TStep::Ok) return step == TStep::Ended;
    if (sym.Op == kOpLiteral) {
      window[FWindowPos++] = static_cast<std::uint8_t>(sym.Value);
      if (FWindowPos == static_cast<std::int32_t>(kArWindowSize)) WindowFlush();
      continue;
    }
    if (sym.Op == kOpEnd) return true;
    if (!NeedBits(sym.Op)) return true;
    unsigned length = sym.Value + static_cast<unsigned>(FBitBuf & Mask(sym.Op));
    DropBits(sym.Op);

    TArInflateEntry d;
    step = decode(Dist, static_cast<unsigned>(Dw), d);
    if (step != TStep::Ok) return step == TStep::Ended;
    if (d.Op > 13) return false;  // a literal or end code in the distance set
    if (!NeedBits(d.Op)) return true;
    unsigned distance = d.Value + static_cast<unsigned>(FBitBuf & Mask(d.Op));
    DropBits(d.Op);

    // Copy from the window; a distance before the first byte of the entry
    // reads the zero-filled, never written part of the window.
    unsigned src = (static_cast<unsigned>(FWindowPos) - distance) & kWindowMask;
    while (length > 0) {
      unsigned dst = static_cast<unsigned>(FWindowPos);
      unsigned n = std::min({length, static_cast<unsigned>(kArWindowSize) - dst,
                             static_cast<unsigned>(kArWindowSize) - src});
      if (distance >= n) {
        std::memmove(window + dst, window + src, n);
      } else {
        for (unsigned k = 0; k < n; ++k) window[dst + k] = window[src + k];
      }
      FWindowPos += static_cast<std::int32_t>(n);
      src = (src + n) & kWindowMask;
      length -= n;
      if (FWindowPos == static_cast<std::int32_t>(kArWindowSize)) WindowFlush();
    }
  }
}

}  // namespace ar
