#pragma once
// Writes bit fields least significant bit first, the order in which deflate
// streams and the older compression methods of the archive format hold them.
#include <cstdint>

#include "support/bytes.h"

namespace testsupport {

class BitWriter {
 public:
  // The Count low bits of Value, lowest first.
  void Bits(std::uint32_t Value, int Count) {
    for (int I = 0; I < Count; ++I) Bit((Value >> I) & 1u);
  }
  // A Huffman code of Length bits, most significant bit first.
  void Code(std::uint32_t Code, int Length) {
    for (int I = Length - 1; I >= 0; --I) Bit((Code >> I) & 1u);
  }
  void Byte(std::uint8_t B) { Bits(B, 8); }
  // Pads with zero bits to the next byte boundary.
  void Align() {
    while (FCount != 0) Bit(0);
  }
  const Bytes& Data() const { return FOut; }
  Bytes Done() {
    Align();
    return FOut;
  }

 private:
  void Bit(std::uint32_t B) {
    if (FCount == 0) FOut.push_back(0);
    FOut.back() = static_cast<std::uint8_t>(FOut.back() | (B << FCount));
    FCount = (FCount + 1) & 7;
  }
  Bytes FOut;
  int FCount = 0;
};

}  // namespace testsupport
