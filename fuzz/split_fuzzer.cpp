// Cuts the input's bytes into the parts of a split set (set.z01, set.z02, ...
// and set.zip last) in a folder of the scratch prefix, loads the set by its
// last part and extracts every entry (see extraction_check.h for what is
// checked afterwards). Input: a flags byte (bit 0: parts named in upper case;
// bit 1: part 2 left out, so that it is asked for and refused), a byte that
// gives the parts before the last (1 + value modulo 4), a 32-bit length for
// each of them (taken modulo the bytes left + 1), then the bytes. Disk
// changes, the parts' lookup and the errors that name a part are on this
// path only: the archive target reads from memory.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <string>

#include "extraction_check.h"

namespace {

fuzzing::ScratchPrefix* Prefix = nullptr;

void WritePart(const std::string& Name, const std::uint8_t* Data, std::size_t Size) {
  std::ofstream File(Prefix->DriveC("split/" + Name), std::ios::binary | std::ios::trunc);
  File.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Prefix = new fuzzing::ScratchPrefix();
  std::filesystem::create_directory(Prefix->DriveC("split"));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  fuzzing::FuzzInput In(Data, Size);
  const std::uint8_t Flags = In.Byte();
  const int Parts = 1 + In.Byte() % 4;
  std::uint32_t Lengths[4] = {};
  for (int I = 0; I < Parts; ++I) Lengths[I] = In.U32();
  const std::uint8_t* Bytes = In.Rest();
  std::size_t Left = In.RestSize();
  for (int I = 0; I < Parts; ++I) {
    const std::size_t Length = Lengths[I] % (Left + 1);
    const std::string Name = std::string((Flags & 1) ? "SET.Z0" : "set.z0") + std::to_string(I + 1);
    if (!((Flags & 2) && I == 1)) WritePart(Name, Bytes, Length);
    Bytes += Length;
    Left -= Length;
  }
  WritePart("set.zip", Bytes, Left);

  const std::string Split = Prefix->DriveC("split");
  for (ar::TArExtractOptions Options : {ar::TArExtractOptions(0), ar::TArExtractOptions(ar::eoRestorePath | ar::eoCreateDirs)}) {
    try {
      ar::TArZipArchive Archive("C:\\split\\set.zip", ar::kArOpenModeShared);
      fuzzing::WireForFuzzing(Archive);
      Archive.Load();
      fuzzing::ExtractAndCheck(*Prefix, Archive, Options, {Split});
    } catch (const plat::Exception&) {
      // refused as a whole: an orderly end
    }
  }
  fuzzing::ScratchPrefix::Empty(Split);
  return 0;
}
