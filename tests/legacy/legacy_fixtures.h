#pragma once
// Test-side builders for the legacy-method tests: token writers for shrunk,
// reduced and imploded data, and archives with the traditional encryption
// (written from the format's public description, used only to make archives
// at test time).
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/bit_writer.h"
#include "support/bytes.h"
#include "support/zip_builder.h"

namespace legacy_test {

using testsupport::BitWriter;
using testsupport::Bytes;

// ---------------------------------------------------------------- tokens --

// A literal byte or a back reference of Length bytes starting Distance bytes
// before the current output position (Distance 1 = the byte just written).
struct Token {
  bool IsMatch = false;
  std::uint8_t Literal = 0;
  int Distance = 0;
  int Length = 0;
};
inline Token Lit(std::uint8_t b) { return Token{false, b, 0, 0}; }
inline Token Match(int distance, int length) { return Token{true, 0, distance, length}; }

// The output the tokens stand for; bytes before the start of the output read as 0.
inline Bytes ApplyTokens(const std::vector<Token>& tokens) {
  Bytes out;
  for (const Token& t : tokens) {
    if (!t.IsMatch) {
      out.push_back(t.Literal);
      continue;
    }
    for (int i = 0; i < t.Length; ++i) {
      long src = static_cast<long>(out.size()) - t.Distance;
      out.push_back(src < 0 ? 0 : out[static_cast<std::size_t>(src)]);
    }
  }
  return out;
}

// --------------------------------------------------------------- reduce --

// Writes reduced data with compression factor f (1 to 4) and the given
// follower sets (each at most 32 bytes).
class ReduceWriter {
 public:
  ReduceWriter(int factor, const std::array<Bytes, 256>& followers) : FFactor(factor), FFollowers(followers) {
    for (int v = 255; v >= 0; --v) {
      FBits.Bits(static_cast<std::uint32_t>(FFollowers[v].size()), 6);
      for (std::uint8_t b : FFollowers[v]) FBits.Bits(b, 8);
    }
  }
  void Add(const Token& t) {
    if (!t.IsMatch) {
      Char(t.Literal);
      if (t.Literal == 144) Char(0);
      return;
    }
    const int mask = 0xFF >> FFactor;  // 127, 63, 31, 15
    const int len = t.Length - 3;
    const int d = t.Distance - 1;
    const int v = ((d >> 8) << (8 - FFactor)) | std::min(len, mask);
    Char(144);
    Char(static_cast<std::uint8_t>(v));  // callers never ask for v == 0
    if (len >= mask) Char(static_cast<std::uint8_t>(len - mask));
    Char(static_cast<std::uint8_t>(d & 0xFF));
  }
  const Bytes& Data() const { return FBits.Data(); }

 private:
  static int IndexBits(std::size_t n) {
    int bits = 1;
    while ((std::size_t{1} << bits) < n) ++bits;
    return bits;
  }
  void Char(std::uint8_t c) {
    const Bytes& set = FFollowers[FLast];
    if (set.empty()) {
      FBits.Bits(c, 8);
    } else {
      auto it = std::find(set.begin(), set.end(), c);
      if (it == set.end()) {
        FBits.Bits(1, 1);
        FBits.Bits(c, 8);
      } else {
        FBits.Bits(0, 1);
        FBits.Bits(static_cast<std::uint32_t>(it - set.begin()), IndexBits(set.size()));
      }
    }
    FLast = c;
  }

