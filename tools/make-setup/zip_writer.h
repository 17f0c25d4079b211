#pragma once
// The archive a setup carries: every entry compressed once in memory (raw
// deflate from zlib, or stored when deflate does not make it smaller), then
// written as local records, central directory and end record after any
// number of leading bytes, its offsets counted from the start of the file,
// by the shared ZIP record writer.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace packer {

struct PackedEntry {
  std::string Name;             // as stored: '/' separators, OEM characters, a folder's ending in '/'
  std::uint16_t Method = 0;     // 0 stored, 8 deflated
  std::uint32_t Crc = 0;        // of the uncompressed data
  std::uint32_t Size = 0;       // uncompressed
  std::uint16_t DosTime = 0;
  std::uint16_t DosDate = 0;
  std::vector<std::uint8_t> Data;  // as stored
  bool Folder() const { return !Name.empty() && Name.back() == '/'; }
};

// Compresses Content into an entry named Name (no folder).
PackedEntry PackFile(const std::string& Name, const std::vector<std::uint8_t>& Content, std::uint32_t DosDateTime);
// A folder entry ("name/", no data).
PackedEntry PackFolder(const std::string& Name, std::uint32_t DosDateTime);

// The whole archive as it follows Lead bytes of whatever comes before it in
// the file: the offsets in its records count those bytes. Throws
// std::runtime_error when the entries do not fit a ZIP archive without the
// 64-bit extensions (which the reader does not take).
std::vector<std::uint8_t> ArchiveBytes(const std::vector<PackedEntry>& Entries, std::uint64_t Lead);

}  // namespace packer
