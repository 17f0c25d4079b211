#pragma once
// Extraction of one archive entry to a file (ExtractZipItem), its test
// (TestZipItem), and the decompression context of one entry
// (TArUnzipHelper): input, pending output block, running CRC-32, method
// dispatch, stored copy, disk changes of a spanned set and progress. The
// context owns the decoder of the entry's method while it runs.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive.h"
#include "engine/current_part.h"
#include "engine/constants.h"
#include "engine/disk_change.h"
#include "platform/streams.h"

namespace ar {

class TArZDecoder;
class TArZipArchive;
class TArZipItem;

class TArUnzipHelper : public TObject {
 public:
  // The compressed size starts as the archive stream's size; callers set it.
  // OutFile nullptr: the output is only counted and checked (a test).
  TArUnzipHelper(TArCurrentPart& ArchivePart, TArZDecoder* Decoder, plat::TStream* OutFile);
  TArUnzipHelper(TArCurrentPart& ArchivePart, TArZDecoder* Decoder, plat::TStream* OutFile,
                 std::int32_t CompressedSize);
  ~TArUnzipHelper() override;
  TArUnzipHelper(const TArUnzipHelper&) = delete;
  TArUnzipHelper& operator=(const TArUnzipHelper&) = delete;

  // Decodes the whole entry into the output file; returns the CRC-32 of
  // everything written.
  std::uint32_t Execute();

  virtual void ReportProgress(std::uint8_t Percent, bool& Abort);
  virtual void RequestDisk(std::uint8_t DiskNumber, bool& Abort);

  // Services for the decoders.
  // The entry's declared uncompressed size (a 32-bit unsigned count).
  std::int64_t DeclaredSize() const { return static_cast<std::uint32_t>(FUncompressedSize); }
  void FlushOutput();                                // write pending output, CRC, progress
  // Inside a catch block: runs Flush, which writes the output decoded before
  // the failure and reports its progress, so that the user sees it and can
  // abort there before the file is deleted. An abort answered there
  // propagates; any other failure of Flush is a consequence of the one being
  // handled, which propagates instead.
  void FlushAfterFailure(const std::function<void()>& Flush);
  // Reads up to Max bytes of the entry's compressed data (decrypted); 0 once
  // they are all read.
  std::size_t ReadInput(std::uint8_t* Buffer, std::size_t Max);
  // Writes Count bytes decoded elsewhere as one output block (nothing may be
  // pending), with the CRC and progress FlushOutput gives.
  void DeliverOutput(const std::uint8_t* Bytes, std::size_t Count);
  std::uint8_t OutputPercent() const;
  void CopyStored();

  // Deflate.
  void Inflate();

  // The context, in the order the extraction sets it up.
  plat::TStream* FOutFile = nullptr;           // not owned; output blocks are written to it directly, if any
  std::int32_t FUncompressedSize = 0;
  std::uint32_t FCRC = 0xFFFFFFFFu;
  std::int32_t FCompressedSize = 0;            // includes a 12-byte encryption header
  std::uint8_t FMethod = kArMethodDeflated;
  TArZDecoder* FDecoder = nullptr;             // not owned
  std::uint8_t FDictionaryCode = 0;
  std::uint8_t FTreeCount = 0;
  TArProgressCallback FOnProgress;
  TArRequestNthDiskEvent FOnRequestNthDisk;
  std::uint8_t FLastPercent = 0;
  bool FSpanned = false;
  std::string FArchiveName;
  std::uint16_t FCurrentDisk = 0;
  std::uint16_t FStreamMode = 0;
  std::vector<std::uint8_t> FOutBuffer;        // kArOutBufferSize bytes
  std::int64_t FOutTotal = 0;  // 64-bit: a corrupt stream may yield far more than its entry's size
  std::int32_t FOutCount = 0;
  std::int32_t FInRemaining = 0;
  TArCurrentPart* FArchivePart = nullptr;      // the archive's current part
  std::int32_t FLastDisk = kArLastDiskUnknown;            // number (from 0) of a spanned set's last disk
  TArArchiveStatus* FArchiveStatus = nullptr;  // made Invalid when a disk change leaves no disk open
  // Raw bytes of the entry's data already read from the archive (with its
  // local header), taken before the archive stream, which stands after them.
  // Outside a spanned set only.
  std::vector<std::uint8_t> FReadAhead;
  std::size_t FReadAheadPos = 0;

 private:
  void ChangeDisk();
  // Up to Count raw bytes from where the archive stands; 0 at its end.
  std::size_t ReadRaw(std::uint8_t* Buffer, std::size_t Count);
  std::uint32_t ReadChunk(std::uint8_t* Buffer, std::uint32_t Wanted);
};

// Extracts one entry of Archive to a file named after NewName below the
// archive's base directory. Over anything at the target (a file, a symbolic
// link), the entry is written to a temporary file beside it (named by the
// rule ArPartialFilesOf knows, created new) and renamed over the target only
// once its CRC-32 matched and its date was stamped; a file it replaces gives
// it its permission bits, and a symbolic link at the target is replaced,
// never written through. Where nothing is, the target itself is created
// exclusively under its own name and written there: a process killed in the
// middle can leave it partly written, a caller that must not keep such a file
// journals the target before it extracts it. Every failure is an exception,
// removes the temporary file or the new target, and leaves what was at the
// target as it was. A target whose name is a device (NUL, CON, ...) fails the entry
// ("the name is a device") before anything is written.
void ExtractZipItem(TArZipArchive& Archive, TArZipItem& Item, std::string NewName);

// Tests one entry of Archive: decodes it as extraction does, into nothing but
// its CRC-32 and a count of its bytes (limited to its declared size), and
// raises the errors extraction raises for its data (a failed CRC check, a
// block that cannot be inflated, a wrong password...). Writes nothing and
// needs no base directory. An abort invalidates the archive, as in extraction.
void TestZipItem(TArZipArchive& Archive, TArZipItem& Item);

// The temporary files that extractions of TargetPath (a Windows path) killed
// before their end may have left beside it, as Windows paths: each is named
// "." + the target's file name (without trailing dots and spaces, cut to its
// first kArPartialNameChars characters) + "." + six letters or digits +
// ".partial", in the target's folder, and matched without regard to letter
// case. Two targets whose names share their first kArPartialNameChars
// characters share their temporary files' names too. Meant for a run that
// holds the lock on the whole prefix, so that no extraction is writing them;
// none when the folder cannot be listed.
std::vector<std::string> ArPartialFilesOf(const std::string& TargetPath);
inline constexpr std::size_t kArPartialNameChars = 64;

}  // namespace ar
