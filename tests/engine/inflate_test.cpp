#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/extract.h"
#include "engine/inflate.h"
#include "support/deflate.h"

using namespace ar;
using testsupport::BitWriter;
using testsupport::Bytes;
using testsupport::FixedBlock;
using testsupport::FixedSymbol;
using testsupport::StoredBlock;
using testsupport::ToBytes;

namespace {

struct Result {
  Bytes Out;
  std::uint32_t Crc = 0;
};

// Runs the decoder over Deflate as one entry's compressed data.
Result Inflate(const Bytes& Deflate, std::int32_t Size) {
  auto in = std::make_unique<plat::TMemoryStream>();
  if (!Deflate.empty()) in->WriteBuffer(Deflate.data(), Deflate.size());
  in->SetPosition(0);
  TArCurrentPart archive(std::move(in));
  plat::TMemoryStream out;
  TArUnzipHelper h(archive, nullptr, &out);
  h.FCompressedSize = static_cast<std::int32_t>(Deflate.size());
  h.FUncompressedSize = Size;
  h.FMethod = 8;
  Result r;
  r.Crc = h.Execute();
  r.Out = out.Data();
  return r;
}

// A final fixed-code block of the literal/length Symbols and its end; each
// length symbol is followed by the next of the five-bit DistanceCodes while
// there are any.
Bytes FixedStream(const std::vector<int>& Symbols, const std::vector<std::uint32_t>& DistanceCodes = {}) {
  BitWriter w;
  FixedBlock(w);
  auto distance = DistanceCodes.begin();
  for (int sym : Symbols) {
    FixedSymbol(w, sym);
    if (sym > 256 && distance != DistanceCodes.end()) w.Code(*distance++, 5);
  }
  FixedSymbol(w, 256);
  return w.Done();
}

// The code-length code's symbols in the order a dynamic header sends their
// lengths.
constexpr int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Starts a dynamic block on W: its header with LiteralCodes and
// DistanceCodes, then the first Sent lengths of the code-length code, whose
// symbols have the lengths in CodeLengthCode (the others none). Length and
// Repeat then write code lengths in that code (its canonical codes).
class DynamicHeader {
 public:
  DynamicHeader(BitWriter& W, std::map<int, int> CodeLengthCode, bool Final = true, int Sent = 18,
                int LiteralCodes = 257, int DistanceCodes = 1)
      : FW(W), FCode(std::move(CodeLengthCode)) {
    W.Bits(Final ? 1 : 0, 1);
    W.Bits(2, 2);
    W.Bits(static_cast<std::uint32_t>(LiteralCodes - 257), 5);
    W.Bits(static_cast<std::uint32_t>(DistanceCodes - 1), 5);
    W.Bits(static_cast<std::uint32_t>(Sent - 4), 4);
    for (int I = 0; I < Sent; ++I) {
      const auto It = FCode.find(kCodeLengthOrder[I]);
      W.Bits(It == FCode.end() ? 0 : static_cast<std::uint32_t>(It->second), 3);
    }
  }
  // One code-length symbol.
  void Length(int Symbol) {
    std::uint32_t Code = 0;
    for (int Bits = 1; Bits <= 7; ++Bits, Code <<= 1)
      for (const auto& [S, L] : FCode) {
        if (L != Bits) continue;
        if (S == Symbol) {
          FW.Code(Code, Bits);
          return;
        }
        ++Code;
      }
    ADD_FAILURE() << "code-length symbol " << Symbol << " has no code";
  }
  // Symbol 16 (Count copies of the length before) or 17 and 18 (Count
  // zeros) with its count.
  void Repeat(int Symbol, int Count) {
    Length(Symbol);
    if (Symbol == 18) FW.Bits(static_cast<std::uint32_t>(Count - 11), 7);
    else FW.Bits(static_cast<std::uint32_t>(Count - 3), Symbol == 16 ? 2 : 3);
  }

