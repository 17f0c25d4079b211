/*
 * Supplies the engine tests with byte-level inputs. TempDir makes a host folder under /tmp, maps
 * relative names to host and Windows-form paths, and removes the folder and everything in it when
 * destroyed. BuildZip lays out local records, then the central directory, then the end record,
 * from ZipEntry values that Stored or Deflated fill with a CRC and sizes. BitWriter builds deflate
 * bit streams by hand, and Done pads the last byte, so it comes after all writes. Every multi-byte
 * field goes through Put16 and Put32, which write little-endian.
 */
#pragma once
// Helpers of the engine tests: host temporary folders with their Windows
// form, an in-memory ZIP builder and a bit writer for hand-made deflate data.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/utils.h"
#include "platform/paths.h"

namespace enginetest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& S) { return Bytes(S.begin(), S.end()); }

// Standard CRC-32 framing: the running value starts as all ones and the result is inverted, which
// is the form a ZIP header's CRC field holds.
inline std::uint32_t Crc(const Bytes& B) {
  std::uint32_t c = 0xFFFFFFFFu;
  ar::ArCrc32UpdateLong(c, B.data(), B.size());
  return ~c;
}

// A fresh host folder below /tmp, removed with the object.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/engine-test-XXXXXX";
    // mkdtemp replaces the six X characters in place with a unique suffix and creates the folder.
    Host = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(Host, ec);
  }
  std::string Win() const { return plat::WindowsFormOfHostPath(Host); }
  // Joins with a backslash, so Win("out") gives the Windows form of the folder followed by \out.
  std::string Win(const std::string& Rel) const { return Win() + "\\" + Rel; }
  std::string Path(const std::string& Rel) const { return Host + "/" + Rel; }
  void Write(const std::string& Rel, const Bytes& Data) const {
    // Parent folders are created first, so Rel may name a file in a subfolder that does not exist
    // yet.
    std::filesystem::create_directories(std::filesystem::path(Path(Rel)).parent_path());
    std::ofstream(Path(Rel), std::ios::binary).write(reinterpret_cast<const char*>(Data.data()),
                                                      static_cast<std::streamsize>(Data.size()));
  }
  Bytes Read(const std::string& Rel) const {
    std::ifstream in(Path(Rel), std::ios::binary);
    // Reads the whole file; a file that cannot be opened yields empty bytes instead of an error.
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  bool Exists(const std::string& Rel) const { return std::filesystem::exists(Path(Rel)); }
  std::string Host;
};

struct ZipEntry {
  std::string Name;
  Bytes Data;             // as stored (compressed)
  std::uint16_t Method = 0;
  std::uint32_t Crc = 0;
  std::uint32_t Size = 0;  // uncompressed
  std::uint16_t Flags = 0;
  std::uint16_t Version = 20;
  std::uint16_t Time = 0x6000;  // 12:00:00
  std::uint16_t Date = 0x5A21;  // 2025-01-01
};

inline ZipEntry Stored(const std::string& Name, const Bytes& Data) {
  ZipEntry e;
  e.Name = Name;
  e.Data = Data;
  e.Crc = Crc(Data);
  e.Size = static_cast<std::uint32_t>(Data.size());
  return e;
}

// Crc and Size describe Plain while Data holds the compressed bytes, so an extractor's checks
// apply to the decoded output.
inline ZipEntry Deflated(const std::string& Name, const Bytes& Deflate, const Bytes& Plain) {
  ZipEntry e = Stored(Name, Plain);
  e.Data = Deflate;
  e.Method = 8;
  return e;
}

// Low byte first: Put32(0x04034B50) writes 50 4B 03 04, the local header signature.
inline void Put16(Bytes& B, std::uint32_t V) {
  B.push_back(static_cast<std::uint8_t>(V));
  B.push_back(static_cast<std::uint8_t>(V >> 8));
}
inline void Put32(Bytes& B, std::uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}