  int FFactor;
  std::array<Bytes, 256> FFollowers;
  BitWriter FBits;
  std::uint8_t FLast = 0;
};

// -------------------------------------------------------------- implode --

// Shannon-Fano code lengths of one tree and the codes that follow from them
// (sorted by length then value, assigned from the longest upwards).
class SfTree {
 public:
  explicit SfTree(std::vector<std::uint8_t> lengths) : FLen(std::move(lengths)), FCode(FLen.size()) {
    std::vector<int> order(FLen.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return FLen[a] < FLen[b]; });
    std::uint32_t code = 0, inc = 0;
    int last = 0;
    for (std::size_t i = order.size(); i-- > 0;) {
      code += inc;
      FCode[order[i]] = static_cast<std::uint16_t>(code);
      if (FLen[order[i]] != last) {
        last = FLen[order[i]];
        inc = 1u << (16 - last);
      }
    }
  }
  // The compact description: a count byte, then runs of equal lengths.
  void WriteDescription(BitWriter& w) const {
    std::vector<std::uint8_t> runs;
    std::size_t i = 0;
    while (i < FLen.size()) {
      std::size_t n = 1;
      while (i + n < FLen.size() && n < 16 && FLen[i + n] == FLen[i]) ++n;
      runs.push_back(static_cast<std::uint8_t>(((n - 1) << 4) | (FLen[i] - 1u)));
      i += n;
    }
    w.Bits(static_cast<std::uint32_t>(runs.size() - 1), 8);
    for (std::uint8_t r : runs) w.Bits(r, 8);
  }
  void WriteSymbol(BitWriter& w, int value) const {
    for (int k = 0; k < FLen[value]; ++k) w.Bits((FCode[value] >> (15 - k)) & 1u, 1);
  }
  static SfTree Uniform(int count, std::uint8_t len) { return SfTree(std::vector<std::uint8_t>(count, len)); }

 private:
  std::vector<std::uint8_t> FLen;
  std::vector<std::uint16_t> FCode;
};

// Writes imploded data: optional literal tree (three trees), length tree and
// distance tree, then the tokens.
class ImplodeWriter {
 public:
  ImplodeWriter(bool dict8k, std::optional<SfTree> literals, SfTree lengths, SfTree distances)
      : FLowBits(dict8k ? 7 : 6), FLit(std::move(literals)), FLenT(std::move(lengths)), FDist(std::move(distances)) {
    if (FLit) FLit->WriteDescription(FBits);
    FLenT.WriteDescription(FBits);
    FDist.WriteDescription(FBits);
  }
  int MinMatch() const { return FLit ? 3 : 2; }
  void Add(const Token& t) {
    if (!t.IsMatch) {
      FBits.Bits(1, 1);
      if (FLit) FLit->WriteSymbol(FBits, t.Literal);
      else FBits.Bits(t.Literal, 8);
      return;
    }
    const int d = t.Distance - 1;
    FBits.Bits(0, 1);
    FBits.Bits(static_cast<std::uint32_t>(d) & ((1u << FLowBits) - 1), FLowBits);
    FDist.WriteSymbol(FBits, d >> FLowBits);
    const int len = t.Length - MinMatch();
    if (len >= 63) {
      FLenT.WriteSymbol(FBits, 63);
      FBits.Bits(static_cast<std::uint32_t>(len - 63), 8);
    } else {
      FLenT.WriteSymbol(FBits, len);
    }
  }
  const Bytes& Data() const { return FBits.Data(); }

 private:
  int FLowBits;
  std::optional<SfTree> FLit;
  SfTree FLenT;
  SfTree FDist;
  BitWriter FBits;
};

// A complete, non-uniform 64-value tree: 8 values of 4 bits, 8 of 6, 48 of 7.
inline SfTree Mixed64() {
  std::vector<std::uint8_t> l(64);
  for (int i = 0; i < 64; ++i) l[i] = i < 8 ? 4 : (i < 16 ? 6 : 7);
  return SfTree(l);
}
// A complete 256-value tree: 64 values of 7 bits, 128 of 8, 64 of 9.
inline SfTree Mixed256() {
  std::vector<std::uint8_t> l(256);
  for (int i = 0; i < 256; ++i) l[i] = i < 64 ? 7 : (i < 192 ? 8 : 9);
  // 64/128 + 128/256 + 64/512 = 1.125: too much, move 32 of the 7-bit ones to 9 bits.
  for (int i = 32; i < 64; ++i) l[i] = 9;
  // 32/128 + 128/256 + 96/512 = 0.9375; give 16 of the 8-bit ones 7 bits.
  for (int i = 64; i < 80; ++i) l[i] = 7;
  // 48/128 + 112/256 + 96/512 = 1.0
  return SfTree(l);
}

