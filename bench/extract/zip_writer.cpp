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
constexpr std::uint16_t kDosTime = 12 << 11;

ziprec::TEntryFields Fields(ZipWriter::Method M, const ZipWriter::Entry& E) {
  return ziprec::EntryFields(static_cast<std::uint16_t>(M), kDosTime, kDosDate, E.Crc, E.PackedSize, E.Size);
}

}  // namespace

ZipWriter::ZipWriter(const std::string& Path, Method M, int Level) : FPath(Path), FMethod(M), FLevel(Level) {
  FFile = std::fopen(Path.c_str(), "wb");
  if (FFile == nullptr) throw std::runtime_error("cannot create " + Path + ": " + std::strerror(errno));
}

ZipWriter::~ZipWriter() {
  if (FFile != nullptr) std::fclose(FFile);
}

void ZipWriter::Write(const std::uint8_t* Bytes, std::size_t Size) {
  if (Size != 0 && std::fwrite(Bytes, 1, Size, FFile) != Size)
    throw std::runtime_error("cannot write " + FPath + ": " + std::strerror(errno));
  FOffset += Size;
}

void ZipWriter::Write(const std::vector<std::uint8_t>& Bytes) { Write(Bytes.data(), Bytes.size()); }

void ZipWriter::Add(const std::string& Name, const std::vector<std::uint8_t>& Data, std::uint32_t Crc) {
  if (FFile == nullptr) throw std::logic_error("ZipWriter::Add after Finish");
  const std::vector<std::uint8_t>* packed = &Data;
  if (FMethod == Method::Deflated) {
    FPacked = ziprec::DeflateRaw(Data, FLevel);
    packed = &FPacked;
  }
  // The engine reads classic 32-bit records only.
  constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
  if (Data.size() > limit || FOffset + 30 + Name.size() + packed->size() > limit || FEntries.size() >= 0xFFFF)
    throw std::runtime_error(FPath + ": the payload does not fit a ZIP archive without 64-bit records");

  Entry e;
  e.Name = Name;
  e.Crc = Crc;
  e.PackedSize = static_cast<std::uint32_t>(packed->size());
  e.Size = static_cast<std::uint32_t>(Data.size());
  e.HeaderOffset = static_cast<std::uint32_t>(FOffset);

  std::vector<std::uint8_t> header;
  ziprec::PutLocalHeader(header, Fields(FMethod, e), Name);
  Write(header);
  e.DataOffset = FOffset;
  Write(*packed);
  FEntries.push_back(e);
}

void ZipWriter::Finish() {
  if (FFile == nullptr) return;
  const std::uint64_t directoryOffset = FOffset;
  ziprec::TCentralDirectory directory;
  for (const Entry& e : FEntries) {
    ziprec::TCentralFields where;
    where.FExternalAttributes = ziprec::kDosArchiveAttribute;
    where.FLocalOffset = e.HeaderOffset;
    directory.Add(Fields(FMethod, e), where, e.Name);
  }
  if (directoryOffset + directory.Size() > std::numeric_limits<std::uint32_t>::max())
    throw std::runtime_error(FPath + ": the central directory does not fit below 4 GiB");
  std::vector<std::uint8_t> tail;
  directory.Finish(tail, static_cast<std::uint32_t>(directoryOffset));
  Write(tail);
  std::FILE* f = FFile;
  FFile = nullptr;
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + FPath + ": " + std::strerror(errno));
}

}  // namespace bench
