#pragma once
// The stream abstraction the engine reads and writes archives through: a
// stream of bytes with a position, plus the file stream over a Windows path and
// the memory stream. A wrapping object never owns the stream it wraps.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/host_file.h"

namespace plat {

// Seek origins with their classic numeric values; other values may be passed
// through a cast so that a stream can reject them.
enum SeekOrigin : int { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  virtual ~TStream() = default;

  // Reads up to Count bytes; returns how many were read (0 at the end).
  virtual std::size_t Read(void* Buffer, std::size_t Count) = 0;
  // Writes up to Count bytes; returns how many were written.
  virtual std::size_t Write(const void* Buffer, std::size_t Count) = 0;
  // Moves the position; returns the new position from the beginning.
  virtual std::int64_t Seek(std::int64_t Offset, SeekOrigin Origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t Pos) { Seek(Pos, soBeginning); }
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t NewSize);

  // Reads exactly Count bytes or raises EReadError ("Stream read error").
  void ReadBuffer(void* Buffer, std::size_t Count);
  // Writes exactly Count bytes or raises EWriteError ("Stream write error").
  void WriteBuffer(const void* Buffer, std::size_t Count);
  // Copies Count bytes from Source's position (Count 0: all of Source from its
  // beginning); returns the number copied.
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

// File open modes, with their classic values: an access mode ORed with a
// sharing mode, or fmCreate alone (create or truncate, read and write).
inline constexpr std::uint16_t fmOpenRead = 0x0000;
inline constexpr std::uint16_t fmOpenWrite = 0x0001;
inline constexpr std::uint16_t fmOpenReadWrite = 0x0002;
inline constexpr std::uint16_t fmShareCompat = 0x0000;
inline constexpr std::uint16_t fmShareExclusive = 0x0010;
inline constexpr std::uint16_t fmShareDenyWrite = 0x0020;
inline constexpr std::uint16_t fmShareDenyRead = 0x0030;
inline constexpr std::uint16_t fmShareDenyNone = 0x0040;
inline constexpr std::uint16_t fmCreate = 0xFFFF;
// Creates a file that must not exist yet (read and write): anything at the
// path, even a dangling symbolic link, fails it with kErrFileExists, so two
// creators never get the same file.
inline constexpr std::uint16_t fmCreateNew = 0xFFFE;

// A stream over a file named by a Windows path (resolved through the prefix's
// drives, see paths.h). Opening raises EFOpenError, creating EFCreateError.
// Only a regular file (or the null device, for the name NUL) is ever opened:
// the open never waits (a FIFO without a writer, a device), and anything else
// at the path (a FIFO, a socket, a device of the host) is refused with an
// error naming it and saying that it is not a regular file.
class TTargetFolder;

class TFileStream : public TStream {
 public:
  TFileStream(const std::string& FileName, std::uint16_t Mode);
  ~TFileStream() override;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::size_t Read(void* Buffer, std::size_t Count) override;
  std::size_t Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Seek(std::int64_t Offset, SeekOrigin Origin) override;
  std::int64_t Size() override;
  void SetSize(std::int64_t NewSize) override;  // EInOutError on failure

  const std::string& FileName() const { return FFileName; }
  // The name the errors of reading, writing and positioning name: the file's
  // own, unless the file stands for another (a temporary file written for
  // its target names the target).
  void SetShownName(const std::string& Name) { FShownName = Name; }
  std::uint16_t Mode() const { return FMode; }
  // Stamps the file's last-write time from an MS-DOS date and time read as
  // local time; false (LastError set) when refused or the values are invalid.
  // A stream over a device (NUL) is refused.
  bool SetDosDateTime(std::uint16_t DosDate, std::uint16_t DosTime);
  // Gives the file the permission bits (read, write and execute of owner,
  // group and others) of the regular file at Path, whose place it is to take;
  // changes nothing when Path is no regular file (nothing there, a symbolic
  // link, a folder, a device). False (LastError set) when refused.
  bool TakePermissionsOf(const std::string& Path);

 private:
  friend class TTargetFolder;
  // A stream over a regular file the target folder has just created.
  TFileStream(int Handle, const std::string& FileName, std::uint16_t Mode)
      : FFileName(FileName), FShownName(FileName), FMode(Mode), FHandle(Handle) {}

  std::string FFileName;
  std::string FShownName;
  std::uint16_t FMode;
  TUniqueFd FHandle;
  bool FDevice = false;  // the null device, opened for a device name
};

// A growable block of memory with a position.
class TMemoryStream : public TStream {
 public:
  std::size_t Read(void* Buffer, std::size_t Count) override;
  std::size_t Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Seek(std::int64_t Offset, SeekOrigin Origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
  void SetSize(std::int64_t NewSize) override;

  std::uint8_t* Memory() { return FData.data(); }
  const std::vector<std::uint8_t>& Data() const { return FData; }
  void Clear();
  void LoadFromFile(const std::string& FileName);  // Windows path
  void SaveToFile(const std::string& FileName);    // Windows path

 private:
  std::vector<std::uint8_t> FData;
  std::int64_t FPosition = 0;
};

}  // namespace plat
