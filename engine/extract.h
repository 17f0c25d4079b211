#pragma once
// Extraction of one archive entry to a file (ExtractZipItem), its test
// (TestZipItem), and the decompression context of one entry
// (TArUnzipHelper): input buffer, pending output block, running CRC-32,
// method dispatch, stored copy, disk changes of a spanned set and progress.
// The decoders are operations of the context.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/archive.h"
#include "engine/constants.h"
#include "engine/disk_change.h"
#include "platform/streams.h"

namespace ar {

class TArZDecoder;
class TArZipArchive;
class TArZipItem;

// A Shannon-Fano tree of the implode method: entries sorted by bit length.
struct TArShannonFanoEntry {
  std::uint16_t Code = 0;
  std::uint8_t Value = 0;
  std::uint8_t BitLength = 0;
};
struct TArShannonFanoTree {
  std::uint16_t Count = 0;
  TArShannonFanoEntry Entries[256];
  // For trees whose codes are at most kArShannonFanoTableBits long: indexed
  // by the next MaxLength bits, the value (low byte) and bit length (high
  // byte) of the first entry whose code they begin with, else value 0 with
  // MaxLength bits, as the walk through the entries decides. Empty otherwise.
  std::uint8_t MaxLength = 0;
  std::vector<std::uint16_t> Lookup;
};
inline constexpr unsigned kArShannonFanoTableBits = 13;

class TArUnzipHelper : public TObject {
 public:
  // The compressed size starts as the archive stream's size; callers set it.
  // OutFile nullptr: the output is only counted and checked (a test).
  TArUnzipHelper(plat::TStream** ArchiveStream, TArZDecoder* Decoder, plat::TStream* OutFile);
  TArUnzipHelper(plat::TStream** ArchiveStream, TArZDecoder* Decoder, plat::TStream* OutFile,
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
  void FillInput();                                  // refill FInBuffer
  // Appends one output byte (kept in the legacy decoders' history too).
  void PutByte(std::uint8_t B) {
    FHistory[static_cast<std::uint32_t>(FOutTotal + FOutCount) & (kArLegacyHistorySize - 1)] = B;
    FOutBuffer[static_cast<std::size_t>(FOutCount)] = B;
    ++FOutCount;
    // At the declared size, and at every byte past it (which fails the entry).
    if (FOutCount == static_cast<std::int32_t>(kArOutBufferSize) || FOutTotal + FOutCount >= DeclaredSize()) {
      FlushOutput();
    }
  }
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
  // Takes the next input byte into FCurByte (FInBuffer is read from index 1:
  // byte FInPos lives at FInBuffer[FInPos - 1]).
  void NextInputByte() {
    if (FInPos > FInCount) {
      FillInput();
    } else {
      FCurByte = FInBuffer[FInPos - 1];
      ++FInPos;
    }
  }
  void CopyStored();

  // Legacy methods (shrink, reduce, implode).
  void Unshrink();
  void Expand(std::uint8_t Factor);
  void Explode();
  std::uint16_t ReadBits(std::uint8_t Count);
  std::uint8_t FollowerIndexBits(std::uint8_t Count);
  void BuildShannonFanoTree(TArShannonFanoTree& Tree, std::uint16_t Count);
  std::uint8_t DecodeShannonFano(TArShannonFanoTree& Tree);
  // Appends the Count output bytes from Offset on again, one after the
  // other (a match may overlap what it produces); they lie at most
  // kArLegacyHistorySize bytes back.
  void CopyFromOutput(std::int32_t Offset, std::int32_t Count);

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
  std::unique_ptr<std::uint8_t[]> FHistory;    // the last kArLegacyHistorySize output bytes, by offset
  std::int64_t FOutTotal = 0;  // 64-bit: a corrupt stream may yield far more than its entry's size
  std::int32_t FOutCount = 0;
  std::uint8_t FInBuffer[kArInBufferSize] = {};
  std::int32_t FInPos = 0;
  std::int32_t FInCount = 0;
  std::int32_t FInRemaining = 0;
  bool FInputExhausted = false;
  std::uint8_t FCurByte = 0;
  std::uint8_t FBitsLeft = 0;                  // legacy bit reader
  plat::TStream** FArchiveStream = nullptr;    // the archive's stream field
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
// archive's base directory. The entry is written to a temporary file beside
// its target (named by the rule ArPartialFilesOf knows, created new) and
// renamed over the target only once its CRC-32 matched and its date was
// stamped; a file it replaces gives it its permission bits, and a symbolic
// link at the target is replaced, never written through. Every failure is an
// exception, removes the temporary file and leaves what was at the target as
// it was. A target whose name is a device (NUL, CON, ...) fails the entry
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
