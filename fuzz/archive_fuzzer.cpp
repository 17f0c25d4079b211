// Loads an archive from the input's bytes and extracts every entry with each
// combination of extract options, each into a folder of its own on a scratch
// prefix (see extraction_check.h for what is checked afterwards).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "extraction_check.h"
#include "platform/streams.h"

namespace {

fuzzing::ScratchPrefix* Prefix = nullptr;

void ExtractAll(const std::uint8_t* Data, std::size_t Size, ar::TArExtractOptions Options) {
  auto Stream = std::make_unique<plat::TMemoryStream>();
  Stream->Write(Data, Size);
  Stream->SetPosition(0);
  ar::TArZipArchive Archive(std::move(Stream), "C:\\fuzz.zip");
  fuzzing::WireForFuzzing(Archive);
  try {
    Archive.Load();
  } catch (const plat::Exception&) {
    return;  // refused as a whole: an orderly end
  }
  fuzzing::ExtractAndCheck(*Prefix, Archive, Options);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Prefix = new fuzzing::ScratchPrefix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  for (ar::TArExtractOptions Options = 0; Options < 4; ++Options) ExtractAll(Data, Size, Options);
  return 0;
}