// ------------------------------------------------------- traditional crypto --

class TestCipher {
 public:
  explicit TestCipher(const std::string& password) {
    for (unsigned char c : password) Update(c);
  }
  std::uint8_t Encrypt(std::uint8_t plain) {
    std::uint8_t out = plain ^ Stream();
    Update(plain);
    return out;
  }
  std::uint8_t Decrypt(std::uint8_t cipher) {
    const std::uint8_t plain = cipher ^ Stream();
    Update(plain);
    return plain;
  }

 private:
  std::uint8_t Stream() const {
    std::uint16_t t = static_cast<std::uint16_t>((FK[2] & 0xFFFF) | 2);
    return static_cast<std::uint8_t>((t * (t ^ 1u)) >> 8);
  }
  void Update(std::uint8_t c) {
    FK[0] = testsupport::Crc32Step(FK[0], c);
    FK[1] = (FK[1] + (FK[0] & 0xFF)) * 134775813u + 1;
    FK[2] = testsupport::Crc32Step(FK[2], static_cast<std::uint8_t>(FK[1] >> 24));
  }
  std::uint32_t FK[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// Encryption header (11 filler bytes and the check byte) plus the data, encrypted.
inline Bytes EncryptEntry(const std::string& password, const Bytes& data, std::uint8_t checkByte,
                          std::uint32_t seed = 7) {
  TestCipher c(password);
  Bytes out;
  for (int i = 0; i < 11; ++i) {
    seed = seed * 1103515245u + 12345u;
    out.push_back(c.Encrypt(static_cast<std::uint8_t>(seed >> 16)));
  }
  out.push_back(c.Encrypt(checkByte));
  for (std::uint8_t b : data) out.push_back(c.Encrypt(b));
  return out;
}

// ------------------------------------------------------------- archives --

struct EntrySpec {
  std::string Name;
  std::uint16_t Method = 0;
  std::uint16_t Flags = 0;        // bit 0 is set automatically with a password
  Bytes Payload;                  // compressed data, before encryption
  Bytes Plain;                    // the data the payload decodes to
  std::optional<std::string> Password;
  bool DataDescriptor = false;    // flag bit 3: sizes and CRC after the data
  std::uint16_t Time = 0x6A5B;    // 13:18:54
  std::uint16_t Date = 0x5A21;    // 2025-01-01
  std::uint16_t VersionNeeded = 20;
  Bytes LocalExtra = {};          // extra field of the local record only
};

// A single-disk archive holding the entries in order.
inline Bytes BuildZip(const std::vector<EntrySpec>& entries) {
  std::vector<testsupport::ZipEntry> zips;
  for (const EntrySpec& e : entries) {
    testsupport::ZipEntry z;
    z.Name = e.Name;
    z.Method = e.Method;
    z.Flags = static_cast<std::uint16_t>(e.Flags | (e.Password ? 1 : 0));
    z.Crc = testsupport::Crc32(e.Plain);
    z.Size = static_cast<std::uint32_t>(e.Plain.size());
    z.Data = e.Payload;
    if (e.Password) {
      const std::uint8_t check = e.DataDescriptor ? static_cast<std::uint8_t>(e.Time >> 8)
                                                  : static_cast<std::uint8_t>(z.Crc >> 24);
      z.Data = EncryptEntry(*e.Password, e.Payload, check);
    }
    z.Time = e.Time;
    z.Date = e.Date;
    z.Version = e.VersionNeeded;
    z.Attributes = 0x20;
    z.DataDescriptor = e.DataDescriptor;
    z.LocalExtra = e.LocalExtra;
    zips.push_back(std::move(z));
  }
  return testsupport::BuildZip(zips);
}

}  // namespace legacy_test
