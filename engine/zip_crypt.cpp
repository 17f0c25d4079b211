// Traditional ZIP decryption: the three-key cipher, the password check against
// the 12-byte encryption header, and in-place decryption of entry data.
#include "engine/zip_crypt.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/constants.h"
#include "engine/utils.h"

namespace ar {

namespace {
constexpr std::uint32_t kInitialKey0 = 0x12345678u;
constexpr std::uint32_t kInitialKey1 = 0x23456789u;
constexpr std::uint32_t kInitialKey2 = 0x34567890u;
constexpr std::uint32_t kKey1Multiplier = 134775813u;

// The cipher's two operations on its three keys.
inline void StepKeys(std::uint32_t& Key0, std::uint32_t& Key1, std::uint32_t& Key2, std::uint8_t Plain) {
  Key0 = ArCrc32Byte(Plain, Key0);
  Key1 = (Key1 + (Key0 & 0xFFu)) * kKey1Multiplier + 1u;
  Key2 = ArCrc32Byte(static_cast<std::uint8_t>(Key1 >> 24), Key2);
}

inline std::uint8_t KeyStreamByte(std::uint32_t Key2) {
  const std::uint32_t T = (Key2 & 0xFFFFu) | 2u;
  return static_cast<std::uint8_t>(((T * (T ^ 1u)) >> 8) & 0xFFu);
}

}  // namespace

std::uint32_t ArPasswordCheckValue(std::uint16_t GeneralFlags, std::uint32_t Crc32, std::uint16_t DosTime) {
  if (GeneralFlags & kArFlagDataDescriptor) return static_cast<std::uint32_t>(DosTime) << 16;
  return Crc32;
}

TArZDecoder::TArZDecoder(const std::string& Password, TArCurrentPart& ArchivePart, std::uint32_t CheckValue)
    : FCheckValue(CheckValue), FPassword(Password), FRetries(3), FArchivePart(&ArchivePart) {}

void TArZDecoder::InitKeys() {
  FKeys[0] = kInitialKey0;
  FKeys[1] = kInitialKey1;
  FKeys[2] = kInitialKey2;
  for (unsigned char C : FPassword) UpdateKeys(C);
}

void TArZDecoder::UpdateKeys(std::uint8_t C) { StepKeys(FKeys[0], FKeys[1], FKeys[2], C); }

std::uint8_t TArZDecoder::DecryptByte() const { return KeyStreamByte(FKeys[2]); }

void TArZDecoder::DecryptBuffer(std::uint8_t* Buffer, std::size_t Count) {
  // The keys live in locals for the loop: a write through Buffer could
  // otherwise alias them and force a reload at every byte.
  std::uint32_t Key0 = FKeys[0], Key1 = FKeys[1], Key2 = FKeys[2];
  for (std::size_t I = 0; I < Count; ++I) {
    const std::uint8_t Plain = Buffer[I] ^ KeyStreamByte(Key2);
    Buffer[I] = Plain;
    StepKeys(Key0, Key1, Key2, Plain);
  }
  FKeys[0] = Key0;
  FKeys[1] = Key1;
  FKeys[2] = Key2;
}

void TArZDecoder::AskForPassword(std::string& Password) {
  if (!FOnNeedPassword) throw EArZipInvalidPassword();
  FOnNeedPassword(this, Password);
}

void TArZDecoder::VerifyPassword() {
  // The header starts at the archive stream's current position.
  VerifyPassword([this](std::uint8_t* Buffer, std::size_t Count) { (*FArchivePart)->ReadBuffer(Buffer, Count); });
}

void TArZDecoder::VerifyPassword(const TArRawReader& ReadRaw) {
  std::uint8_t Raw[kArCryptHeaderSize];
  bool HaveRaw = false;
  bool Fits = false;
  for (unsigned Attempt = 0; !Fits && Attempt < FRetries; ++Attempt) {
    InitKeys();
    if (!HaveRaw) {
      ReadRaw(Raw, sizeof Raw);
      HaveRaw = true;
    }
    std::memcpy(FHeader, Raw, sizeof FHeader);
    DecryptBuffer(FHeader, sizeof FHeader);
    Fits = FHeader[kArCryptHeaderSize - 1] == static_cast<std::uint8_t>(FCheckValue >> 24);
    if (!Fits) AskForPassword(FPassword);
  }
  if (!Fits) throw EArZipInvalidPassword();
}

}  // namespace ar