 private:
  BitWriter& FW;
  std::map<int, int> FCode;
};

// A dynamic block coding 'a' and end-of-block with one bit each, with one
// distance code of DistLength bits. The code-length code: 1, 16, 18 with two
// bits, 2 and 17 with three; the first code-length symbol is 16.
Bytes Dynamic(int DistLength) {
  BitWriter w;
  DynamicHeader h(w, {{1, 2}, {16, 2}, {18, 2}, {2, 3}, {17, 3}});
  h.Repeat(16, 3);    // 3 x previous length (0)
  h.Repeat(18, 94);   // symbols 0..96 are unused
  h.Length(1);        // 'a'
  h.Repeat(18, 138);
  h.Repeat(18, 20);
  h.Length(1);        // end of block
  h.Length(DistLength);  // the one distance code
  w.Code(0, 1);       // 'a'
  w.Code(0, 1);       // 'a'
  w.Code(1, 1);       // end
  return w.Done();
}

// A non-final dynamic block: end of block has a one-bit code, 'a' to 'e' have
// codes of 2 to 5 bits (so lookups take 5 bits), one distance code. It holds
// 'a' and ends 3 bits before the end of its last byte, where a block header
// of type Type follows.
Bytes DynamicThenHeader(int Type) {
  BitWriter w;
  // Code-length code: 0, 1, 2 with two bits, 3 with three, 4 and 5 with four.
  DynamicHeader h(w, {{0, 2}, {1, 2}, {2, 2}, {3, 3}, {4, 4}, {5, 4}}, /*Final=*/false);
  for (int sym = 0; sym < 257; ++sym) {
    h.Length(sym == 256 ? 1 : sym >= 'a' && sym <= 'e' ? std::min(sym - 'a' + 2, 5) : 0);
  }
  h.Length(1);      // the distance code
  w.Code(2, 2);     // 'a'
  w.Code(0, 1);     // end of block
  w.Bits(1, 1);     // the next block: final, of type Type
  w.Bits(static_cast<std::uint32_t>(Type), 2);
  return w.Done();
}

}  // namespace

