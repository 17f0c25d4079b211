#pragma once
// A small ZIP writer for the benchmark's own archives: flat names, one disk,
// stored or deflated entries with sizes and CRC in the headers (no data
// descriptors), the layout the engine reads on its main path.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

class ZipWriter {
 public:
  enum class Method : std::uint16_t { Stored = 0, Deflated = 8 };

  struct Entry {
    std::string Name;
    std::uint32_t Crc = 0;
    std::uint32_t PackedSize = 0;
    std::uint32_t Size = 0;
    std::uint32_t HeaderOffset = 0;  // of the local header
    std::uint64_t DataOffset = 0;    // of the entry's data, just past the local header
  };

  // Creates Path; Level is the deflate level (ignored for stored entries).
  ZipWriter(const std::string& Path, Method M, int Level = 6);
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Writes one entry whose content is Data with CRC-32 Crc.
  void Add(const std::string& Name, const std::vector<std::uint8_t>& Data, std::uint32_t Crc);
  // Writes the central directory and closes the file.
  void Finish();

  const std::vector<Entry>& Entries() const { return FEntries; }
  std::uint64_t ArchiveSize() const { return FOffset; }

 private:
  void Write(const std::vector<std::uint8_t>& Bytes);
  void Write(const std::uint8_t* Bytes, std::size_t Size);

  std::string FPath;
  std::FILE* FFile = nullptr;
  Method FMethod;
  int FLevel;
  std::uint64_t FOffset = 0;
  std::vector<Entry> FEntries;
  std::vector<std::uint8_t> FPacked;
};

}  // namespace bench
