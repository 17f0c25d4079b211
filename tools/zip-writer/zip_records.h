#pragma once
// The records of a ZIP archive, written field by field at the end of a byte
// buffer: the local header, the data descriptor, the central directory header
// and the end record. Every field is the caller's, right or wrong: the packer
// and the benchmarks write what a sound archive holds, the tests also write
// what a damaged or hostile one holds (any method, flags, extra fields,
// descriptors, sizes or CRCs). Nothing here compresses (zip_compress.h does)
// or checks that an archive fits the 32-bit records.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ziprec {

using TBytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;

constexpr std::uint16_t kMethodStored = 0;
constexpr std::uint16_t kMethodDeflated = 8;
// Flag bit 3: CRC and sizes follow the data in a descriptor.
constexpr std::uint16_t kFlagDataDescriptor = 8;
// Made by MS-DOS (host 0) with version 2.0: the names are in the OEM
// character set, which is how the engine and other unzip tools take them.
constexpr std::uint16_t kMadeByDos20 = 20;
constexpr std::uint32_t kDosFolderAttribute = 0x10;
constexpr std::uint32_t kDosArchiveAttribute = 0x20;

inline void Put16(TBytes& Out, std::uint32_t Value) {
  Out.push_back(static_cast<std::uint8_t>(Value));
  Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

inline void Put32(TBytes& Out, std::uint32_t Value) {
  Put16(Out, Value & 0xFFFF);
  Put16(Out, Value >> 16);
}

// The version needed to extract an entry of Method: 2.0 for deflate, 1.0 for
// stored data.
inline std::uint16_t VersionNeeded(std::uint16_t Method) { return Method == kMethodDeflated ? 20 : 10; }

// The fields the local and the central header share, from the version needed
// to extract to the uncompressed size.
struct TEntryFields {
  std::uint16_t FVersionNeeded = 20;
  std::uint16_t FFlags = 0;
  std::uint16_t FMethod = kMethodStored;
  std::uint16_t FDosTime = 0;
  std::uint16_t FDosDate = 0;
  std::uint32_t FCrc = 0;         // of the uncompressed data
  std::uint32_t FPackedSize = 0;  // as stored
  std::uint32_t FSize = 0;        // uncompressed
};

// The fields of an entry of Method with the version needed for it and no
// flags; a test changes what it wants wrong afterwards.
inline TEntryFields EntryFields(std::uint16_t Method, std::uint16_t DosTime, std::uint16_t DosDate, std::uint32_t Crc,
                                std::uint32_t PackedSize, std::uint32_t Size) {
  return TEntryFields{VersionNeeded(Method), 0, Method, DosTime, DosDate, Crc, PackedSize, Size};
}

// What only the central header says of an entry.
struct TCentralFields {
  std::uint16_t FMadeBy = kMadeByDos20;
  std::uint16_t FDiskStart = 0;
  std::uint16_t FInternalAttributes = 0;
  std::uint32_t FExternalAttributes = 0;
  std::uint32_t FLocalOffset = 0;  // of the local header, on its disk
};

namespace detail {

inline void PutShared(TBytes& Out, const TEntryFields& Fields, std::size_t NameSize, std::size_t ExtraSize) {
  Put16(Out, Fields.FVersionNeeded);
  Put16(Out, Fields.FFlags);
  Put16(Out, Fields.FMethod);
  Put16(Out, Fields.FDosTime);
  Put16(Out, Fields.FDosDate);
  Put32(Out, Fields.FCrc);
  Put32(Out, Fields.FPackedSize);
  Put32(Out, Fields.FSize);
  Put16(Out, static_cast<std::uint32_t>(NameSize));
  Put16(Out, static_cast<std::uint32_t>(ExtraSize));
}

}  // namespace detail

// A local header with its name and extra field; the entry's data follows it.
// An entry with a descriptor usually has zeros for CRC and sizes here.
inline void PutLocalHeader(TBytes& Out, const TEntryFields& Fields, const std::string& Name, const TBytes& Extra = {}) {
  Put32(Out, kLocalSignature);
  detail::PutShared(Out, Fields, Name.size(), Extra.size());
  Out.insert(Out.end(), Name.begin(), Name.end());
  Out.insert(Out.end(), Extra.begin(), Extra.end());
}

// A data descriptor with its signature: CRC, stored and uncompressed size.
inline void PutDataDescriptor(TBytes& Out, const TEntryFields& Fields) {
  Put32(Out, kDescriptorSignature);
  Put32(Out, Fields.FCrc);
  Put32(Out, Fields.FPackedSize);
  Put32(Out, Fields.FSize);
}

// A central directory header with its name, extra field and comment.
inline void PutCentralHeader(TBytes& Out, const TEntryFields& Fields, const TCentralFields& Central,
                             const std::string& Name, const TBytes& Extra = {}, const std::string& Comment = {}) {
  Put32(Out, kCentralSignature);
  Put16(Out, Central.FMadeBy);
  detail::PutShared(Out, Fields, Name.size(), Extra.size());
  Put16(Out, static_cast<std::uint32_t>(Comment.size()));
  Put16(Out, Central.FDiskStart);
  Put16(Out, Central.FInternalAttributes);
  Put32(Out, Central.FExternalAttributes);
  Put32(Out, Central.FLocalOffset);
  Out.insert(Out.end(), Name.begin(), Name.end());
  Out.insert(Out.end(), Extra.begin(), Extra.end());
  Out.insert(Out.end(), Comment.begin(), Comment.end());
}

// The end of central directory record and the archive's comment.
struct TEndFields {
  std::uint16_t FDisk = 0;
  std::uint16_t FDirectoryDisk = 0;
  std::uint32_t FEntriesHere = 0;
  std::uint32_t FEntriesTotal = 0;
  std::uint32_t FDirectorySize = 0;
  std::uint32_t FDirectoryOffset = 0;
};

inline void PutEndRecord(TBytes& Out, const TEndFields& End, const std::string& Comment = {}) {
  Put32(Out, kEndSignature);
  Put16(Out, End.FDisk);
  Put16(Out, End.FDirectoryDisk);
  Put16(Out, End.FEntriesHere);
  Put16(Out, End.FEntriesTotal);
  Put32(Out, End.FDirectorySize);
  Put32(Out, End.FDirectoryOffset);
  Put16(Out, static_cast<std::uint32_t>(Comment.size()));
  Out.insert(Out.end(), Comment.begin(), Comment.end());
}

// The central directory of a single-disk archive, gathered while its entries
// are written, and the end record that closes it.
class TCentralDirectory {
 public:
  void Add(const TEntryFields& Fields, const TCentralFields& Central, const std::string& Name) {
    PutCentralHeader(FBytes, Fields, Central, Name);
    ++FCount;
  }
  std::size_t Count() const { return FCount; }
  std::size_t Size() const { return FBytes.size(); }
  // Appends the directory, placed at Offset in the archive, and the end record
  // with Comment.
  void Finish(TBytes& Out, std::uint32_t Offset, const std::string& Comment = {}) const {
    Out.insert(Out.end(), FBytes.begin(), FBytes.end());
    TEndFields End;
    End.FEntriesHere = End.FEntriesTotal = static_cast<std::uint32_t>(FCount);
    End.FDirectorySize = static_cast<std::uint32_t>(FBytes.size());
    End.FDirectoryOffset = Offset;
    PutEndRecord(Out, End, Comment);
  }

 private:
  TBytes FBytes;
  std::size_t FCount = 0;
};

}  // namespace ziprec
