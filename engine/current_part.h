#pragma once
// The part of an archive that is open now. The archive owns it; a disk change
// of a spanned set closes it and opens the next disk's file in its place.
// Decoders, the decryption and the disk change hold a reference to this
// object, never to the stream inside, so each read reaches the part that is
// open at that moment.
#include <memory>
#include <utility>

#include "platform/streams.h"

namespace ar {

class TArCurrentPart {
 public:
  TArCurrentPart() = default;
  explicit TArCurrentPart(std::unique_ptr<plat::TStream> Stream) : FStream(std::move(Stream)) {}
  TArCurrentPart(const TArCurrentPart&) = delete;
  TArCurrentPart& operator=(const TArCurrentPart&) = delete;

  plat::TStream* operator->() const { return FStream.get(); }
  plat::TStream& operator*() const { return *FStream; }
  plat::TStream* Get() const { return FStream.get(); }
  explicit operator bool() const { return FStream != nullptr; }

  void Open(std::unique_ptr<plat::TStream> Stream) { FStream = std::move(Stream); }
  void Close() { FStream.reset(); }

 private:
  std::unique_ptr<plat::TStream> FStream;
};

}  // namespace ar