TEST(Inflate, AcceptedStreams) {
  struct Case {
    const char* What;
    Bytes Stream;
    Bytes Expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty file", FixedStream({}), {}});
  {
    BitWriter w;
    StoredBlock(w, {});
    cases.push_back({"stored LEN 0", w.Done(), {}});
  }
  // Length 258 at distance 1; length 3 at distance 4, before the first byte.
  cases.push_back({"258 at distance 1", FixedStream({'q', 285}, {0}), Bytes(259, 'q')});
  cases.push_back({"distance before the start", FixedStream({257, 'z'}, {3}), Bytes{0, 0, 0, 'z'}});
  // Its last byte ends with three one-bit codes.
  cases.push_back({"one distance code of length 1", Dynamic(1), ToBytes("aa")});
  cases.push_back({"a block header in the last bits", DynamicThenHeader(1), ToBytes("a")});
  for (const Case& c : cases) {
    Result r = Inflate(c.Stream, static_cast<std::int32_t>(c.Expected.size()));
    EXPECT_EQ(r.Out, c.Expected) << c.What;
    EXPECT_EQ(r.Crc, testsupport::Crc32(c.Expected)) << c.What;
  }
}

TEST(Inflate, RejectedBlocksNameTheCheckThatFired) {
  using R = TArInflateRejection;
  struct Case {
    const char* What;
    Bytes Stream;
    R Reason;
  };
  std::vector<Case> cases;
  {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(0, 2);
    w.Align();
    w.Bits(5, 16);
    w.Bits(0x1234, 16);
    cases.push_back({"NLEN not the complement", w.Done(), R::StoredLength});
  }
  {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(3, 2);
    cases.push_back({"block type 3", w.Done(), R::BlockType});
  }
  for (int which = 0; which < 2; ++which) {
    BitWriter w;
    DynamicHeader(w, {}, true, 4, which == 0 ? 287 : 257, which == 1 ? 31 : 1);
    w.Bits(0, 20);
    cases.push_back({which == 0 ? "287 literal codes" : "31 distance codes", w.Done(),
                     which == 0 ? R::LiteralCodeCount : R::DistanceCodeCount});
  }
  cases.push_back({"one distance code of length 2", Dynamic(2), R::DistanceCode});
  cases.push_back({"length code 286", FixedStream({'x', 286}), R::LiteralLengthSymbol});
  cases.push_back({"length code 287", FixedStream({'x', 287}), R::LiteralLengthSymbol});
  cases.push_back({"distance code 30", FixedStream({'x', 257}, {30}), R::DistanceSymbol});
  cases.push_back({"distance code 31", FixedStream({'x', 257}, {31}), R::DistanceSymbol});
  // The header lies in the bits left after the end of block, fewer than a
  // lookup of the block before takes.
  ASSERT_EQ(DynamicThenHeader(3).size() * 8, 600u);
  cases.push_back({"block type 3 in the last bits", DynamicThenHeader(3), R::BlockType});
  {
    // Code-length code: symbols 0, 1 and 2 with one bit each: over-subscribed.
    BitWriter w;
    DynamicHeader(w, {{0, 1}, {1, 1}, {2, 1}}, true, 19);  // all 19 code-length code lengths
    w.Bits(0, 16);
    cases.push_back({"over-subscribed code-length code", w.Done(), R::CodeLengthCode});
  }
  {
    // A repeat of 138 zeros when only 258 lengths are wanted and 200 are set.
    BitWriter w;
    DynamicHeader h(w, {{1, 1}, {18, 1}});
    h.Repeat(18, 138);
    h.Repeat(18, 138);  // past the 258 lengths
    cases.push_back({"code-length repeat past the end", w.Done(), R::CodeLengthRepeat});
  }
  {
    BitWriter w;
    DynamicHeader(w, {{18, 1}});  // a lone one-bit code: the other bit is unused
    w.Code(1, 1);
    w.Bits(0, 8);
    cases.push_back({"unused code-length code", w.Done(), R::CodeLengthSymbol});
  }
  {
    BitWriter w;
    DynamicHeader h(w, {{2, 1}, {18, 1}});
    h.Length(2);  // symbol 0 gets length 2, the only literal/length code
    h.Repeat(18, 138);
    h.Repeat(18, 119);  // all 258 lengths set
    cases.push_back({"incomplete literal/length code", w.Done(), R::LiteralLengthCode});
  }
  for (const Case& c : cases) {
    try {
      Inflate(c.Stream, 10);
      ADD_FAILURE() << c.What << ": accepted";
    } catch (const EArInflateRejected& e) {
      EXPECT_EQ(e.Reason, c.Reason) << c.What << ": " << ArInflateRejectionName(e.Reason);
      // The user sees the one inflate-block error, whatever the check.
      EXPECT_EQ(e.ErrorCode, EArZipInflateBlock().ErrorCode) << c.What;
      EXPECT_STREQ(e.what(), EArZipInflateBlock().what()) << c.What;
    }
  }
}

TEST(Inflate, CutShortStreamEndsQuietly) {
  Bytes full = FixedStream({'a', 'b', 'c', 'd', 'e', 'f'});
  Bytes cut(full.begin(), full.begin() + 4);  // 3 whole literals and part of a fourth
  Result r = Inflate(cut, 6);
  EXPECT_EQ(r.Out, ToBytes("abc"));
}

TEST(Inflate, OutputPastTheEntrySizeFailsItsCheck) {
  EXPECT_THROW(Inflate(FixedStream({'a', 'b', 'c'}), 1), EArZipBadCRC);
}

TEST(Inflate, MatchAcrossTheEndOfTheWindow) {
  // A stored block fills the window up to 5 bytes before its end, then a
  // match of 10 at distance 7 wraps to its start.
  Bytes head(32763);
  for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<std::uint8_t>(i * 13 + 1);
  BitWriter w;
  StoredBlock(w, head, /*Final=*/false);
  FixedBlock(w);
  FixedSymbol(w, 264);  // length 10
  w.Code(5, 5);        // distance 7 or 8: code 5 = base 7 with one extra bit
  w.Bits(0, 1);
  FixedSymbol(w, 256);
  Bytes expected = head;
  for (int i = 0; i < 10; ++i) expected.push_back(expected[expected.size() - 7]);
  Result r = Inflate(w.Done(), static_cast<std::int32_t>(expected.size()));
  EXPECT_EQ(r.Out, expected);
}

TEST(Inflate, ProgressAtEveryOutputBlockAndAtTheEntrySize) {
  // 200000 bytes decoded for an entry said to hold 100000: blocks end every
  // 32768 bytes and once where the output reaches the entry's size; progress
  // is reported at a block's end when its whole percentage changes. The
  // output past the entry's size then fails its check, unwritten.
  Bytes expected;
  BitWriter fixed;
  FixedBlock(fixed);
  while (expected.size() < 200000) {
    const std::uint8_t b = static_cast<std::uint8_t>(expected.size() * 7 % 251);
    FixedSymbol(fixed, b);
    expected.push_back(b);
    if (expected.size() % 5 == 0) {  // a run of 258 at distance 1 now and then
      FixedSymbol(fixed, 285);
      fixed.Code(0, 5);
      expected.insert(expected.end(), 258, b);
    }
  }
  FixedSymbol(fixed, 256);
  BitWriter stored;
  for (std::size_t at = 0; at < expected.size(); at += 65535) {
    const std::size_t n = std::min<std::size_t>(65535, expected.size() - at);
    StoredBlock(stored, Bytes(expected.begin() + at, expected.begin() + at + n), at + n == expected.size());
  }
  for (const auto& [what, stream] : {std::pair{"fixed", fixed.Done()}, std::pair{"stored", stored.Done()}}) {
    auto in = std::make_unique<plat::TMemoryStream>();
    in->WriteBuffer(stream.data(), stream.size());
    in->SetPosition(0);
    TArCurrentPart archive(std::move(in));
    plat::TMemoryStream out;
    TArUnzipHelper h(archive, nullptr, &out);
    h.FCompressedSize = static_cast<std::int32_t>(stream.size());
    h.FUncompressedSize = 100000;
    h.FMethod = 8;
    std::vector<std::pair<int, std::int64_t>> events;
    h.FOnProgress = [&](std::uint8_t Percent, bool&) { events.emplace_back(Percent, h.FOutTotal); };
    EXPECT_THROW(h.Execute(), EArZipBadCRC) << what;
    EXPECT_TRUE(out.Data() == Bytes(expected.begin(), expected.begin() + 100000)) << what;
    const std::vector<std::pair<int, std::int64_t>> want = {{32, 32768}, {65, 65536}, {98, 98304}, {100, 100000}};
    EXPECT_EQ(events, want) << what;
  }
}

namespace {

// A length (3..258) or distance (1..32768) as its fixed-code symbol and
// extra bits, written to W.
void FixedLength(BitWriter& W, int Length) {
  static const int base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  int code = 28;
  while (base[code] > Length) --code;
  const int extra = code < 8 || code == 28 ? 0 : (code - 4) / 4;
  FixedSymbol(W, 257 + code);
  W.Bits(static_cast<std::uint32_t>(Length - base[code]), extra);
}
void FixedDistance(BitWriter& W, int Distance) {
  int code = 0, base = 1;
  for (;;) {
    const int extra = code < 4 ? 0 : code / 2 - 1;
    if (Distance < base + (1 << extra)) {
      W.Code(static_cast<std::uint32_t>(code), 5);
      W.Bits(static_cast<std::uint32_t>(Distance - base), extra);
      return;
    }
    base += 1 << extra;
    ++code;
  }
}

// Appends a match to Out byte by byte, as RFC 1951 defines it.
void Repeat(Bytes& Out, int Length, int Distance) {
  for (int i = 0; i < Length; ++i) Out.push_back(Out[Out.size() - static_cast<std::size_t>(Distance)]);
}

// A stored block of Data, not final.
void Stored(BitWriter& W, const Bytes& Data) {
  W.Bits(0, 1);
  W.Bits(0, 2);
  W.Align();
  W.Bits(static_cast<std::uint32_t>(Data.size()), 16);
  W.Bits(static_cast<std::uint32_t>(~Data.size() & 0xFFFF), 16);
  for (std::uint8_t b : Data) W.Byte(b);
}

}  // namespace

TEST(Inflate, OverlappingMatchesAtEveryShortDistance) {
  // Each match follows distinct bytes, once with plenty of input after it
  // and once among the last bytes of the stream.
  const int lengths[] = {3, 4, 7, 8, 9, 15, 16, 17, 31, 33, 258};
  for (int distance = 1; distance <= 20; ++distance) {
    for (int length : lengths) {
      for (bool atEnd : {false, true}) {
        BitWriter w;
        FixedBlock(w);
        Bytes expected;
        for (int i = 0; i < 24; ++i) {
          const int b = (i * 37 + distance) & 0xFF;
          FixedSymbol(w, b);
          expected.push_back(static_cast<std::uint8_t>(b));
        }
        FixedLength(w, length);
        FixedDistance(w, distance);
        Repeat(expected, length, distance);
        for (int i = 0; atEnd ? i < 0 : i < 16; ++i) {
          FixedSymbol(w, 'a' + i);
          expected.push_back(static_cast<std::uint8_t>('a' + i));
        }
        FixedSymbol(w, 256);
        const Result r = Inflate(w.Done(), static_cast<std::int32_t>(expected.size()));
        EXPECT_EQ(r.Out, expected) << "distance " << distance << ", length " << length << (atEnd ? ", at the end" : "");
      }
    }
  }
}

TEST(Inflate, MatchesReachTheWholeWindow) {
  // Distance 32768 from output just under, at and past the window's size,
  // and after the output area has been refilled several times over.
  Bytes head(200000);
  for (std::size_t i = 0; i < head.size(); ++i) head[i] = static_cast<std::uint8_t>(i * 131 + i / 251);
  for (std::size_t before : {32767u, 32768u, 32769u, 70000u, 200000u}) {
    BitWriter w;
    Bytes expected;
    for (std::size_t at = 0; at < before; at += 65535) {
      const Bytes part(head.begin() + static_cast<std::ptrdiff_t>(at),
                       head.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(before, at + 65535)));
      Stored(w, part);
      expected.insert(expected.end(), part.begin(), part.end());
    }
    FixedBlock(w);
    for (int i = 0; i < 3; ++i) {
      FixedLength(w, 258);
      FixedDistance(w, 32768);
      expected.resize(expected.size() + 258);
      for (std::size_t k = expected.size() - 258; k < expected.size(); ++k) {
        // Bytes from before the entry's first byte read as zeros.
        expected[k] = k >= 32768 ? expected[k - 32768] : 0;
      }
    }
    FixedSymbol(w, 256);
    const Result r = Inflate(w.Done(), static_cast<std::int32_t>(expected.size()));
    EXPECT_TRUE(r.Out == expected) << before << " bytes before the matches";
  }
}

