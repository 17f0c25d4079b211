#include "engine/read_ahead_stream.h"

#include <algorithm>
#include <cstring>

namespace ar {

TArReadAheadStream::TArReadAheadStream(plat::TStream& Source, std::size_t BlockSize)
    : FSource(Source), FBlock(BlockSize), FPosition(Source.Position()), FSourcePosition(FPosition) {}

std::size_t TArReadAheadStream::Read(void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::size_t done = 0;
  while (done < Count) {
    const bool inBlock = FPosition >= FBlockStart && FPosition < FBlockStart + static_cast<std::int64_t>(FBlockCount);
    if (!inBlock) {
      if (FSourcePosition != FPosition) FSource.SetPosition(FPosition);
      FBlockStart = FPosition;
      FBlockCount = FSource.Read(FBlock.data(), FBlock.size());
      FSourcePosition = FPosition + static_cast<std::int64_t>(FBlockCount);
      if (FBlockCount == 0) break;
    }
    const std::size_t offset = static_cast<std::size_t>(FPosition - FBlockStart);
    const std::size_t n = std::min(Count - done, FBlockCount - offset);
    std::memcpy(out + done, FBlock.data() + offset, n);
    done += n;
    FPosition += static_cast<std::int64_t>(n);
  }
  return done;
}

std::size_t TArReadAheadStream::Write(const void*, std::size_t) { return 0; }

std::int64_t TArReadAheadStream::Seek(std::int64_t Offset, plat::SeekOrigin Origin) {
  std::int64_t target = Offset;
  if (Origin == plat::soCurrent) target += FPosition;
  if (Origin == plat::soEnd) target += Size();
  if (target < 0) {
    FSource.SetPosition(target);  // raises Source's error
    FSourcePosition = FPosition = FSource.Position();
    return FPosition;
  }
  return FPosition = target;
}

std::int64_t TArReadAheadStream::Size() {
  if (FSize < 0) {
    FSize = FSource.Size();
  }
  return FSize;
}

}  // namespace ar