// An archive of Entries after Prefix (offsets absolute), ending with an end
// record followed by Comment.
inline Bytes BuildZip(const std::vector<ZipEntry>& Entries, const Bytes& Prefix = {}, const std::string& Comment = "") {
  // Prefix comes first, so every recorded offset counts from the start of the buffer, prefix
  // included.
  Bytes z = Prefix;
  std::vector<std::uint32_t> offsets;
  for (const ZipEntry& e : Entries) {
    offsets.push_back(static_cast<std::uint32_t>(z.size()));
    // Local header: signature, version needed, flags, method, time, date, CRC, compressed size,
    // uncompressed size, name length and a zero extra length, 30 bytes before the name.
    Put32(z, 0x04034B50);
    Put16(z, e.Version);
    Put16(z, e.Flags);
    Put16(z, e.Method);
    Put16(z, e.Time);
    Put16(z, e.Date);
    Put32(z, e.Crc);
    Put32(z, static_cast<std::uint32_t>(e.Data.size()));
    Put32(z, e.Size);
    Put16(z, static_cast<std::uint32_t>(e.Name.size()));
    Put16(z, 0);
    z.insert(z.end(), e.Name.begin(), e.Name.end());
    z.insert(z.end(), e.Data.begin(), e.Data.end());
  }
  std::uint32_t cd = static_cast<std::uint32_t>(z.size());
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    const ZipEntry& e = Entries[i];
    // Central header, 46 bytes before the name: version made by is fixed at 20, extra length,
    // comment length, disk number start and both attribute fields are zero, and the last field
    // points at the local header.
    Put32(z, 0x02014B50);
    Put16(z, 20);
    Put16(z, e.Version);
    Put16(z, e.Flags);
    Put16(z, e.Method);
    Put16(z, e.Time);
    Put16(z, e.Date);
    Put32(z, e.Crc);
    Put32(z, static_cast<std::uint32_t>(e.Data.size()));
    Put32(z, e.Size);
    Put16(z, static_cast<std::uint32_t>(e.Name.size()));
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, 0);
    Put16(z, 0);
    Put32(z, 0);
    Put32(z, offsets[i]);
    z.insert(z.end(), e.Name.begin(), e.Name.end());
  }
  std::uint32_t cdSize = static_cast<std::uint32_t>(z.size()) - cd;
  // End record, 22 bytes before the comment, so with an empty Comment it starts at size minus 22:
  // disk numbers at 4 and 6 are zero, entry counts sit at 8 and 10, directory size at 12 and
  // directory offset at 16.
  Put32(z, 0x06054B50);
  Put16(z, 0);
  Put16(z, 0);
  Put16(z, static_cast<std::uint32_t>(Entries.size()));
  Put16(z, static_cast<std::uint32_t>(Entries.size()));
  Put32(z, cdSize);
  Put32(z, cd);
  Put16(z, static_cast<std::uint32_t>(Comment.size()));
  z.insert(z.end(), Comment.begin(), Comment.end());
  return z;
}

// Writes bits least significant first, as deflate streams hold them.
class BitWriter {
 public:
  void Bits(std::uint32_t Value, int Count) {
    // Takes Value's bits from bit 0 upwards, the order deflate uses for header fields and extra
    // bits.
    for (int i = 0; i < Count; ++i) Bit((Value >> i) & 1u);
  }
  // A Huffman code, most significant bit first.
  void Code(std::uint32_t Code, int Length) {
    // Huffman codes are packed starting with their top bit, the reverse of Bits.
    for (int i = Length - 1; i >= 0; --i) Bit((Code >> i) & 1u);
  }
  void Align() {
    while (FCount != 0) Bit(0);
  }
  void Byte(std::uint8_t B) { Bits(B, 8); }
  // Fixed-Huffman literal/length symbol.
  void FixedSymbol(int Sym) {
    // Deflate's fixed code: 0 to 143 take 8 bits from 0x30, 144 to 255 take 9 bits from 0x190, 256
    // to 279 take 7 bits from 0, 280 to 287 take 8 bits from 0xC0; symbol 256, end of block, is
    // seven zero bits.
    if (Sym < 144) Code(0x30 + Sym, 8);
    else if (Sym < 256) Code(0x190 + Sym - 144, 9);
    else if (Sym < 280) Code(Sym - 256, 7);
    else Code(0xC0 + Sym - 280, 8);
  }
  Bytes Done() {
    Align();
    return FOut;
  }

 private:
  void Bit(std::uint32_t B) {
    // FCount is the next free bit of the last byte; at 0 a fresh zero byte is started, and masking
    // with 7 wraps it after eight bits.
    if (FCount == 0) FOut.push_back(0);
    FOut.back() = static_cast<std::uint8_t>(FOut.back() | (B << FCount));
    FCount = (FCount + 1) & 7;
  }
  Bytes FOut;
  int FCount = 0;
};

// The folder of real archives, or empty text when none is configured.
inline std::string CorpusFolder() {
  const char* env = std::getenv("QUILLET_ZIP_CORPUS");
  // An empty variable counts as unset and falls through to the build's QUILLET_ZIP_CORPUS macro.
  if (env != nullptr && *env != '\0') return env;
  return QUILLET_ZIP_CORPUS;
}

}  // namespace enginetest
