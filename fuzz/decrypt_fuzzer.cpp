// The traditional decryption with a password from the input. Input: a mode
// byte, the password (a length byte and its bytes), then
//   mode even: the entry's CRC-32 (32 bits), DOS time (16 bits) and general
//     purpose flags (16 bits), then the encryption header and stored data as
//     an archive holds them; whatever decrypts has the size of the data
//     after the header;
//   mode odd: plain bytes, encrypted here with the password; they must
//     decrypt to themselves.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/constants.h"
#include "engine/zip_crypt.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "legacy/legacy_fixtures.h"
#include "legacy/legacy_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  fuzzing::FuzzInput In(Data, Size);
  const bool RoundTrip = (In.Byte() & 1) != 0;
  legacy_test::DecodeParams Params;
  Params.Method = ar::kArMethodStored;
  Params.Password = In.Text();
  if (RoundTrip) {
    const testsupport::Bytes Plain(In.Rest(), In.Rest() + In.RestSize());
    const std::uint32_t Crc = testsupport::Crc32(Plain);
    const testsupport::Bytes Sealed =
        legacy_test::EncryptEntry(*Params.Password, Plain, static_cast<std::uint8_t>(Crc >> 24));
    Params.CheckValue = ar::ArPasswordCheckValue(0, Crc, 0);
    Params.UncompressedSize = static_cast<std::int32_t>(Plain.size());
    const legacy_test::DecodeResult Result = legacy_test::Decode(Params, Sealed);
    FUZZ_CHECK(Result.Output == Plain, "an entry encrypted with the password did not decrypt to its bytes");
    FUZZ_CHECK(Result.Crc == Crc, "the CRC-32 does not match the bytes decrypted");
    return 0;
  }
  const std::uint32_t Crc = In.U32();
  const std::uint16_t Time = In.U16();
  const std::uint16_t Flags = In.U16();
  Params.CheckValue = ar::ArPasswordCheckValue(Flags, Crc, Time);
  const testsupport::Bytes Sealed(In.Rest(), In.Rest() + In.RestSize());
  const std::size_t Expected = Sealed.size() >= ar::kArCryptHeaderSize ? Sealed.size() - ar::kArCryptHeaderSize : 0;
  Params.UncompressedSize = static_cast<std::int32_t>(Expected);
  try {
    const legacy_test::DecodeResult Result = legacy_test::Decode(Params, Sealed);
    FUZZ_CHECK(Result.Output.size() == Expected, std::to_string(Result.Output.size()) + " bytes decrypted from " +
                                                     std::to_string(Sealed.size()) + " with the header");
  } catch (const plat::Exception&) {
  }
  return 0;
}
