#include "engine/zip_records.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/errors.h"
#include "platform/exceptions.h"

namespace ar {

namespace {

// Read-ahead over a stream: fields are taken from a 4096-byte buffer, and at
// the end the stream is put back right after the last byte consumed, or the
// bytes read past it are handed on.
class TRecordReader {
 public:
  explicit TRecordReader(plat::TStream& Stream) : FStream(Stream) {}

  void Take(void* Out, std::size_t Count) {
    auto* out = static_cast<std::uint8_t*>(Out);
    while (Count > 0) {
      if (FPos == FCount) {
        FPos = 0;
        FCount = FStream.Read(FBuffer, sizeof FBuffer);
        if (FCount == 0) throw plat::EReadError();
      }
      std::size_t n = std::min(Count, FCount - FPos);
      std::memcpy(out, FBuffer + FPos, n);
      out += n;
      FPos += n;
      Count -= n;
    }
  }
  std::uint16_t U16() {
    std::uint8_t b[2];
    Take(b, 2);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  }
  std::uint32_t U32() {
    std::uint8_t b[4];
    Take(b, 4);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
  }
  std::string Bytes(std::size_t Count) {
    std::string s(Count, '\0');
    if (Count > 0) Take(s.data(), Count);
    return s;
  }
  // Every read moved the stream by what it returned, so stepping back over
  // the unconsumed bytes puts it right after the record.
  void Finish() {
    if (FPos < FCount) FStream.Seek(-static_cast<std::int64_t>(FCount - FPos), plat::soCurrent);
  }
  void HandOn(std::vector<std::uint8_t>& ReadAhead) { ReadAhead.assign(FBuffer + FPos, FBuffer + FCount); }

 private:
  plat::TStream& FStream;
  std::uint8_t FBuffer[kArRecordBufferSize];
  std::size_t FPos = 0;
  std::size_t FCount = 0;
};

class TRecordWriter {
 public:
  void U16(std::uint16_t V) {
    FData.push_back(static_cast<char>(V & 0xFF));
    FData.push_back(static_cast<char>(V >> 8));
  }
  void U32(std::uint32_t V) {
    for (int k = 0; k < 4; ++k) FData.push_back(static_cast<char>((V >> (8 * k)) & 0xFF));
  }
  void Bytes(const std::string& S, std::size_t Count) { FData.append(S, 0, std::min(Count, S.size())); }
  void WriteTo(plat::TStream& Stream) { Stream.WriteBuffer(FData.data(), FData.size()); }

