// Loads an archive from the input's bytes and extracts every entry with each
// combination of extract options, each into a folder of its own on a scratch
// prefix, the way the unzipper component does. Afterwards nothing may exist
// outside those folders, and a failed entry must have failed with an error the
// engine or the platform reports (never an unexpected exception).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/errors.h"
#include "engine/extract.h"
#include "engine/zip_types.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/streams.h"
#include "scratch_prefix.h"

namespace {

fuzzing::ScratchPrefix* Prefix = nullptr;

// Whether the files kept may hold no more than their entries declare:
// extraction stops an entry at its declared size.
constexpr bool kKeptFilesWithinDeclaredSizes = true;

constexpr const char* kOptionFolders[] = {"none", "dirs", "path", "dirs-path"};

void AbortOnRequest(ar::TObject*, bool& Abort) { Abort = true; }

std::uintmax_t BytesBelow(const std::string& Folder) {
  std::uintmax_t Total = 0;
  std::error_code Error;
  for (auto It = std::filesystem::recursive_directory_iterator(Folder, Error);
       !Error && It != std::filesystem::end(It); It.increment(Error))
    if (It->is_regular_file(Error)) Total += It->file_size(Error);
  return Total;
}

// Extracts every entry of the archive in Data with Options into the C: folder
// Folder.
void ExtractAll(const std::uint8_t* Data, std::size_t Size, ar::TArExtractOptions Options, const std::string& Folder) {
  auto Stream = std::make_unique<plat::TMemoryStream>();
  Stream->Write(Data, Size);
  Stream->SetPosition(0);
  ar::TArZipArchive Archive(std::move(Stream), "C:\\fuzz.zip");
  Archive.OnRequestLastDisk = AbortOnRequest;
  Archive.OnRequestEmptyDisk = AbortOnRequest;
  Archive.OnRequestNthDisk = [](ar::TObject*, std::uint8_t, bool& Abort) { Abort = true; };
  Archive.FExtractHandler = [](ar::TObject* Sender, ar::TArZipItem* Item, const std::string& NewName) {
    ar::ExtractZipItem(*static_cast<ar::TArZipArchive*>(Sender), *Item, NewName);
  };
  Archive.FPassword = fuzzing::kFuzzPassword;
  Archive.OnProcessItemFailure = [](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType,
                                    ar::TArErrorClass ErrorClass, std::int32_t) {
    FUZZ_CHECK(ErrorClass != ar::TArErrorClass::ecOther,
               "entry \"" + Item->GetStoredName() + "\" failed with an exception outside the engine's and the platform's");
  };
  try {
    Archive.Load();
  } catch (const plat::Exception&) {
    return;  // refused as a whole: an orderly end
  }
  std::filesystem::create_directory(Prefix->DriveC("out/" + Folder));
  Archive.SetBaseDirectory("C:\\out\\" + Folder);
  Archive.FExtractOptions = Options;
  std::uintmax_t Declared = 0;
  for (int I = 0; I < Archive.Count(); ++I) {
    Declared += Archive.Items(I)->GetUncompressedSize();
    try {
      Archive.ExtractEntry(I, "");
    } catch (const plat::Exception&) {
      // The archive as a whole failed (a disk request refused, an abort).
      break;
    }
  }
  const std::string Base = Prefix->DriveC("out/" + Folder);
  const std::uintmax_t Written = BytesBelow(Base);
  FUZZ_CHECK(!kKeptFilesWithinDeclaredSizes || Written <= Declared, std::to_string(Written) + " bytes written for entries declaring " +
                                      std::to_string(Declared) + " with extract options " + Folder);
  for (const std::string& Stray : Prefix->Strays({Base}))
    FUZZ_CHECK(false, "extraction with options " + Folder + " made " + Stray + " outside its base folder");
  fuzzing::ScratchPrefix::Empty(Prefix->DriveC("out"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Prefix = new fuzzing::ScratchPrefix();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  for (ar::TArExtractOptions Options = 0; Options < 4; ++Options) ExtractAll(Data, Size, Options, kOptionFolders[Options]);
  return 0;
}
