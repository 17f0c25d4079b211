#pragma once
// Byte buffers for hand-made test data: text as bytes, little-endian fields
// and the archive format's CRC-32, computed bit by bit so that it does not
// share the engine's table.
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

inline Bytes ToBytes(const std::string& Text) { return Bytes(Text.begin(), Text.end()); }

inline void Put16(Bytes& B, std::uint32_t V) {
  B.push_back(static_cast<std::uint8_t>(V));
  B.push_back(static_cast<std::uint8_t>(V >> 8));
}

inline void Put32(Bytes& B, std::uint32_t V) {
  Put16(B, V & 0xFFFF);
  Put16(B, V >> 16);
}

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