 private:
  std::string FData;
};

// Common fields of both headers, as they follow each other from "version
// needed" to "extra field length".
void ReadCommon(TRecordReader& R, TArZipFileHeader& H) {
  H.FVersionNeeded = R.U16();
  H.FGeneralFlags = R.U16();
  H.FCompressionMethod = R.U16();
  H.FLastModTime = R.U16();
  H.FLastModDate = R.U16();
  H.FCrc32 = R.U32();
  H.FCompressedSize = R.U32();
  H.FUncompressedSize = R.U32();
  H.FFileNameLength = R.U16();
  H.FExtraFieldLength = R.U16();
}

void WriteCommon(TRecordWriter& W, const TArZipFileHeader& H) {
  W.U16(H.FVersionNeeded);
  W.U16(H.FGeneralFlags);
  W.U16(H.FCompressionMethod);
  W.U16(H.FLastModTime);
  W.U16(H.FLastModDate);
  W.U32(H.FCrc32);
  W.U32(H.FCompressedSize);
  W.U32(H.FUncompressedSize);
  W.U16(H.FFileNameLength);
  W.U16(H.FExtraFieldLength);
}

void ReadNameAndExtra(TRecordReader& R, TArZipFileHeader& H) {
  H.FFileName = R.Bytes(H.FFileNameLength);
  H.FHasExtraField = H.FExtraFieldLength != 0;
  H.FExtraField = H.FHasExtraField ? R.Bytes(H.FExtraFieldLength) : std::string();
}

void ReadLocalHeader(TRecordReader& R, TArZipFileHeader& H) {
  H.FSignature = R.U32();
  ReadCommon(R, H);
  ReadNameAndExtra(R, H);
}

}  // namespace

std::string TArZipFileHeader::FileNameText() const {
  return FFileName.substr(0, FFileName.find('\0'));
}

void TArZipFileHeader::SetFileName(const std::string& Value) {
  FFileName = Value.substr(0, std::min<std::size_t>(Value.find('\0'), 0xFFFF));
  FFileNameLength = static_cast<std::uint16_t>(FFileName.size());
}

void TArZipFileHeader::SetExtraField(const std::string& Value) {
  FExtraField = Value.substr(0, std::min<std::size_t>(Value.find('\0'), 0xFFFF));
  FExtraFieldLength = static_cast<std::uint16_t>(FExtraField.size());
  FHasExtraField = FExtraFieldLength != 0;
}

bool TArZipLocalFileHeader::ReadFromStream(plat::TStream& Stream) {
  TRecordReader r(Stream);
  ReadLocalHeader(r, *this);
  r.Finish();
  if (!HasValidSignature()) throw EArZipInvalid(TArInvalidReason::LocalHeaderSignature);
  return true;
}

bool TArZipLocalFileHeader::ReadFromStream(plat::TStream& Stream, std::vector<std::uint8_t>& ReadAhead) {
  TRecordReader r(Stream);
  ReadLocalHeader(r, *this);
  r.HandOn(ReadAhead);
  if (!HasValidSignature()) throw EArZipInvalid(TArInvalidReason::LocalHeaderSignature);
  return true;
}

void TArZipLocalFileHeader::WriteToStream(plat::TStream& Stream) const {
  TRecordWriter w;
  w.U32(FExpectedSignature);
  WriteCommon(w, *this);
  w.Bytes(FFileName, FFileNameLength);
  if (FHasExtraField) w.Bytes(FExtraField, FExtraFieldLength);
  w.WriteTo(Stream);
}

bool TArZipDirectoryFileHeader::ReadFromStream(plat::TStream& Stream) {
  TRecordReader r(Stream);
  FSignature = r.U32();
  FVersionMadeBy = r.U16();
  ReadCommon(r, *this);
  FFileCommentLength = r.U16();
  FDiskNumberStart = r.U16();
  FInternalAttributes = r.U16();
  FExternalAttributes = r.U32();
  FLocalHeaderOffset = r.U32();
  ReadNameAndExtra(r, *this);
  FHasFileComment = FFileCommentLength != 0;
  FFileComment = FHasFileComment ? r.Bytes(FFileCommentLength) : std::string();
  r.Finish();
  if (!HasValidSignature()) throw EArZipInvalid(TArInvalidReason::CentralHeaderSignature);
  return true;
}

void TArZipDirectoryFileHeader::WriteToStream(plat::TStream& Stream) const {
  TRecordWriter w;
  w.U32(FExpectedSignature);
  w.U16(FVersionMadeBy);
  WriteCommon(w, *this);
  w.U16(FFileCommentLength);
  w.U16(FDiskNumberStart);
  w.U16(FInternalAttributes);
  w.U32(FExternalAttributes);
  w.U32(FLocalHeaderOffset);
  w.Bytes(FFileName, FFileNameLength);
  if (FHasExtraField) w.Bytes(FExtraField, FExtraFieldLength);
  if (FHasFileComment) w.Bytes(FFileComment, FFileCommentLength);
  w.WriteTo(Stream);
}

bool TArZipDirectoryFileFooter::ReadFromStream(plat::TStream& Stream) {
  TRecordReader r(Stream);
  FSignature = r.U32();
  FDiskNumber = r.U16();
  FStartDiskNumber = r.U16();
  FEntriesOnDisk = r.U16();
  FTotalEntries = r.U16();
  FDirectorySize = r.U32();
  FDirectoryOffset = r.U32();
  FCommentLength = r.U16();
  FComment = r.Bytes(FCommentLength);
  r.Finish();
  if (!HasValidSignature()) throw EArZipInvalid(TArInvalidReason::EndRecordSignature);
  return true;
}

void TArZipDirectoryFileFooter::WriteToStream(plat::TStream& Stream) const {
  TRecordWriter w;
  w.U32(FExpectedSignature);
  w.U16(FDiskNumber);
  w.U16(FStartDiskNumber);
  w.U16(FEntriesOnDisk);
  w.U16(FTotalEntries);
  w.U32(FDirectorySize);
  w.U32(FDirectoryOffset);
  w.U16(FCommentLength);
  w.Bytes(FComment, FCommentLength);
  w.WriteTo(Stream);
}

void TArZipDataDescriptor::WriteToStream(plat::TStream& Stream) const {
  TRecordWriter w;
  w.U32(FCrc32);
  w.U32(FCompressedSize);
  w.U32(FUncompressedSize);
  w.WriteTo(Stream);
}

}  // namespace ar
