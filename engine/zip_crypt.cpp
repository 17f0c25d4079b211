// Traditional ZIP decryption. Placeholder definitions: every encrypted entry
// is refused until the decoder exists.
#include "engine/zip_crypt.h"

namespace ar {

TArZDecoder::TArZDecoder(const std::string& Password, plat::TStream** ArchiveStream, std::uint32_t CheckValue)
    : FCheckValue(CheckValue), FPassword(Password), FArchiveStream(ArchiveStream) {}

void TArZDecoder::VerifyPassword() { throw EArZipInvalidPassword(); }
void TArZDecoder::DecryptBuffer(std::uint8_t*, std::size_t) {}
void TArZDecoder::AskForPassword(std::string&) { throw EArZipInvalidPassword(); }
void TArZDecoder::InitKeys() {}
void TArZDecoder::UpdateKeys(std::uint8_t) {}
std::uint8_t TArZDecoder::DecryptByte() const { return 0; }

}  // namespace ar
