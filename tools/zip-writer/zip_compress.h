#pragma once
// Compression above the ZIP record writer (zip_records.h), with zlib: raw
// deflate streams and CRC-32 for the packer, the benchmarks and the seed
// maker. The product's reading side (engine/) never uses it.
#include <cstddef>
#include <cstdint>

#include "tools/zip-writer/zip_records.h"

namespace ziprec {

// zlib's default strategy (Z_DEFAULT_STRATEGY), so that callers need not
// include zlib for it.
constexpr int kDefaultStrategy = 0;

// Data as a raw deflate stream (no zlib header or trailer) at Level (0 to 9)
// with zlib's MemLevel and Strategy. Throws std::runtime_error when zlib
// fails.
TBytes DeflateRaw(const std::uint8_t* Data, std::size_t Size, int Level, int MemLevel = 8,
                  int Strategy = kDefaultStrategy);
inline TBytes DeflateRaw(const TBytes& Data, int Level, int MemLevel = 8, int Strategy = kDefaultStrategy) {
  return DeflateRaw(Data.data(), Data.size(), Level, MemLevel, Strategy);
}

// The CRC-32 of Data as the archive format takes it (zlib's), of any size.
std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Size);
inline std::uint32_t Crc32(const TBytes& Data) { return Crc32(Data.data(), Data.size()); }

}  // namespace ziprec
