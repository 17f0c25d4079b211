#include "engine/crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define AR_CRC32_CAN_FOLD 1
#endif

namespace ar {

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}

// Slicing by 8: table k gives the CRC of a byte followed by k zero bytes, so
// eight bytes are folded in with eight independent lookups.
constexpr std::array<std::array<std::uint32_t, 256>, 8> MakeSlicedCrcTables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  t[0] = MakeCrcTable();
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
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
  const __m128i low = _mm_clmulepi64_si128(Remainder, Constants, 0x00);
  const __m128i high = _mm_clmulepi64_si128(Remainder, Constants, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), Next);
}

__attribute__((target("pclmul,sse4.1"))) __m128i Load(const std::uint8_t* P) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
}

// The CRC of Count bytes (at least kFoldMinimum, a multiple of 16).
__attribute__((target("pclmul,sse4.1"))) std::uint32_t FoldBlocks(std::uint32_t Crc, const std::uint8_t* P,
                                                                  std::size_t Count) {
  __m128i x0 = _mm_xor_si128(Load(P), _mm_cvtsi32_si128(static_cast<int>(Crc)));
  __m128i x1 = Load(P + 16);
  __m128i x2 = Load(P + 32);
  __m128i x3 = Load(P + 48);
  P += 64;
  Count -= 64;
  const __m128i by512 = _mm_set_epi64x(kFold512High, kFold512Low);
  for (; Count >= 64; Count -= 64, P += 64) {
    x0 = Fold(x0, by512, Load(P));
    x1 = Fold(x1, by512, Load(P + 16));
    x2 = Fold(x2, by512, Load(P + 32));
    x3 = Fold(x3, by512, Load(P + 48));
  }
  const __m128i by128 = _mm_set_epi64x(kFold128High, kFold128Low);
  __m128i x = Fold(x0, by128, x1);
  x = Fold(x, by128, x2);
  x = Fold(x, by128, x3);
  for (; Count >= 16; Count -= 16, P += 16) x = Fold(x, by128, Load(P));

  // 128 bits to 64: the low half moves onto the high half.
  x = _mm_xor_si128(_mm_srli_si128(x, 8), _mm_clmulepi64_si128(x, by128, 0x10));
  // 64 bits to 32.
  const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
  x = _mm_xor_si128(_mm_srli_si128(x, 4),
                    _mm_clmulepi64_si128(_mm_and_si128(x, low32), _mm_set_epi64x(0, kFold64To32), 0x00));
  // Barrett reduction of the last 64 bits.
  const __m128i barrett = _mm_set_epi64x(kBarrettQuotient, kBarrettPolynomial);
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, low32), barrett, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
  return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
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
  const auto* p = static_cast<const std::uint8_t*>(Buffer);
  std::uint32_t c = Crc;
  const auto& t = kSlicedCrc;
  for (; Count >= 8; Count -= 8, p += 8) {
    // Little-endian byte order of the two words, whatever the host's.
    const std::uint32_t lo = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                                  std::uint32_t{p[3]} << 24);
    const std::uint32_t hi =
        std::uint32_t{p[4]} | std::uint32_t{p[5]} << 8 | std::uint32_t{p[6]} << 16 | std::uint32_t{p[7]} << 24;
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
        t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
  }
  for (; Count > 0; --Count, ++p) c = t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

bool ArCrc32FoldingAvailable() {
#ifdef AR_CRC32_CAN_FOLD
  static const bool available = DetectFolding();
  return available;
#else
  return false;
#endif
}

std::uint32_t ArCrc32Folded(std::uint32_t Crc, const void* Buffer, std::size_t Count) {
#ifdef AR_CRC32_CAN_FOLD
  if (Count >= kFoldMinimum && ArCrc32FoldingAvailable()) {
    const std::size_t blocks = Count & ~std::size_t{15};
    Crc = FoldBlocks(Crc, static_cast<const std::uint8_t*>(Buffer), blocks);
    Buffer = static_cast<const std::uint8_t*>(Buffer) + blocks;
    Count -= blocks;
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
