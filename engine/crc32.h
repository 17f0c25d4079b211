#pragma once
// CRC-32 of the archive format (reflected, polynomial 0xEDB88320): the byte
// table, and updates over buffers that fold with carry-less multiplication
// where the processor has it and slice through tables elsewhere.
#include <array>
#include <cstddef>
#include <cstdint>

namespace ar {

// The standard reflected CRC-32 table.
extern const std::array<std::uint32_t, 256> ArCrc32Table;

// Continues Crc over Count bytes (no inversion; callers start at all ones and
// complement at the end).
void ArCrc32Update(std::uint32_t& Crc, const void* Buffer, std::uint16_t Count);
inline std::uint32_t ArCrc32Byte(std::uint8_t B, std::uint32_t Crc) {
  return ArCrc32Table[(Crc ^ B) & 0xFF] ^ (Crc >> 8);
}
// Same as ArCrc32Update without the 16-bit limit on the count.
void ArCrc32UpdateLong(std::uint32_t& Crc, const void* Buffer, std::size_t Count);

// The two ways ArCrc32UpdateLong computes, reachable alone so that they can
// be compared: slicing by 8 on any processor, and folding by carry-less
// multiplication where ArCrc32FoldingAvailable() says the processor has it
// (ArCrc32Folded slices elsewhere, and for what does not fill 64 bytes and
// the tail that does not fill 16).
std::uint32_t ArCrc32Sliced(std::uint32_t Crc, const void* Buffer, std::size_t Count);
bool ArCrc32FoldingAvailable();
std::uint32_t ArCrc32Folded(std::uint32_t Crc, const void* Buffer, std::size_t Count);

}  // namespace ar
