#include "zip_writer.h"

#include <zlib.h>

#include <limits>
#include <stdexcept>

namespace packer {

namespace {

constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kEndSignature = 0x06054B50;
// Made by MS-DOS (host 0) with version 2.0: the names are in the OEM character
// set, which is how the reader and other unzip tools take them.
constexpr std::uint16_t kVersionMadeBy = 20;
constexpr std::uint32_t kDosFolderAttribute = 0x10;
constexpr std::uint32_t kDosArchiveAttribute = 0x20;
constexpr std::uint64_t kLimit32 = std::numeric_limits<std::uint32_t>::max();

void Put16(std::vector<std::uint8_t>& Out, std::uint32_t Value) {
  Out.push_back(static_cast<std::uint8_t>(Value));
  Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

void Put32(std::vector<std::uint8_t>& Out, std::uint32_t Value) {
  Put16(Out, Value & 0xFFFF);
  Put16(Out, Value >> 16);
}

std::uint16_t VersionNeeded(const PackedEntry& E) { return E.Method == 8 ? 20 : 10; }

// Raw deflate (no zlib header or trailer) at the best compression.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& In) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib cannot start deflating");
  std::vector<std::uint8_t> Out(deflateBound(&z, static_cast<uLong>(In.size())));
  z.next_in = const_cast<Bytef*>(In.data());
  z.avail_in = static_cast<uInt>(In.size());
  z.next_out = Out.data();
  z.avail_out = static_cast<uInt>(Out.size());
  const int Result = deflate(&z, Z_FINISH);
  Out.resize(z.total_out);
  deflateEnd(&z);
  if (Result != Z_STREAM_END) throw std::runtime_error("zlib could not deflate an entry");
  return Out;
}

void SharedFields(std::vector<std::uint8_t>& Out, const PackedEntry& E) {
  Put16(Out, VersionNeeded(E));
  Put16(Out, 0);  // flags: no encryption, no data descriptor
  Put16(Out, E.Method);
  Put16(Out, E.DosTime);
  Put16(Out, E.DosDate);
  Put32(Out, E.Crc);
  Put32(Out, static_cast<std::uint32_t>(E.Data.size()));
  Put32(Out, E.Size);
  Put16(Out, static_cast<std::uint32_t>(E.Name.size()));
  Put16(Out, 0);  // extra field length
}

}  // namespace

PackedEntry PackFile(const std::string& Name, const std::vector<std::uint8_t>& Content, std::uint32_t DosDateTime) {
  if (Content.size() >= kLimit32)
    throw std::runtime_error(Name + " is 4 GB or larger, more than a ZIP entry without 64-bit extensions holds");
  PackedEntry E;
  E.Name = Name;
  E.DosDate = static_cast<std::uint16_t>(DosDateTime >> 16);
  E.DosTime = static_cast<std::uint16_t>(DosDateTime & 0xFFFF);
  E.Size = static_cast<std::uint32_t>(Content.size());
  E.Crc = static_cast<std::uint32_t>(crc32(crc32(0L, Z_NULL, 0), Content.data(), static_cast<uInt>(Content.size())));
  std::vector<std::uint8_t> Deflated = Deflate(Content);
  // Data that is packed already (compiled help files, for one) does not
  // shrink: it is stored as it is.
  if (Deflated.size() < Content.size()) {
    E.Method = 8;
    E.Data = std::move(Deflated);
  } else {
    E.Method = 0;
    E.Data = Content;
  }
  return E;
}

PackedEntry PackFolder(const std::string& Name, std::uint32_t DosDateTime) {
  PackedEntry E;
  E.Name = Name.empty() || Name.back() == '/' ? Name : Name + "/";
  E.DosDate = static_cast<std::uint16_t>(DosDateTime >> 16);
  E.DosTime = static_cast<std::uint16_t>(DosDateTime & 0xFFFF);
  E.Crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
  return E;
}

std::vector<std::uint8_t> ArchiveBytes(const std::vector<PackedEntry>& Entries, std::uint64_t Lead) {
  if (Entries.size() > 0xFFFF)
    throw std::runtime_error("the payload has " + std::to_string(Entries.size()) +
                             " entries, more than a ZIP archive without 64-bit extensions holds (65535)");
  std::vector<std::uint8_t> Out, Central;
  for (const PackedEntry& E : Entries) {
    if (E.Name.size() > 0xFFFF) throw std::runtime_error("an entry's name is longer than 65535 bytes");
    const std::uint64_t Offset = Lead + Out.size();
    if (Offset > kLimit32)
      throw std::runtime_error("the setup would pass 4 GB before " + E.Name +
                               ", more than a ZIP archive without 64-bit extensions addresses");
    Put32(Out, kLocalSignature);
    SharedFields(Out, E);
    Out.insert(Out.end(), E.Name.begin(), E.Name.end());
    Out.insert(Out.end(), E.Data.begin(), E.Data.end());

    Put32(Central, kCentralSignature);
    Put16(Central, kVersionMadeBy);
    SharedFields(Central, E);
    Put16(Central, 0);  // comment length
    Put16(Central, 0);  // disk number start
    Put16(Central, 0);  // internal attributes
    Put32(Central, E.Folder() ? kDosFolderAttribute : kDosArchiveAttribute);
    Put32(Central, static_cast<std::uint32_t>(Offset));
    Central.insert(Central.end(), E.Name.begin(), E.Name.end());
  }
  const std::uint64_t CentralOffset = Lead + Out.size();
  if (CentralOffset + Central.size() > kLimit32)
    throw std::runtime_error("the setup would pass 4 GB, more than a ZIP archive without 64-bit extensions addresses");
  Out.insert(Out.end(), Central.begin(), Central.end());
  Put32(Out, kEndSignature);
  Put16(Out, 0);  // this disk
  Put16(Out, 0);  // disk of the central directory
  Put16(Out, static_cast<std::uint32_t>(Entries.size()));
  Put16(Out, static_cast<std::uint32_t>(Entries.size()));
  Put32(Out, static_cast<std::uint32_t>(Central.size()));
  Put32(Out, static_cast<std::uint32_t>(CentralOffset));
  Put16(Out, 0);  // comment length
  return Out;
}

}  // namespace packer
