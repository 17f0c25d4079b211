#pragma once
// Byte buffers for hand-made test data: text as bytes, little-endian fields
// and the archive format's CRC-32, computed bit by bit so that it does not
// share the engine's table.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/zip-writer/zip_records.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& Text) { return Bytes(Text.begin(), Text.end()); }

// Little-endian fields, as the archive's records have them.
using ziprec::Put16;
using ziprec::Put32;

// One byte into a running CRC-32 register (reflected polynomial 0xEDB88320).
inline std::uint32_t Crc32Step(std::uint32_t Crc, std::uint8_t Byte) {
  std::uint32_t C = Crc ^ Byte;
  for (int K = 0; K < 8; ++K) C = (C >> 1) ^ (0xEDB88320u & (0u - (C & 1u)));
  return C;
}

inline std::uint32_t Crc32(const Bytes& Data) {
  std::uint32_t C = 0xFFFFFFFFu;
  for (std::uint8_t B : Data) C = Crc32Step(C, B);
  return ~C;
}

}  // namespace testsupport
