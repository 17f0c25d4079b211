#pragma once
// Deflate streams written by hand: stored and fixed-code blocks, and a long
// run of one byte in a few bytes of compressed data.
#include <cstddef>
#include <cstdint>

#include "support/bit_writer.h"

namespace testsupport {

// A stored block: its header, padding to the byte, LEN and NLEN, the data.
inline void StoredBlock(BitWriter& W, const Bytes& Data, bool Final = true) {
  W.Bits(Final ? 1 : 0, 1);
  W.Bits(0, 2);
  W.Align();
  W.Bits(static_cast<std::uint32_t>(Data.size()), 16);
  W.Bits(static_cast<std::uint32_t>(~Data.size() & 0xFFFF), 16);
  for (std::uint8_t B : Data) W.Byte(B);
}

// The header of a block in the fixed Huffman codes.
inline void FixedBlock(BitWriter& W, bool Final = true) {
  W.Bits(Final ? 1 : 0, 1);
  W.Bits(1, 2);
}

// A literal/length symbol in the fixed Huffman code.
inline void FixedSymbol(BitWriter& W, int Sym) {
  if (Sym < 144) W.Code(0x30 + Sym, 8);
  else if (Sym < 256) W.Code(0x190 + Sym - 144, 9);
  else if (Sym < 280) W.Code(Sym - 256, 7);
  else W.Code(0xC0 + Sym - 280, 8);
}

// Count copies of B as one final fixed-code block: the literal, matches of
// 258 bytes at distance 1, literals for the rest, the end of the block.
inline Bytes DeflatedRun(std::uint8_t B, std::size_t Count) {
  BitWriter W;
  FixedBlock(W);
  FixedSymbol(W, B);
  std::size_t Left = Count - 1;
  for (; Left >= 258; Left -= 258) {
    FixedSymbol(W, 285);  // length 258
    W.Code(0, 5);         // distance 1
  }
  for (; Left > 0; --Left) FixedSymbol(W, B);
  FixedSymbol(W, 256);
  return W.Done();
}

}  // namespace testsupport
