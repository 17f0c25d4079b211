// Traditional ZIP decryption: the three-key cipher, the password check against
// the 12-byte encryption header, and in-place decryption of entry data.
#include "engine/zip_crypt.h"

#include <cstring>

#include "engine/constants.h"
#include "engine/utils.h"

namespace ar {

namespace {
constexpr std::uint32_t kInitialKey0 = 0x12345678u;
constexpr std::uint32_t kInitialKey1 = 0x23456789u;
constexpr std::uint32_t kInitialKey2 = 0x34567890u;
constexpr std::uint32_t kKey1Multiplier = 134775813u;
}  // namespace

std::uint32_t ArPasswordCheckValue(std::uint16_t GeneralFlags, std::uint32_t Crc32, std::uint16_t DosTime) {
  if (GeneralFlags & kArFlagDataDescriptor) return static_cast<std::uint32_t>(DosTime) << 16;
  return Crc32;
}

TArZDecoder::TArZDecoder(const std::string& Password, plat::TStream** ArchiveStream, std::uint32_t CheckValue)
    : FCheckValue(CheckValue), FPassword(Password), FRetries(3), FArchiveStream(ArchiveStream) {}

void TArZDecoder::InitKeys() {
  FKeys[0] = kInitialKey0;
  FKeys[1] = kInitialKey1;
  FKeys[2] = kInitialKey2;
  for (unsigned char c : FPassword) UpdateKeys(c);
}

void TArZDecoder::UpdateKeys(std::uint8_t C) {
  FKeys[0] = ArCrc32Byte(C, FKeys[0]);
  FKeys[1] = (FKeys[1] + (FKeys[0] & 0xFFu)) * kKey1Multiplier + 1u;
  FKeys[2] = ArCrc32Byte(static_cast<std::uint8_t>(FKeys[1] >> 24), FKeys[2]);
}

std::uint8_t TArZDecoder::DecryptByte() const {
  const std::uint32_t t = (FKeys[2] & 0xFFFFu) | 2u;
  return static_cast<std::uint8_t>(((t * (t ^ 1u)) >> 8) & 0xFFu);
}

void TArZDecoder::DecryptBuffer(std::uint8_t* Buffer, std::size_t Count) {
  for (std::size_t i = 0; i < Count; ++i) {
    const std::uint8_t plain = Buffer[i] ^ DecryptByte();
    Buffer[i] = plain;
    UpdateKeys(plain);
  }
}

void TArZDecoder::AskForPassword(std::string& Password) {
  if (!FOnNeedPassword) throw EArZipInvalidPassword();
  FOnNeedPassword(this, Password);
}

void TArZDecoder::VerifyPassword() {
  // The header starts at the archive stream's current position.
  VerifyPassword([this](std::uint8_t* Buffer, std::size_t Count) { (*FArchiveStream)->ReadBuffer(Buffer, Count); });
}

void TArZDecoder::VerifyPassword(const TArRawReader& ReadRaw) {
  std::uint8_t raw[kArCryptHeaderSize];
  bool haveRaw = false;
  bool fits = false;
  for (unsigned attempt = 0; !fits && attempt < FRetries; ++attempt) {
    InitKeys();
    if (!haveRaw) {
      ReadRaw(raw, sizeof raw);
      haveRaw = true;
    }
    std::memcpy(FHeader, raw, sizeof FHeader);
    DecryptBuffer(FHeader, sizeof FHeader);
    fits = FHeader[kArCryptHeaderSize - 1] == static_cast<std::uint8_t>(FCheckValue >> 24);
    if (!fits) AskForPassword(FPassword);
  }
  if (!fits) throw EArZipInvalidPassword();
}

}  // namespace ar
