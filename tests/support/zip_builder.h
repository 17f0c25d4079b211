#pragma once
// Builds archives in memory from entries given as stored bytes, with every
// field under the test's control, through the shared ZIP record writer.
#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"
#include "tools/zip-writer/zip_records.h"

namespace testsupport {

struct ZipEntry {
  std::string Name;
  Bytes Data;                    // as stored: compressed, and encrypted when flag bit 0 says so
  std::uint16_t Method = 0;
  std::uint32_t Crc = 0;         // of the uncompressed data
  std::uint32_t Size = 0;        // uncompressed
  std::uint16_t Flags = 0;
  std::uint16_t Version = 20;    // needed to extract
  std::uint16_t Time = 0x6000;   // 12:00:00
  std::uint16_t Date = 0x5A21;   // 2025-01-01
  std::uint32_t Attributes = 0;  // external attributes of the central record
  bool DataDescriptor = false;   // flag bit 3: CRC and sizes follow the data, zero in the local record
  Bytes LocalExtra = {};         // extra field of the local record only
};

inline ZipEntry Stored(const std::string& Name, const Bytes& Data) {
  ZipEntry E;
  E.Name = Name;
  E.Data = Data;
  E.Crc = Crc32(Data);
  E.Size = static_cast<std::uint32_t>(Data.size());
  return E;
}

inline ZipEntry Deflated(const std::string& Name, const Bytes& Deflate, const Bytes& Plain) {
  ZipEntry E = Stored(Name, Plain);
  E.Data = Deflate;
  E.Method = 8;
  return E;
}

// An archive of Entries after Prefix (offsets count from the start of
// Prefix), ending with an end record followed by Comment.
inline Bytes BuildZip(const std::vector<ZipEntry>& Entries, const Bytes& Prefix = {},
                      const std::string& Comment = "") {
  Bytes Z = Prefix;
  ziprec::TCentralDirectory Central;
  for (const ZipEntry& E : Entries) {
    ziprec::TEntryFields Fields =
        ziprec::EntryFields(E.Method, E.Time, E.Date, E.Crc, static_cast<std::uint32_t>(E.Data.size()), E.Size);
    Fields.FVersionNeeded = E.Version;
    Fields.FFlags = static_cast<std::uint16_t>(E.Flags | (E.DataDescriptor ? ziprec::kFlagDataDescriptor : 0));
    ziprec::TCentralFields Where;
    Where.FExternalAttributes = E.Attributes;
    Where.FLocalOffset = static_cast<std::uint32_t>(Z.size());
    // With a descriptor the local record leaves CRC and sizes to it.
    ziprec::TEntryFields Local = Fields;
    if (E.DataDescriptor) Local.FCrc = Local.FPackedSize = Local.FSize = 0;
    ziprec::PutLocalHeader(Z, Local, E.Name, E.LocalExtra);
    Z.insert(Z.end(), E.Data.begin(), E.Data.end());
    if (E.DataDescriptor) ziprec::PutDataDescriptor(Z, Fields);
    Central.Add(Fields, Where, E.Name);
  }
  Central.Finish(Z, static_cast<std::uint32_t>(Z.size()), Comment);
  return Z;
}

}  // namespace testsupport
