#pragma once
// The fixed records of the ZIP format as the engine reads and writes them:
// local file header, central directory file header, end of central directory
// record and data descriptor. Each record reads itself at the stream's
// position, leaves the stream right after its last byte and checks its
// signature only after all of its bytes were read.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/utils.h"
#include "platform/streams.h"

namespace ar {

class TArZipFileHeader : public TObject {
 public:
  bool HasValidSignature() const { return FSignature == FExpectedSignature; }
  // The stored name as text: up to its first zero byte.
  std::string FileNameText() const;
  // Replace the name or extra field from text (up to its first zero byte).
  void SetFileName(const std::string& Value);
  void SetExtraField(const std::string& Value);

  std::uint32_t FExpectedSignature = 0;
  std::uint32_t FSignature = 0;
  std::uint16_t FVersionNeeded = 0;
  std::uint16_t FGeneralFlags = 0;
  std::uint16_t FCompressionMethod = 0;
  std::uint16_t FLastModTime = 0;
  std::uint16_t FLastModDate = 0;
  std::uint32_t FCrc32 = 0;
  std::uint32_t FCompressedSize = 0;
  std::uint32_t FUncompressedSize = 0;
  std::uint16_t FFileNameLength = 0;
  std::uint16_t FExtraFieldLength = 0;
  std::string FFileName;     // exactly FFileNameLength bytes
  bool FHasExtraField = false;
  std::string FExtraField;   // exactly FExtraFieldLength bytes when present

 protected:
  explicit TArZipFileHeader(std::uint32_t Expected) : FExpectedSignature(Expected) {}
};

class TArZipLocalFileHeader : public TArZipFileHeader {
 public:
  TArZipLocalFileHeader() : TArZipFileHeader(kArSigLocalHeader) {}
  bool ReadFromStream(plat::TStream& Stream);
  // The same, leaving the stream after everything it read: the bytes read
  // past the header (the start of the entry's data) go to ReadAhead.
  bool ReadFromStream(plat::TStream& Stream, std::vector<std::uint8_t>& ReadAhead);
  void WriteToStream(plat::TStream& Stream) const;
};

class TArZipDirectoryFileHeader : public TArZipFileHeader {
 public:
  TArZipDirectoryFileHeader() : TArZipFileHeader(kArSigCentralHeader) {}
  bool ReadFromStream(plat::TStream& Stream);
  void WriteToStream(plat::TStream& Stream) const;

  std::uint16_t FVersionMadeBy = 0;
  std::uint16_t FFileCommentLength = 0;
  std::uint16_t FDiskNumberStart = 0;
  std::uint16_t FInternalAttributes = 0;
  std::uint32_t FExternalAttributes = 0;
  std::uint32_t FLocalHeaderOffset = 0;
  bool FHasFileComment = false;
  std::string FFileComment;
};

class TArZipDirectoryFileFooter : public TObject {
 public:
  bool ReadFromStream(plat::TStream& Stream);
  void WriteToStream(plat::TStream& Stream) const;
  bool HasValidSignature() const { return FSignature == FExpectedSignature; }

  std::uint32_t FExpectedSignature = kArSigEndRecord;
  std::uint32_t FSignature = 0;
  std::uint16_t FDiskNumber = 0;
  std::uint16_t FStartDiskNumber = 0;
  std::uint16_t FEntriesOnDisk = 0;
  std::uint16_t FTotalEntries = 0;
  std::uint32_t FDirectorySize = 0;
  std::uint32_t FDirectoryOffset = 0;
  std::uint16_t FCommentLength = 0;
  std::string FComment;
};

class TArZipDataDescriptor : public TObject {
 public:
  void WriteToStream(plat::TStream& Stream) const;
  std::uint32_t FCrc32 = 0;
  std::uint32_t FCompressedSize = 0;
  std::uint32_t FUncompressedSize = 0;
};

}  // namespace ar
