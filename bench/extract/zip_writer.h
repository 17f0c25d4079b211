#pragma once
// A small ZIP writer for the benchmark's own archives: flat names, one disk,
// stored or deflated entries with sizes and CRC in the headers (no data
// descriptors), the layout the engine reads on its main path.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

class TZipWriter {
 public:
  enum class TMethod : std::uint16_t { Stored = 0, Deflated = 8 };

  struct TEntry {
    std::string FName;
    std::uint32_t FCrc = 0;
    std::uint32_t FPackedSize = 0;
    std::uint32_t FSize = 0;
    std::uint32_t FHeaderOffset = 0;  // of the local header
    std::uint64_t FDataOffset = 0;    // of the entry's data, just past the local header
  };

  // Creates Path; Level is the deflate level (ignored for stored entries).
  TZipWriter(const std::string& Path, TMethod M, int Level = 6);
  ~TZipWriter();
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // Writes one entry whose content is Data with CRC-32 Crc.
  void Add(const std::string& Name, const std::vector<std::uint8_t>& Data, std::uint32_t Crc);
  // Writes the central directory and closes the file.
  void Finish();

  const std::vector<TEntry>& Entries() const { return FEntries; }
  std::uint64_t ArchiveSize() const { return FOffset; }

 private:
  void Write(const std::vector<std::uint8_t>& Bytes);
  void Write(const std::uint8_t* Bytes, std::size_t Size);

  std::string FPath;
  std::FILE* FFile = nullptr;
  TMethod FMethod;
  int FLevel;
  std::uint64_t FOffset = 0;
  std::vector<TEntry> FEntries;
  std::vector<std::uint8_t> FPacked;
};

}  // namespace bench
