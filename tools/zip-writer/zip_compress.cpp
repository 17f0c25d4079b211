/*
 * Raw deflate and CRC-32 through zlib, for the ZIP record writer. DeflateRaw compresses all its
 * input in one finishing call into a buffer sized for the worst case, then trims that buffer to
 * the bytes written. Crc32 feeds zlib in bounded chunks.
 */
#include "tools/zip-writer/zip_compress.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "platform/scope_guard.h"

namespace ziprec {

static_assert(kDefaultStrategy == Z_DEFAULT_STRATEGY);

TBytes DeflateRaw(const std::uint8_t* Data, std::size_t Size, int Level, int MemLevel, int Strategy) {
  z_stream Stream{};
  // Window bits of -15 select a raw stream with a 32 KiB window.
  if (deflateInit2(&Stream, Level, Z_DEFLATED, -15, MemLevel, Strategy) != Z_OK)
    throw std::runtime_error("zlib cannot start deflating");
  const auto End = plat::ScopeGuard([&] { deflateEnd(&Stream); });
  // deflateBound's worst case leaves room for the single Z_FINISH call to reach Z_STREAM_END.
  TBytes Out(deflateBound(&Stream, static_cast<uLong>(Size)));
  Stream.next_in = const_cast<Bytef*>(Data);
  Stream.avail_in = static_cast<uInt>(Size);
  Stream.next_out = Out.data();
  Stream.avail_out = static_cast<uInt>(Out.size());
  const int Result = deflate(&Stream, Z_FINISH);
  if (Result != Z_STREAM_END) throw std::runtime_error("zlib could not deflate (" + std::to_string(Result) + ")");
  Out.resize(Stream.total_out);
  return Out;
}

std::uint32_t Crc32(const std::uint8_t* Data, std::size_t Size) {
  uLong Crc = crc32(0L, Z_NULL, 0);
  while (Size > 0) {
    // Chunks of at most 2^30 bytes fit in uInt, so 3 GiB takes three calls.
    const auto Chunk = static_cast<uInt>(std::min<std::size_t>(Size, 1u << 30));
    Crc = crc32(Crc, Data, Chunk);
    Data += Chunk;
    Size -= Chunk;
  }
  return static_cast<std::uint32_t>(Crc);
}

}  // namespace ziprec
