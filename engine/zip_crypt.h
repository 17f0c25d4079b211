#pragma once
// Decryption of entries protected with the traditional ZIP encryption: three
// keys derived from the password, a 12-byte encryption header checked against
// the entry's CRC-32, and in-place decryption of each chunk of entry data.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "engine/archive.h"
#include "engine/current_part.h"
#include "platform/streams.h"

namespace ar {

// Reads exactly Count raw (still encrypted) bytes of the entry's data through
// the extraction's input path, so that a disk change happens where the data
// crosses from one disk of a spanned set to the next.
using TArRawReader = std::function<void(std::uint8_t* Buffer, std::size_t Count)>;

// The value whose top byte the last byte of the encryption header must equal.
// Writers that stream an entry (general-purpose flag bit 3: CRC and sizes in a
// data descriptor) do not know the CRC when they write the header and put the
// high byte of the entry's DOS time there instead; every other entry carries
// the high byte of its CRC-32.
std::uint32_t ArPasswordCheckValue(std::uint16_t GeneralFlags, std::uint32_t Crc32, std::uint16_t DosTime);

class TArZDecoder : public TObject {
 public:
  // ArchivePart is the archive object's current part, so the stream of the
  // current disk is always the one read.
  TArZDecoder(const std::string& Password, TArCurrentPart& ArchivePart, std::uint32_t CheckValue);

  // Reads the encryption header at the archive stream's position and checks
  // the password, asking for another one after each failed check; returns
  // only when a password fits, otherwise raises EArZipInvalidPassword.
  void VerifyPassword();
  // The same check with the header read through ReadRaw (once; every attempt
  // works on those 12 bytes). A header that spans two disks of a set is read
  // this way.
  void VerifyPassword(const TArRawReader& ReadRaw);
  // Decrypts Count bytes in place, continuing the key state.
  void DecryptBuffer(std::uint8_t* Buffer, std::size_t Count);
  // Asks the password hook for a new password; without one raises
  // EArZipInvalidPassword.
  virtual void AskForPassword(std::string& Password);

  std::uint32_t FKeys[3] = {0, 0, 0};
  std::uint8_t FHeader[12] = {};
  std::uint32_t FCheckValue = 0;
  TArNeedPasswordEvent FOnNeedPassword;
  std::string FPassword;
  std::uint8_t FRetries = 3;
  TArCurrentPart* FArchivePart = nullptr;

 protected:
  void InitKeys();
  void UpdateKeys(std::uint8_t C);
  std::uint8_t DecryptByte() const;
};

}  // namespace ar
