/*
 * PackFile and PackFolder turn a file's bytes or a folder name into in-memory entries, and
 * ArchiveBytes writes them in order as local headers with their data, then the central directory
 * and end record. Offsets count the Lead bytes that come before the archive in the file. Every
 * step checks the 32-bit limits of ZIP without 64-bit extensions and throws std::runtime_error
 * when they are passed.
 */
#include "zip_writer.h"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/zip-writer/zip_compress.h"

namespace packer {

namespace {

// 0xFFFFFFFF, the largest size or offset a 32-bit record field holds.
constexpr std::uint64_t kLimit32 = std::numeric_limits<std::uint32_t>::max();

ziprec::TEntryFields Fields(const PackedEntry& E) {
  // The compressed size is Data.size(); for entries from PackFile or PackFolder it never exceeds
  // Size, so the cast keeps its value.
  return ziprec::EntryFields(E.Method, E.DosTime, E.DosDate, E.Crc, static_cast<std::uint32_t>(E.Data.size()), E.Size);
}

}  // namespace

PackedEntry PackFile(const std::string& Name, const std::vector<std::uint8_t>& Content, std::uint32_t DosDateTime) {
  if (Content.size() >= kLimit32)
    throw std::runtime_error(Name + " is 4 GB or larger, more than a ZIP entry without 64-bit extensions holds");
  PackedEntry E;
  E.Name = Name;
  // The date sits in the high 16 bits and the time in the low: 0x5A214C00 gives date 0x5A21 and
  // time 0x4C00.
  E.DosDate = static_cast<std::uint16_t>(DosDateTime >> 16);
  E.DosTime = static_cast<std::uint16_t>(DosDateTime & 0xFFFF);
  E.Size = static_cast<std::uint32_t>(Content.size());
  E.Crc = ziprec::Crc32(Content);
  // Raw deflate at the best compression.
  std::vector<std::uint8_t> Deflated = ziprec::DeflateRaw(Content, 9, 9);
  // Data that is packed already (compiled help files, for one) does not
  // shrink: it is stored as it is.
  if (Deflated.size() < Content.size()) {
    E.Method = ziprec::kMethodDeflated;
    E.Data = std::move(Deflated);
  } else {
    // A tie keeps the entry stored, so a reader has nothing to inflate for no gain.
    E.Method = ziprec::kMethodStored;
    E.Data = Content;
  }
  return E;
}

PackedEntry PackFolder(const std::string& Name, std::uint32_t DosDateTime) {
  PackedEntry E;
  // "a" becomes "a/" and "a/" stays as it is; an empty name stays empty, so Folder() is false for
  // it.
  E.Name = Name.empty() || Name.back() == '/' ? Name : Name + "/";
  E.DosDate = static_cast<std::uint16_t>(DosDateTime >> 16);
  E.DosTime = static_cast<std::uint16_t>(DosDateTime & 0xFFFF);
  E.Crc = 0;  // of no data
  return E;
}

std::vector<std::uint8_t> ArchiveBytes(const std::vector<PackedEntry>& Entries, std::uint64_t Lead) {
  if (Entries.size() > 0xFFFF)
    throw std::runtime_error("the payload has " + std::to_string(Entries.size()) +
                             " entries, more than a ZIP archive without 64-bit extensions holds (65535)");
  std::vector<std::uint8_t> Out;
  ziprec::TCentralDirectory Central;
  for (const PackedEntry& E : Entries) {
    if (E.Name.size() > 0xFFFF) throw std::runtime_error("an entry's name is longer than 65535 bytes");
    // The offset of this entry's local header from the start of the whole file.
    const std::uint64_t Offset = Lead + Out.size();
    if (Offset > kLimit32)
      throw std::runtime_error("the setup would pass 4 GB before " + E.Name +
                               ", more than a ZIP archive without 64-bit extensions addresses");
    ziprec::PutLocalHeader(Out, Fields(E), E.Name);
    Out.insert(Out.end(), E.Data.begin(), E.Data.end());
    ziprec::TCentralFields Where;
    // Folders get the DOS folder attribute and files the archive attribute.
    Where.FExternalAttributes = E.Folder() ? ziprec::kDosFolderAttribute : ziprec::kDosArchiveAttribute;
    Where.FLocalOffset = static_cast<std::uint32_t>(Offset);
    Central.Add(Fields(E), Where, E.Name);
  }
  const std::uint64_t CentralOffset = Lead + Out.size();
  // The central directory's end must stay addressable in 32 bits as well.
  if (CentralOffset + Central.Size() > kLimit32)
    throw std::runtime_error("the setup would pass 4 GB, more than a ZIP archive without 64-bit extensions addresses");
  Central.Finish(Out, static_cast<std::uint32_t>(CentralOffset));
  return Out;
}

}  // namespace packer
