#pragma once
// One memory buffer in front of another stream: the decoders' small writes
// reach the file in large blocks, and single-byte reads of output written a
// moment ago are served from memory. A memory stream is used directly.
#include <cstdint>
#include <vector>

#include "engine/utils.h"
#include "platform/streams.h"

namespace ar {

class TArBufferedStream : public TObject {
 public:
  TArBufferedStream(plat::TStream& Stream, std::uint32_t BufferSize);
  // Sends the modified bytes if Finish was not called; errors are dropped
  // here, so normal paths call Finish.
  ~TArBufferedStream() override;
  TArBufferedStream(const TArBufferedStream&) = delete;
  TArBufferedStream& operator=(const TArBufferedStream&) = delete;

  void ReadBytes(void* Buffer, std::uint32_t Count);
  void WriteBytes(const void* Buffer, std::uint32_t Count);
  std::int32_t CurrentPosition() const;
  void MoveTo(std::int32_t Position);
  // Sends any modified bytes and leaves the wrapped stream at the logical
  // position; raises the stream write error when the stream refuses bytes.
  void Finish();

  // State, public for inspection.
  std::vector<std::uint8_t> FBuffer;
  std::uint32_t FValidCount = 0;
  std::uint32_t FCursor = 0;
  std::int32_t FBufferStart = 0;
  std::uint32_t FBufferSize = 0;
  bool FModified = false;
  bool FPassThrough = false;
  plat::TStream* FStream;

 private:
  void FlushBuffer();
  void FillBuffer();
  bool OutsideBuffer(std::int64_t Position) const;
  bool FFinished = false;
  // Where the wrapped stream stands, -1 when not known; nothing else moves
  // the wrapped stream while the buffer is in front of it.
  std::int64_t FStreamPosition = -1;
};

}  // namespace ar
