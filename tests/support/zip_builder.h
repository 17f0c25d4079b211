#pragma once
// Builds archives in memory from entries given as stored bytes: local
// records, the central directory and the end record, with every field under
// the test's control.
#include <cstdint>
#include <string>
#include <vector>

#include "support/bytes.h"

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
  Bytes Central;
  for (const ZipEntry& E : Entries) {
    const std::uint16_t Flags = static_cast<std::uint16_t>(E.Flags | (E.DataDescriptor ? 8 : 0));
    const std::uint32_t StoredSize = static_cast<std::uint32_t>(E.Data.size());
    const std::uint32_t Offset = static_cast<std::uint32_t>(Z.size());
    // The fields both records share, from the version needed to the extra
    // field's length; the local record leaves CRC and sizes to the descriptor.
    const auto Shared = [&](Bytes& B, bool Known, std::size_t Extra) {
      Put16(B, E.Version);
      Put16(B, Flags);
      Put16(B, E.Method);
      Put16(B, E.Time);
      Put16(B, E.Date);
      Put32(B, Known ? E.Crc : 0);
      Put32(B, Known ? StoredSize : 0);
      Put32(B, Known ? E.Size : 0);
      Put16(B, static_cast<std::uint32_t>(E.Name.size()));
      Put16(B, static_cast<std::uint32_t>(Extra));
    };
    Put32(Z, 0x04034B50);
    Shared(Z, !E.DataDescriptor, E.LocalExtra.size());
    Z.insert(Z.end(), E.Name.begin(), E.Name.end());
    Z.insert(Z.end(), E.LocalExtra.begin(), E.LocalExtra.end());
    Z.insert(Z.end(), E.Data.begin(), E.Data.end());
    if (E.DataDescriptor) {
      Put32(Z, 0x08074B50);
      Put32(Z, E.Crc);
      Put32(Z, StoredSize);
      Put32(Z, E.Size);
    }
    Put32(Central, 0x02014B50);
    Put16(Central, 20);  // made by
    Shared(Central, true, 0);
    Put16(Central, 0);   // comment length
    Put16(Central, 0);   // disk
    Put16(Central, 0);   // internal attributes
    Put32(Central, E.Attributes);
    Put32(Central, Offset);
    Central.insert(Central.end(), E.Name.begin(), E.Name.end());
  }
  const std::uint32_t CentralOffset = static_cast<std::uint32_t>(Z.size());
  Z.insert(Z.end(), Central.begin(), Central.end());
  Put32(Z, 0x06054B50);
  Put16(Z, 0);
  Put16(Z, 0);
  Put16(Z, static_cast<std::uint32_t>(Entries.size()));
  Put16(Z, static_cast<std::uint32_t>(Entries.size()));
  Put32(Z, static_cast<std::uint32_t>(Central.size()));
  Put32(Z, CentralOffset);
  Put16(Z, static_cast<std::uint32_t>(Comment.size()));
  Z.insert(Z.end(), Comment.begin(), Comment.end());
  return Z;
}

}  // namespace testsupport
