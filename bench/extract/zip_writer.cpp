/*
 * Writes a flat ZIP archive in one forward pass. Add writes each entry's local header and data at
 * once and remembers where they landed, and Finish writes the central directory from those
 * remembered entries and closes the file. FOffset counts every byte written, so it is both the
 * next entry's header offset and the directory offset. Both record kinds get their fields from the
 * same helper, so local and central headers agree.
 */
#include "zip_writer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/zip-writer/zip_compress.h"

namespace bench {

namespace {

// Every entry carries the same time stamp: 1 January 2024, 12:00.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
// DOS time keeps the hour in the top five bits, so minutes and seconds are zero.
constexpr std::uint16_t kDosTime = 12 << 11;

// The same fields feed the local header in Add and the central record in Finish.
ziprec::TEntryFields Fields(TZipWriter::TMethod M, const TZipWriter::TEntry& E) {
  return ziprec::EntryFields(static_cast<std::uint16_t>(M), kDosTime, kDosDate, E.FCrc, E.FPackedSize, E.FSize);
}

}  // namespace

TZipWriter::TZipWriter(const std::string& Path, TMethod M, int Level) : FPath(Path), FMethod(M), FLevel(Level) {
  FFile = std::fopen(Path.c_str(), "wb");
  if (FFile == nullptr) throw std::runtime_error("cannot create " + Path + ": " + std::strerror(errno));
}

// Without Finish the file is closed with no central directory.
TZipWriter::~TZipWriter() {
  if (FFile != nullptr) std::fclose(FFile);
}

void TZipWriter::Write(const std::uint8_t* Bytes, std::size_t Size) {
  // A zero-length write skips fwrite; FOffset still advances only by what was asked.
  if (Size != 0 && std::fwrite(Bytes, 1, Size, FFile) != Size)
    throw std::runtime_error("cannot write " + FPath + ": " + std::strerror(errno));
  FOffset += Size;
}

void TZipWriter::Write(const std::vector<std::uint8_t>& Bytes) { Write(Bytes.data(), Bytes.size()); }

void TZipWriter::Add(const std::string& Name, const std::vector<std::uint8_t>& Data, std::uint32_t Crc) {
  if (FFile == nullptr) throw std::logic_error("ZipWriter::Add after Finish");
  const std::vector<std::uint8_t>* Packed = &Data;
  // FPacked is reused across calls and holds only the current entry's deflated bytes.
  if (FMethod == TMethod::Deflated) {
    FPacked = ziprec::DeflateRaw(Data, FLevel);
    Packed = &FPacked;
  }
  // The engine reads classic 32-bit records only.
  constexpr std::uint64_t kLimit = std::numeric_limits<std::uint32_t>::max();
  // The header's fixed 30 bytes, the name and the data must all end below 4 GiB. The entry count
  // must stay within the directory's 16-bit field.
  if (Data.size() > kLimit || FOffset + 30 + Name.size() + Packed->size() > kLimit || FEntries.size() >= 0xFFFF)
    throw std::runtime_error(FPath + ": the payload does not fit a ZIP archive without 64-bit records");

  TEntry E;
  E.FName = Name;
  E.FCrc = Crc;
  E.FPackedSize = static_cast<std::uint32_t>(Packed->size());
  E.FSize = static_cast<std::uint32_t>(Data.size());
  // Recorded before the header is written: FOffset is where this entry's local header begins.
  E.FHeaderOffset = static_cast<std::uint32_t>(FOffset);

  std::vector<std::uint8_t> Header;
  ziprec::PutLocalHeader(Header, Fields(FMethod, E), Name);
  Write(Header);
  E.FDataOffset = FOffset;
  Write(*Packed);
  FEntries.push_back(E);
}

void TZipWriter::Finish() {
  // A second call does nothing.
  if (FFile == nullptr) return;
  const std::uint64_t DirectoryOffset = FOffset;
  ziprec::TCentralDirectory Directory;
  for (const TEntry& E : FEntries) {
    ziprec::TCentralFields Where;
    Where.FExternalAttributes = ziprec::kDosArchiveAttribute;
    Where.FLocalOffset = E.FHeaderOffset;
    Directory.Add(Fields(FMethod, E), Where, E.FName);
  }
  if (DirectoryOffset + Directory.Size() > std::numeric_limits<std::uint32_t>::max())
    throw std::runtime_error(FPath + ": the central directory does not fit below 4 GiB");
  std::vector<std::uint8_t> Tail;
  Directory.Finish(Tail, static_cast<std::uint32_t>(DirectoryOffset));
  Write(Tail);
  std::FILE* F = FFile;
  // Cleared before fclose, so the destructor does not close the file again, even if fclose fails
  // and throws.
  FFile = nullptr;
  if (std::fclose(F) != 0) throw std::runtime_error("cannot write " + FPath + ": " + std::strerror(errno));
}

}  // namespace bench
