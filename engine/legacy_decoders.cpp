// Decoders of the oldest compression methods (shrink, reduce, implode).
// Placeholder definitions: every legacy method is refused until they exist.
#include "engine/extract.h"

namespace ar {

void TArUnzipHelper::Unshrink() { throw EArZipInvalidMethod(); }
void TArUnzipHelper::Expand(std::uint8_t) { throw EArZipInvalidMethod(); }
void TArUnzipHelper::Explode() { throw EArZipInvalidMethod(); }
std::uint16_t TArUnzipHelper::ReadBits(std::uint8_t) { throw EArZipInvalidMethod(); }
std::uint8_t TArUnzipHelper::FollowerIndexBits(std::uint8_t) { throw EArZipInvalidMethod(); }
void TArUnzipHelper::BuildShannonFanoTree(TArShannonFanoTree&, std::uint16_t) { throw EArZipInvalidMethod(); }
std::uint8_t TArUnzipHelper::DecodeShannonFano(TArShannonFanoTree&) { throw EArZipInvalidMethod(); }
void TArUnzipHelper::CopyFromOutput(std::int32_t) { throw EArZipInvalidMethod(); }

}  // namespace ar
