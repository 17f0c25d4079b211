/*
 * Reads and writes the fixed-layout zip records: local file header, central directory header,
 * end-of-directory record and data descriptor, all little-endian. Reading goes through
 * TRecordReader, which pulls a buffer ahead of the record. Afterwards it either seeks the stream
 * back to the record's end or passes the extra bytes to the caller. Writing builds the whole
 * record in a TRecordWriter and puts it on the stream in one call. Each ReadFromStream reads every
 * field first and checks the signature last, throwing EArZipInvalid on a mismatch instead of
 * returning false.
 */
#include "engine/zip_records.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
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

  // Serves bytes from the buffer and refills it only when all of it is consumed; a refill that
  // reads nothing means the record ends early and raises EReadError.
  void Take(void* Out, std::size_t Count) {
    auto* To = static_cast<std::uint8_t*>(Out);
    while (Count > 0) {
      if (FPos == FCount) {
        FPos = 0;
        FCount = FStream.Read(FBuffer, sizeof FBuffer);
        if (FCount == 0) throw plat::EReadError();
      }
      std::size_t N = std::min(Count, FCount - FPos);
      std::memcpy(To, FBuffer + FPos, N);
      To += N;
      FPos += N;
      Count -= N;
    }
  }
  std::uint16_t U16() {
    std::uint8_t B[2];
    Take(B, 2);
    // Little-endian: bytes 0x34 0x12 give 0x1234.
    return static_cast<std::uint16_t>(B[0] | (B[1] << 8));
  }
  std::uint32_t U32() {
    std::uint8_t B[4];
    Take(B, 4);
    return static_cast<std::uint32_t>(B[0]) | (static_cast<std::uint32_t>(B[1]) << 8) |
           (static_cast<std::uint32_t>(B[2]) << 16) | (static_cast<std::uint32_t>(B[3]) << 24);
  }
  // A count of zero returns an empty string without touching the stream.
  std::string Bytes(std::size_t Count) {
    std::string S(Count, '\0');
    if (Count > 0) Take(S.data(), Count);
    return S;
  }
  // Every read moved the stream by what it returned, so stepping back over
  // the unconsumed bytes puts it right after the record.
  void Finish() {
    // Example: a local header with an 8-byte name and no extra field is 38 bytes; if the refill
    // read 4096, this seeks back 4058.
    if (FPos < FCount) FStream.Seek(-static_cast<std::int64_t>(FCount - FPos), plat::soCurrent);
  }
  // The stream is left past these bytes; the caller must use ReadAhead before reading the stream
  // further.
  void HandOn(std::vector<std::uint8_t>& ReadAhead) { ReadAhead.assign(FBuffer + FPos, FBuffer + FCount); }

 private:
  plat::TStream& FStream;
  std::uint8_t FBuffer[kArRecordBufferSize];
  std::size_t FPos = 0;
  std::size_t FCount = 0;
};

// Collects a record in memory so it reaches the stream as one WriteBuffer call.
class TRecordWriter {
 public:
  void U16(std::uint16_t V) {
    FData.push_back(static_cast<char>(V & 0xFF));
    FData.push_back(static_cast<char>(V >> 8));
  }
  void U32(std::uint32_t V) {
    for (int K = 0; K < 4; ++K) FData.push_back(static_cast<char>((V >> (8 * K)) & 0xFF));
  }
  // Writes at most Count bytes and never more than S holds.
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
  // The extra field is read only when its length is nonzero; otherwise it is cleared.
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
  // Text up to the first NUL, or all of it when there is none.
  return FFileName.substr(0, FFileName.find('\0'));
}

void TArZipFileHeader::SetFileName(const std::string& Value) {
  // Cuts at the first NUL and at 65535 bytes so the length field matches: "ab\0c" stores "ab" with
  // length 2.
  FFileName = Value.substr(0, std::min<std::size_t>(Value.find('\0'), 0xFFFF));
  FFileNameLength = static_cast<std::uint16_t>(FFileName.size());
}

void TArZipFileHeader::SetExtraField(const std::string& Value) {
  FExtraField = Value.substr(0, std::min<std::size_t>(Value.find('\0'), 0xFFFF));
  FExtraFieldLength = static_cast<std::uint16_t>(FExtraField.size());
  FHasExtraField = FExtraFieldLength != 0;
}

