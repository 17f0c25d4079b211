// Runs one of the legacy decoders (shrink, reduce with factor 1 to 4,
// implode with either dictionary and either number of trees) over the
// input's data. Input: a method selector byte (1 + value modulo 6 is the
// method), an implode variant byte (bit 0: 8 KB dictionary, bit 1: three
// trees), the declared uncompressed size (32 bits, taken modulo 1 MiB + 1),
// then the data. Whatever decodes must carry the CRC-32 of its bytes and
// stay within the declared size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "legacy/legacy_harness.h"

namespace {
constexpr std::uint32_t kMaxDeclared = 1u << 20;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  fuzzing::FuzzInput In(Data, Size);
  legacy_test::DecodeParams Params;
  Params.Method = static_cast<std::uint8_t>(1 + In.Byte() % 6);
  const std::uint8_t Variant = In.Byte();
  Params.Dictionary = (Variant & 1) ? 2 : 1;
  Params.Trees = (Variant & 2) ? 3 : 2;
  Params.UncompressedSize = static_cast<std::int32_t>(In.U32() % (kMaxDeclared + 1));
  const testsupport::Bytes Stream(In.Rest(), In.Rest() + In.RestSize());
  try {
    const legacy_test::DecodeResult Result = legacy_test::Decode(Params, Stream);
    FUZZ_CHECK(Result.Crc == testsupport::Crc32(Result.Output), "the CRC-32 does not match the bytes decoded");
    FUZZ_CHECK(Result.Output.size() <= static_cast<std::size_t>(Params.UncompressedSize),
               std::to_string(Result.Output.size()) + " bytes decoded, more than the declared " +
                   std::to_string(Params.UncompressedSize));
  } catch (const plat::Exception&) {
  }
  return 0;
}
