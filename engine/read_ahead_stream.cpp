/*
 * Serves reads of another stream from a block buffer. Read copies from the buffered block, and
 * when the position leaves it, refills the block from Source at that position. Seek moves only the
 * view's own position, so small reads and seeks within one block reach Source once.
 * FSourcePosition records where Source was left, and Source is seeked only when it stands
 * elsewhere.
 */
#include "engine/read_ahead_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace ar {

TArReadAheadStream::TArReadAheadStream(plat::TStream& Source, std::size_t BlockSize)
    : FSource(Source), FBlock(BlockSize), FPosition(Source.Position()), FSourcePosition(FPosition) {}

std::size_t TArReadAheadStream::Read(void* Buffer, std::size_t Count) {
  auto* Out = static_cast<std::uint8_t*>(Buffer);
  std::size_t Done = 0;
  while (Done < Count) {
    // An empty block (FBlockCount 0) never contains the position, so the first Read always fills
    // the block.
    const bool InBlock = FPosition >= FBlockStart && FPosition < FBlockStart + static_cast<std::int64_t>(FBlockCount);
    if (!InBlock) {
      if (FSourcePosition != FPosition) FSource.SetPosition(FPosition);
      FBlockStart = FPosition;
      FBlockCount = FSource.Read(FBlock.data(), FBlock.size());
      FSourcePosition = FPosition + static_cast<std::int64_t>(FBlockCount);
      // Source is at its end, so the loop stops and Read returns fewer than Count bytes, or 0.
      if (FBlockCount == 0) break;
    }
    const std::size_t Offset = static_cast<std::size_t>(FPosition - FBlockStart);
    const std::size_t N = std::min(Count - Done, FBlockCount - Offset);
    std::memcpy(Out + Done, FBlock.data() + Offset, N);
    Done += N;
    FPosition += static_cast<std::int64_t>(N);
  }
  return Done;
}

std::size_t TArReadAheadStream::Write(const void*, std::size_t) { return 0; }

std::int64_t TArReadAheadStream::Seek(std::int64_t Offset, plat::SeekOrigin Origin) {
  std::int64_t Target = Offset;
  if (Origin == plat::soCurrent) Target += FPosition;
  // The size is asked of Source only on the first seek from the end; later calls use the cached
  // value.
  if (Origin == plat::soEnd) Target += Size();
  if (Target < 0) {
    FSource.SetPosition(Target);  // raises Source's error
    FSourcePosition = FPosition = FSource.Position();
    return FPosition;
  }
  return FPosition = Target;
}

std::int64_t TArReadAheadStream::Size() {
  if (FSize < 0) {
    FSize = FSource.Size();
  }
  return FSize;
}

}  // namespace ar
