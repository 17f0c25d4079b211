#include "engine/crc32.h"

#include <array>
#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define AR_CRC32_CAN_FOLD 1
#endif

namespace ar {

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> T{};
  for (std::uint32_t I = 0; I < 256; ++I) {
    std::uint32_t C = I;
    for (int K = 0; K < 8; ++K) C = (C & 1) ? (C >> 1) ^ 0xEDB88320u : C >> 1;
    T[I] = C;
  }
  return T;
}

// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes, so
// eight bytes are folded in with eight independent lookups.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSlicedCrcTables() {
  std::array<std::array<std::uint32_t, 256>, 8> T{};
  T[0] = MakeCrcTable();
  for (std::size_t K = 1; K < 8; ++K) {
    for (std::size_t I = 0; I < 256; ++I) T[K][I] = (T[K - 1][I] >> 8) ^ T[0][T[K - 1][I] & 0xFF];
  }
  return T;
}

constexpr auto kSlicedCrc = MakeSlicedCrcTables();

#ifdef AR_CRC32_CAN_FOLD

// Folding needs at least four 16-byte blocks to start with.
constexpr std::size_t kFoldMinimum = 64;

// Constants of the folding, for the bit-reflected polynomial: each pair
// multiplies the low and high halves of a 128-bit remainder so that it moves
// 512 bits (four blocks) or 128 bits (one block) further along the message;
// then 64 bits are folded into 32, and the Barrett pair (the polynomial and
// the quotient of x^64 by it) reduces what is left to the CRC.
constexpr long long kFold512Low = 0x154442bd4, kFold512High = 0x1c6e41596;
constexpr long long kFold128Low = 0x1751997d0, kFold128High = 0x0ccaa009e;
constexpr long long kFold64To32 = 0x163cd6124;
constexpr long long kBarrettPolynomial = 0x1db710641, kBarrettQuotient = 0x1f7011641;

__attribute__((target("pclmul,sse4.1"))) __m128i Fold(__m128i Remainder, __m128i Constants, __m128i Next) {
  const __m128i Low = _mm_clmulepi64_si128(Remainder, Constants, 0x00);
  const __m128i High = _mm_clmulepi64_si128(Remainder, Constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(Low, High), Next);
}

__attribute__((target("pclmul,sse4.1"))) __m128i Load(const std::uint8_t* P) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
}

// The CRC of Count bytes (at least kFoldMinimum, a multiple of 16).
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldBlocks(std::uint32_t Crc, const std::uint8_t* P,
                                                                  std::size_t Count) {
  __m128i X0 = _mm_xor_si128(Load(P), _mm_cvtsi32_si128(static_cast<int>(Crc)));
  __m128i X1 = Load(P + 16);
  __m128i X2 = Load(P + 32);
  __m128i X3 = Load(P + 48);
  P += 64;
  Count -= 64;
  const __m128i By512 = _mm_set_epi64x(kFold512High, kFold512Low);
  for (; Count >= 64; Count -= 64, P += 64) {
    X0 = Fold(X0, By512, Load(P));
    X1 = Fold(X1, By512, Load(P + 16));
    X2 = Fold(X2, By512, Load(P + 32));
    X3 = Fold(X3, By512, Load(P + 48));
  }
  const __m128i By128 = _mm_set_epi64x(kFold128High, kFold128Low);
  __m128i X = Fold(X0, By128, X1);
  X = Fold(X, By128, X2);
  X = Fold(X, By128, X3);
  for (; Count >= 16; Count -= 16, P += 16) X = Fold(X, By128, Load(P));

  // 128 bits to 64: the low half moves onto the high half.
  X = _mm_xor_si128(_mm_srli_si128(X, 8), _mm_clmulepi64_si128(X, By128, 0x10));
  // 64 bits to 32.
  const __m128i Low32 = _mm_set_epi32(0, 0, 0, -1);
  X = _mm_xor_si128(_mm_srli_si128(X, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(X, Low32), _mm_set_epi64x(0, kFold64To32), 0x00));
  // Barrett reduction of the last 64 bits.
  const __m128i Barrett = _mm_set_epi64x(kBarrettQuotient, kBarrettPolynomial);
  __m128i T = _mm_clmulepi64_si128(_mm_and_si128(X, Low32), Barrett, 0x10);
  T = _mm_clmulepi64_si128(_mm_and_si128(T, Low32), Barrett, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(X, T), 1));
}

bool DetectFolding() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}

#endif

}  // namespace

// Computed by the compiler; lives in the constant data.
const std::array<std::uint32_t, 256> ArCrc32Table = kSlicedCrc[0];

std::uint32_t ArCrc32Sliced(std::uint32_t Crc, const void* Buffer, std::size_t Count) {
  const auto* P = static_cast<const std::uint8_t*>(Buffer);
  std::uint32_t C = Crc;
  const auto& T = kSlicedCrc;
  for (; Count >= 8; Count -= 8, P += 8) {
    // Little-endian byte order of the two words, whatever the host's.
    const std::uint32_t Lo =
        C ^ (std::uint32_t{P[0]} | std::uint32_t{P[1]} << 8 | std::uint32_t{P[2]} << 16 | std::uint32_t{P[3]} << 24);
    const std::uint32_t Hi =
        std::uint32_t{P[4]} | std::uint32_t{P[5]} << 8 | std::uint32_t{P[6]} << 16 | std::uint32_t{P[7]} << 24;
    C = T[7][Lo & 0xFF] ^ T[6][(Lo >> 8) & 0xFF] ^ T[5][(Lo >> 16) & 0xFF] ^ T[4][Lo >> 24] ^ T[3][Hi & 0xFF] ^
        T[2][(Hi >> 8) & 0xFF] ^ T[1][(Hi >> 16) & 0xFF] ^ T[0][Hi >> 24];
  }
  for (; Count > 0; --Count, ++P) C = T[0][(C ^ *P) & 0xFF] ^ (C >> 8);
  return C;
}

bool ArCrc32FoldingAvailable() {
#ifdef AR_CRC32_CAN_FOLD
  static const bool Available = DetectFolding();
  return Available;
#else
  return false;
#endif
}

std::uint32_t ArCrc32Folded(std::uint32_t Crc, const void* Buffer, std::size_t Count) {
#ifdef AR_CRC32_CAN_FOLD
  if (Count >= kFoldMinimum && ArCrc32FoldingAvailable()) {
    const std::size_t Blocks = Count & ~std::size_t{15};
    Crc = FoldBlocks(Crc, static_cast<const std::uint8_t*>(Buffer), Blocks);
    Buffer = static_cast<const std::uint8_t*>(Buffer) + Blocks;
    Count -= Blocks;
  }
#endif
  return ArCrc32Sliced(Crc, Buffer, Count);
}

void ArCrc32Update(std::uint32_t& Crc, const void* Buffer, std::uint16_t Count) {
  ArCrc32UpdateLong(Crc, Buffer, Count);
}

void ArCrc32UpdateLong(std::uint32_t& Crc, const void* Buffer, std::size_t Count) {
  Crc = ArCrc32Folded(Crc, Buffer, Count);
}

}  // namespace ar