bool TArZipLocalFileHeader::ReadFromStream(plat::TStream& Stream) {
  TRecordReader R(Stream);
  ReadLocalHeader(R, *this);
  R.Finish();
  if (!HasValidSignature()) throw EArZipInvalid(TArInvalidReason::LocalHeaderSignature);
  return true;
}

// Leaves the stream where the last refill ended and returns the bytes read past the header in
// ReadAhead.
bool TArZipLocalFileHeader::ReadFromStream(plat::TStream& Stream, std::vector<std::uint8_t>& ReadAhead) {
  TRecordReader R(Stream);
  ReadLocalHeader(R, *this);
  R.HandOn(ReadAhead);
  if (!HasValidSignature()) throw EArZipInvalid(TArInvalidReason::LocalHeaderSignature);
  return true;
}

void TArZipLocalFileHeader::WriteToStream(plat::TStream& Stream) const {
  TRecordWriter W;
  // The expected signature is written, not the one last read into FSignature.
  W.U32(FExpectedSignature);
  WriteCommon(W, *this);
  W.Bytes(FFileName, FFileNameLength);
  if (FHasExtraField) W.Bytes(FExtraField, FExtraFieldLength);
  W.WriteTo(Stream);
}

bool TArZipDirectoryFileHeader::ReadFromStream(plat::TStream& Stream) {
  TRecordReader R(Stream);
  FSignature = R.U32();
  FVersionMadeBy = R.U16();
  ReadCommon(R, *this);
  // The comment length precedes the disk and attribute fields, while the comment itself comes
  // after the name and extra field.
  FFileCommentLength = R.U16();
  FDiskNumberStart = R.U16();
  FInternalAttributes = R.U16();
  FExternalAttributes = R.U32();
  FLocalHeaderOffset = R.U32();
  ReadNameAndExtra(R, *this);
  FHasFileComment = FFileCommentLength != 0;
  FFileComment = FHasFileComment ? R.Bytes(FFileCommentLength) : std::string();
  R.Finish();
  if (!HasValidSignature()) throw EArZipInvalid(TArInvalidReason::CentralHeaderSignature);
  return true;
}

void TArZipDirectoryFileHeader::WriteToStream(plat::TStream& Stream) const {
  TRecordWriter W;
  W.U32(FExpectedSignature);
  W.U16(FVersionMadeBy);
  WriteCommon(W, *this);
  W.U16(FFileCommentLength);
  W.U16(FDiskNumberStart);
  W.U16(FInternalAttributes);
  W.U32(FExternalAttributes);
  W.U32(FLocalHeaderOffset);
  W.Bytes(FFileName, FFileNameLength);
  if (FHasExtraField) W.Bytes(FExtraField, FExtraFieldLength);
  if (FHasFileComment) W.Bytes(FFileComment, FFileCommentLength);
  W.WriteTo(Stream);
}

bool TArZipDirectoryFileFooter::ReadFromStream(plat::TStream& Stream) {
  TRecordReader R(Stream);
  FSignature = R.U32();
  FDiskNumber = R.U16();
  FStartDiskNumber = R.U16();
  FEntriesOnDisk = R.U16();
  FTotalEntries = R.U16();
  FDirectorySize = R.U32();
  FDirectoryOffset = R.U32();
  FCommentLength = R.U16();
  // Read even when the length is zero, which yields an empty comment.
  FComment = R.Bytes(FCommentLength);
  R.Finish();
  if (!HasValidSignature()) throw EArZipInvalid(TArInvalidReason::EndRecordSignature);
  return true;
}

void TArZipDirectoryFileFooter::WriteToStream(plat::TStream& Stream) const {
  TRecordWriter W;
  W.U32(FExpectedSignature);
  W.U16(FDiskNumber);
  W.U16(FStartDiskNumber);
  W.U16(FEntriesOnDisk);
  W.U16(FTotalEntries);
  W.U32(FDirectorySize);
  W.U32(FDirectoryOffset);
  W.U16(FCommentLength);
  W.Bytes(FComment, FCommentLength);
  W.WriteTo(Stream);
}

// Twelve bytes with no signature: CRC-32, then compressed and uncompressed sizes.
void TArZipDataDescriptor::WriteToStream(plat::TStream& Stream) const {
  TRecordWriter W;
  W.U32(FCrc32);
  W.U32(FCompressedSize);
  W.U32(FUncompressedSize);
  W.WriteTo(Stream);
}

}  // namespace ar
