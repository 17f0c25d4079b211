#pragma once
// A read-only view of another stream that reads it a block at a time: the
// central directory's many small records then cost one read per block
// instead of a seek, a read and a seek per record. Nothing else may move the
// other stream while the view reads it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/streams.h"

namespace ar {

class TArReadAheadStream : public plat::TStream {
 public:
  // Starts at Source's position.
  explicit TArReadAheadStream(plat::TStream& Source, std::size_t BlockSize = 64 * 1024);

  std::size_t Read(void* Buffer, std::size_t Count) override;
  // The view only reads: nothing is written.
  std::size_t Write(const void* Buffer, std::size_t Count) override;
  // Moves within the view without touching Source; a position before the
  // start is refused by Source, with its error.
  std::int64_t Seek(std::int64_t Offset, plat::SeekOrigin Origin) override;
  // Source's size, asked once.
  std::int64_t Size() override;

 private:
  plat::TStream& FSource;
  std::vector<std::uint8_t> FBlock;
  std::int64_t FBlockStart = 0;    // Source's offset of FBlock[0]
  std::size_t FBlockCount = 0;     // bytes of FBlock read
  std::int64_t FPosition;          // the view's position
  std::int64_t FSourcePosition;    // where Source stands
  std::int64_t FSize = -1;         // Source's size once asked
};

}  // namespace ar
