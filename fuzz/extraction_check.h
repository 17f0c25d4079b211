#pragma once
// What the archive targets check of an extraction: every entry of a loaded
// archive is extracted into a folder of its own on the scratch prefix, the
// way the unzipper component does it; afterwards nothing may exist outside
// the folders allowed, the files kept hold no more than their entries
// declare, and a failed entry must have failed with an error the engine or
// the platform reports (never an unexpected exception). A disk request is
// refused, as where nobody can answer.
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "engine/errors.h"
#include "engine/extract.h"
#include "engine/zip_types.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "scratch_prefix.h"

namespace fuzzing {

inline constexpr const char* kOptionFolders[] = {"none", "dirs", "path", "dirs-path"};

// The handlers of an archive under test: the extraction hook, the password,
// refused disk requests and the check of each failure's kind.
inline void WireForFuzzing(ar::TArZipArchive& Archive) {
  const auto Refuse = [](ar::TObject*, bool& Abort) { Abort = true; };
  Archive.OnRequestLastDisk = Refuse;
  Archive.OnRequestEmptyDisk = Refuse;
  Archive.OnRequestNthDisk = [](ar::TObject*, std::uint8_t, bool& Abort) { Abort = true; };
  Archive.FExtractHandler = [](ar::TObject* Sender, ar::TArZipItem* Item, const std::string& NewName) {
    ar::ExtractZipItem(*static_cast<ar::TArZipArchive*>(Sender), *Item, NewName);
  };
  Archive.FPassword = kFuzzPassword;
  Archive.OnProcessItemFailure = [](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType,
                                    ar::TArErrorClass ErrorClass, std::int32_t) {
    FUZZ_CHECK(ErrorClass != ar::TArErrorClass::ecOther,
               "entry \"" + Item->GetStoredName() + "\" failed with an exception outside the engine's and the platform's");
  };
}

inline std::uintmax_t BytesBelow(const std::string& Folder) {
  std::uintmax_t Total = 0;
  std::error_code Error;
  for (auto It = std::filesystem::recursive_directory_iterator(Folder, Error);
       !Error && It != std::filesystem::end(It); It.increment(Error))
    if (It->is_regular_file(Error)) Total += It->file_size(Error);
  return Total;
}

// Extracts every entry of the loaded Archive with option set Options (0 to 3)
// into C:\out\<its folder>, checks, and empties C:\out. Also lists host
// folders the target itself writes to.
inline void ExtractAndCheck(ScratchPrefix& Prefix, ar::TArZipArchive& Archive, ar::TArExtractOptions Options,
                            const std::vector<std::string>& Also = {}) {
  const std::string Folder = kOptionFolders[Options];
  const std::string Base = Prefix.DriveC("out/" + Folder);
  std::filesystem::create_directory(Base);
  Archive.SetBaseDirectory("C:\\out\\" + Folder);
  Archive.FExtractOptions = Options;
  std::uintmax_t Declared = 0;
  for (int I = 0; I < Archive.Count(); ++I) {
    Declared += Archive.Items(I)->GetUncompressedSize();
    try {
      Archive.ExtractEntry(I, "");
    } catch (const plat::Exception&) {
      break;  // the archive as a whole failed (a disk request refused, an abort)
    }
  }
  const std::uintmax_t Written = BytesBelow(Base);
  FUZZ_CHECK(Written <= Declared, std::to_string(Written) + " bytes written for entries declaring " +
                                      std::to_string(Declared) + " with extract options " + Folder);
  std::vector<std::string> Allowed = Also;
  Allowed.push_back(Base);
  for (const std::string& Stray : Prefix.Strays(Allowed))
    FUZZ_CHECK(false, "extraction with options " + Folder + " made " + Stray + " outside its base folder");
  ScratchPrefix::Empty(Prefix.DriveC("out"));
}

}  // namespace fuzzing
