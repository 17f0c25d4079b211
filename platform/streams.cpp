// The stream base class and the memory stream.
#include "platform/streams.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/scope_guard.h"

namespace plat {

// Works through Seek alone: remembers the position, seeks to the end to learn the size, then seeks
// back.
std::int64_t TStream::Size() {
  std::int64_t pos = Seek(0, soCurrent);
  std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

// Streams that can change their size override this; the base always raises EStreamError.
void TStream::SetSize(std::int64_t /*NewSize*/) { throw EStreamError("The stream cannot change its size"); }

// Count 0 never calls Read; a short read raises even when some bytes already reached Buffer.
void TStream::ReadBuffer(void* Buffer, std::size_t Count) {
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, std::size_t Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError();
}

// Count 0 rewinds Source and copies all of it; a short Source raises EReadError after earlier
// chunks were already written.
std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  if (Count < 0) throw EStreamError("Invalid count of bytes to copy");
  constexpr std::size_t kChunk = 64 * 1024;
  // The buffer is no larger than needed: Count 100 gives a 100-byte buffer, Count 200000 one of
  // 65536 bytes reused for four chunks (65536 × 3 + 3392).
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(Count, kChunk)));
  std::int64_t left = Count;
  while (left > 0) {
    std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(kChunk)));
    Source.ReadBuffer(buffer.data(), n);
    WriteBuffer(buffer.data(), n);
    left -= static_cast<std::int64_t>(n);
  }
  return Count;
}

// Size 10, position 8, Count 5 reads 2 bytes; a position at or past the end reads 0.
std::size_t TMemoryStream::Read(void* Buffer, std::size_t Count) {
  std::int64_t size = static_cast<std::int64_t>(FData.size());
  if (FPosition >= size || Count == 0) return 0;
  std::size_t n = static_cast<std::size_t>(std::min<std::int64_t>(size - FPosition, static_cast<std::int64_t>(Count)));
  std::memcpy(Buffer, FData.data() + FPosition, n);
  FPosition += static_cast<std::int64_t>(n);
  return n;
}

// Grows the data to cover the write: size 4, position 6 and 2 bytes end at size 8.
std::size_t TMemoryStream::Write(const void* Buffer, std::size_t Count) {
  if (Count == 0) return 0;
  std::size_t end = static_cast<std::size_t>(FPosition) + Count;
  if (end > FData.size()) FData.resize(end);  // a gap after the old end reads as zeros
  std::memcpy(FData.data() + FPosition, Buffer, Count);
  FPosition = static_cast<std::int64_t>(end);
  return Count;
}

// A position past the end is allowed; a negative one raises and leaves the position unchanged.
std::int64_t TMemoryStream::Seek(std::int64_t Offset, SeekOrigin Origin) {
  std::int64_t base;
  switch (Origin) {
    case soBeginning: base = 0; break;
    case soCurrent: base = FPosition; break;
    case soEnd: base = static_cast<std::int64_t>(FData.size()); break;
    default: throw EStreamError("Invalid seek origin " + std::to_string(static_cast<int>(Origin)));
  }
  std::int64_t pos = base + Offset;
  if (pos < 0) throw EStreamError("Invalid stream position " + std::to_string(pos));
  FPosition = pos;
  return FPosition;
}

// Shrinking below the position moves the position back to the new end.
void TMemoryStream::SetSize(std::int64_t NewSize) {
  if (NewSize < 0) throw EStreamError("Invalid stream size " + std::to_string(NewSize));
  FData.resize(static_cast<std::size_t>(NewSize));
  if (FPosition > NewSize) FPosition = NewSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  FData.shrink_to_fit();
  FPosition = 0;
}

// Reading into a separate vector leaves the data and position as they were if the open or read
// fails.
void TMemoryStream::LoadFromFile(const std::string& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  std::int64_t size = file.Size();
  std::vector<std::uint8_t> data(static_cast<std::size_t>(size));
  file.ReadBuffer(data.data(), data.size());
  FData = std::move(data);
  FPosition = 0;
}

void TMemoryStream::SaveToFile(const std::string& FileName) {
  auto file = std::make_unique<TFileStream>(FileName, fmCreate);
  // No partly written file stays behind.
  auto removeFile = ScopeGuard([&] {
    // The file is closed before it is deleted.
    file.reset();
    DeleteFile(FileName);
  });
  file->WriteBuffer(FData.data(), FData.size());
  removeFile.Dismiss();
}

}  // namespace plat