TEST(Inflate, EveryCutOfAStreamGivesAPrefixOfItsOutput) {
  // Literals and matches of every code length of the fixed code; the stream
  // cut after each of its bytes decodes quietly to a prefix of the whole
  // output, no shorter than for the cut before.
  BitWriter w;
  FixedBlock(w);
  Bytes expected;
  for (int i = 0; i < 60; ++i) {
    const int b = i % 3 == 0 ? 'a' + i % 26 : 150 + i;  // 8- and 9-bit literal codes
    FixedSymbol(w, b);
    expected.push_back(static_cast<std::uint8_t>(b));
    if (i % 4 == 3) {
      const int length = i % 8 == 3 ? 5 + i : 200 + i % 50;  // 7- and 8-bit length codes with extra bits
      const int distance = 1 + i * 97 % static_cast<int>(expected.size());
      FixedLength(w, length);
      FixedDistance(w, distance);
      Repeat(expected, length, distance);
    }
  }
  FixedSymbol(w, 256);
  const Bytes stream = w.Done();
  ASSERT_EQ(Inflate(stream, static_cast<std::int32_t>(expected.size())).Out, expected);
  std::size_t previous = 0;
  for (std::size_t cut = 0; cut < stream.size(); ++cut) {
    const Result r = Inflate(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)),
                             static_cast<std::int32_t>(expected.size()));
    ASSERT_LE(r.Out.size(), expected.size()) << "cut at " << cut;
    EXPECT_TRUE(std::equal(r.Out.begin(), r.Out.end(), expected.begin())) << "cut at " << cut;
    EXPECT_GE(r.Out.size(), previous) << "cut at " << cut;
    previous = r.Out.size();
  }
}
