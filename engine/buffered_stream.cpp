/*
 * Puts one memory buffer in front of a stream, or passes every call straight through when that
 * stream is a memory stream. Reads and writes move a cursor inside the buffer, which covers the
 * stream bytes from FBufferStart up to FValidCount. FlushBuffer writes the modified bytes back,
 * and FillBuffer reads the next block. FStreamPosition records where the wrapped stream stands, so
 * that a seek is made only when the bytes must go elsewhere. Finish, or failing that the
 * destructor, writes any pending changes and leaves the wrapped stream at the logical position.
 */
#include "engine/buffered_stream.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/exceptions.h"

namespace ar {

// The buffer begins empty at the wrapped stream's current position, and that position is recorded
// as known.
TArBufferedStream::TArBufferedStream(plat::TStream& Stream, std::uint32_t BufferSize) : FStream(&Stream) {
  FPassThrough = dynamic_cast<plat::TMemoryStream*>(&Stream) != nullptr;
  if (FPassThrough) return;
  FBuffer.assign(BufferSize, 0);
  FBufferSize = BufferSize;
  FBufferStart = static_cast<std::int32_t>(FStream->Position());
  FStreamPosition = FBufferStart;
}

// Errors are swallowed here, so any caller that needs to see a write failure calls Finish itself.
TArBufferedStream::~TArBufferedStream() {
  if (FFinished || FPassThrough) return;
  try {
    Finish();
  } catch (...) {
    // Only reached while another failure unwinds; that one is reported.
  }
}

void TArBufferedStream::Finish() {
  if (FPassThrough || FFinished) return;
  if (FModified) FlushBuffer();
  // Logical is the position the caller sees, for example start 100 with cursor 20 gives 120.
  const std::int64_t Logical = static_cast<std::int64_t>(FBufferStart) + FCursor;
  if (Logical != FStreamPosition) FStreamPosition = FStream->Seek(Logical, plat::soBeginning);
  FFinished = true;
}

// An offset equal to FValidCount still counts as inside, so a write can append right after the
// valid bytes without a flush.
bool TArBufferedStream::OutsideBuffer(std::int64_t Position) const {
  std::int64_t Offset = Position - FBufferStart;
  return Offset < 0 || Offset > static_cast<std::int64_t>(FValidCount);
}

void TArBufferedStream::FlushBuffer() {
  // The wrapped stream is where this buffer last left it, so it is moved
  // only when the bytes go elsewhere: sequential writes cost one call each.
  if (FStreamPosition != FBufferStart) FStream->SetPosition(FBufferStart);
  // If WriteBuffer throws, -1 never equals FBufferStart, so the next flush sets the position again
  // first.
  FStreamPosition = -1;  // unknown until the write succeeds
  FStream->WriteBuffer(FBuffer.data(), FValidCount);
  FStreamPosition = static_cast<std::int64_t>(FBufferStart) + FValidCount;
  FModified = false;
  // With start 100, 50 valid bytes and cursor 20, the write leaves the stream at 150, this seek
  // moves it back to 120, and a new empty buffer starts at 120.
  const std::int64_t Logical = static_cast<std::int64_t>(FBufferStart) + FCursor;
  if (Logical != FStreamPosition) FStreamPosition = FStream->Seek(Logical, plat::soBeginning);
  FCursor = 0;
  FValidCount = 0;
  FBufferStart = static_cast<std::int32_t>(FStreamPosition);
}

void TArBufferedStream::FillBuffer() {
  FBufferStart = static_cast<std::int32_t>(FStream->Position());
  FStreamPosition = -1;  // moved by the read below
  std::fill(FBuffer.begin(), FBuffer.end(), 0);
  // FStreamPosition stays at -1 after this read, so a later flush always sets the position before
  // it writes.
  FValidCount = static_cast<std::uint32_t>(FStream->Read(FBuffer.data(), FBufferSize));
  // A read of zero bytes means the stream has ended; the exception stops the read loop from
  // filling again forever.
  if (FValidCount == 0) throw plat::EReadError();
  FCursor = 0;
}

void TArBufferedStream::ReadBytes(void* Buffer, std::uint32_t Count) {
  if (FPassThrough) {
    FStream->Read(Buffer, Count);
    return;
  }
  auto* Out = static_cast<std::uint8_t*>(Buffer);
  // When the read would run past the valid bytes of a modified buffer, those bytes are written
  // first so that the following fill reads them back from the stream.
  if (FModified && OutsideBuffer(static_cast<std::int64_t>(FBufferStart) + FCursor + Count)) {
    FlushBuffer();
    FillBuffer();
  }
  while (Count > 0) {
    while (FCursor >= FValidCount) FillBuffer();
    std::uint32_t N = std::min(FValidCount - FCursor, Count);
    std::memcpy(Out, FBuffer.data() + FCursor, N);
    Out += N;
    FCursor += N;
    Count -= N;
  }
}

void TArBufferedStream::WriteBytes(const void* Buffer, std::uint32_t Count) {
  if (FPassThrough) {
    FStream->Write(Buffer, Count);
    return;
  }
  const auto* In = static_cast<const std::uint8_t*>(Buffer);
  while (Count > 0) {
    while (FCursor >= FBufferSize) FlushBuffer();
    std::uint32_t N = std::min(FBufferSize - FCursor, Count);
    std::memcpy(FBuffer.data() + FCursor, In, N);
    In += N;
    FCursor += N;
    Count -= N;
    FModified = true;
    // Writes that fall inside the valid bytes overwrite them without growing the count; only
    // writes past the end extend it.
    if (FCursor > FValidCount) FValidCount = FCursor;
  }
}

std::int32_t TArBufferedStream::CurrentPosition() const {
  if (FPassThrough) return static_cast<std::int32_t>(FStream->Position());
  return FBufferStart + static_cast<std::int32_t>(FCursor);
}

// A target inside the buffer only moves the cursor. Any other target writes pending bytes, seeks,
// and starts an empty buffer at Position.
void TArBufferedStream::MoveTo(std::int32_t Position) {
  if (FPassThrough) {
    FStream->SetPosition(Position);
    return;
  }
  if (OutsideBuffer(Position)) {
    if (FModified) FlushBuffer();
    FStreamPosition = FStream->Seek(Position, plat::soBeginning);
    FCursor = 0;
    FValidCount = 0;
    FBufferStart = Position;
  } else {
    FCursor = static_cast<std::uint32_t>(Position - FBufferStart);
  }
}

}  // namespace ar
