// Runs Inflate alone over a raw deflate stream. Input: the declared
// uncompressed size (32 bits, taken modulo 4 MiB + 1), then the stream.
// Whatever zlib decodes completely within the declared size, Inflate must
// decode to the same bytes; whatever Inflate decodes must carry the CRC-32 of
// its bytes.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/constants.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "legacy/legacy_harness.h"

namespace {

constexpr std::uint32_t kMaxDeclared = 4u << 20;

// zlib's reading of the stream, when it reaches the end of the last block
// with at most Limit bytes of output.
bool ZlibInflate(const std::uint8_t* Data, std::size_t Size, std::size_t Limit, testsupport::Bytes& Out) {
  z_stream Z{};
  if (inflateInit2(&Z, -15) != Z_OK) return false;
  Out.assign(Limit + 1, 0);
  Z.next_in = const_cast<Bytef*>(Data);
  Z.avail_in = static_cast<uInt>(Size);
  Z.next_out = Out.data();
  Z.avail_out = static_cast<uInt>(Out.size());
  const int Result = inflate(&Z, Z_FINISH);
  Out.resize(Z.total_out);
  inflateEnd(&Z);
  return Result == Z_STREAM_END && Out.size() <= Limit;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  fuzzing::FuzzInput In(Data, Size);
  const std::uint32_t Declared = In.U32() % (kMaxDeclared + 1);
  const testsupport::Bytes Stream(In.Rest(), In.Rest() + In.RestSize());

  legacy_test::DecodeParams Params;
  Params.Method = ar::kArMethodDeflated;
  Params.UncompressedSize = static_cast<std::int32_t>(Declared);
  bool Decoded = false;
  legacy_test::DecodeResult Result;
  try {
    Result = legacy_test::Decode(Params, Stream);
    Decoded = true;
  } catch (const plat::Exception&) {
  }

  testsupport::Bytes Expected;
  if (ZlibInflate(Stream.data(), Stream.size(), Declared, Expected)) {
    FUZZ_CHECK(Decoded, "Inflate refused a stream zlib decodes into " + std::to_string(Expected.size()) + " bytes");
    FUZZ_CHECK(Result.Output == Expected, "Inflate decoded " + std::to_string(Result.Output.size()) +
                                               " bytes that differ from zlib's " + std::to_string(Expected.size()));
  }
  if (Decoded) {
    FUZZ_CHECK(Result.Crc == testsupport::Crc32(Result.Output), "the CRC-32 does not match the bytes decoded");
    FUZZ_CHECK(Result.Output.size() <= Declared, std::to_string(Result.Output.size()) +
                                                     " bytes decoded, more than the declared " + std::to_string(Declared));
  }
  return 0;
}
