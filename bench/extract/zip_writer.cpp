#include "zip_writer.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace bench {

namespace {

// Every entry carries the same time stamp: 1 January 2024, 12:00.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1;
constexpr std::uint16_t kDosTime = 12 << 11;
constexpr std::uint32_t kArchiveAttribute = 0x20;

void Put16(std::vector<std::uint8_t>& Out, std::uint32_t Value) {
  Out.push_back(static_cast<std::uint8_t>(Value));
  Out.push_back(static_cast<std::uint8_t>(Value >> 8));
}

void Put32(std::vector<std::uint8_t>& Out, std::uint32_t Value) {
  Put16(Out, Value & 0xFFFF);
  Put16(Out, Value >> 16);
}

std::uint16_t VersionNeeded(ZipWriter::Method M) { return M == ZipWriter::Method::Deflated ? 20 : 10; }

// Raw deflate (no zlib header) of In into Out at the given level.
void Deflate(const std::vector<std::uint8_t>& In, int Level, std::vector<std::uint8_t>& Out) {
  z_stream z{};
  if (deflateInit2(&z, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("zlib: deflateInit2 failed");
  Out.resize(deflateBound(&z, static_cast<uLong>(In.size())));
  z.next_in = const_cast<Bytef*>(In.data());
  z.avail_in = static_cast<uInt>(In.size());
  z.next_out = Out.data();
  z.avail_out = static_cast<uInt>(Out.size());
  const int rc = deflate(&z, Z_FINISH);
  const uLong produced = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw std::runtime_error("zlib: deflate did not finish (" + std::to_string(rc) + ")");
  Out.resize(produced);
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
    Deflate(Data, FLevel, FPacked);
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
  Put32(header, 0x04034B50);
  Put16(header, VersionNeeded(FMethod));
  Put16(header, 0);  // flags
  Put16(header, static_cast<std::uint16_t>(FMethod));
  Put16(header, kDosTime);
  Put16(header, kDosDate);
  Put32(header, e.Crc);
  Put32(header, e.PackedSize);
  Put32(header, e.Size);
  Put16(header, static_cast<std::uint32_t>(Name.size()));
  Put16(header, 0);  // extra field length
  header.insert(header.end(), Name.begin(), Name.end());
  Write(header);
  e.DataOffset = FOffset;
  Write(*packed);
  FEntries.push_back(e);
}

void ZipWriter::Finish() {
  if (FFile == nullptr) return;
  const std::uint64_t directoryOffset = FOffset;
  std::vector<std::uint8_t> directory;
  for (const Entry& e : FEntries) {
    Put32(directory, 0x02014B50);
    Put16(directory, 20);  // made by: MS-DOS, version 2.0
    Put16(directory, VersionNeeded(FMethod));
    Put16(directory, 0);  // flags
    Put16(directory, static_cast<std::uint16_t>(FMethod));
    Put16(directory, kDosTime);
    Put16(directory, kDosDate);
    Put32(directory, e.Crc);
    Put32(directory, e.PackedSize);
    Put32(directory, e.Size);
    Put16(directory, static_cast<std::uint32_t>(e.Name.size()));
    Put16(directory, 0);  // extra field length
    Put16(directory, 0);  // comment length
    Put16(directory, 0);  // disk number start
    Put16(directory, 0);  // internal attributes
    Put32(directory, kArchiveAttribute);
    Put32(directory, e.HeaderOffset);
    directory.insert(directory.end(), e.Name.begin(), e.Name.end());
  }
  if (directoryOffset + directory.size() > std::numeric_limits<std::uint32_t>::max())
    throw std::runtime_error(FPath + ": the central directory does not fit below 4 GiB");
  Write(directory);
  std::vector<std::uint8_t> end;
  Put32(end, 0x06054B50);
  Put16(end, 0);  // this disk
  Put16(end, 0);  // disk of the central directory
  Put16(end, static_cast<std::uint32_t>(FEntries.size()));
  Put16(end, static_cast<std::uint32_t>(FEntries.size()));
  Put32(end, static_cast<std::uint32_t>(directory.size()));
  Put32(end, static_cast<std::uint32_t>(directoryOffset));
  Put16(end, 0);  // comment length
  Write(end);
  std::FILE* f = FFile;
  FFile = nullptr;
  if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + FPath + ": " + std::strerror(errno));
}

}  // namespace bench
