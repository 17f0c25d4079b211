// unzipper: the archive engine on the command line, on host paths.
//   unzipper list ARCHIVE
//   unzipper test ARCHIVE [-P PASSWORD]
//   unzipper extract ARCHIVE -d FOLDER [-P PASSWORD] [--restore-paths]
//            [--create-dirs] [--no-overwrite] [MASK...]
// test decodes and checks every entry and writes nothing; extract writes each
// entry to a temporary file beside its target, renamed over it once checked.
// One line per failed entry (error class, code, message); exit status 1 when
// any entry failed, 2 when the archive could not be read or the command is wrong.
// A split set is taken by its last part.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/disk_change.h"
#include "engine/errors.h"
#include "engine/string_resource.h"
#include "engine/unzipper.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace {

constexpr const char* kUsage =
    "usage: unzipper list ARCHIVE\n"
    "       unzipper test ARCHIVE [-P PASSWORD]\n"
    "       unzipper extract ARCHIVE -d FOLDER [-P PASSWORD] [--restore-paths] [--create-dirs]\n"
    "                [--no-overwrite] [MASK...]\n"
    "\n"
    "test decodes and checks every entry and writes nothing; extract writes each\n"
    "entry beside its target first and replaces the target only once it is whole.\n"
    "A split set (NAME.z01, NAME.z02, ... and NAME.zip, as zip -s writes them) is\n"
    "given by its last part, NAME.zip; the other parts are read from beside it.\n"
    "Exit status: 0 all went well, 1 an entry failed, 2 the archive could not be\n"
    "read or the command is wrong.\n";

int Usage() {
  std::cerr << kUsage;
  return 2;
}

// Host paths are taken literally: the Windows form of "nul.zip" names that
// file, never the null device.
std::string WindowsPath(const std::string& HostPath) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(HostPath, ec);
  return plat::WindowsFormOfHostPath(ec ? HostPath : p.lexically_normal().string());
}

std::string MethodName(std::uint8_t Method) {
  std::string name = Method <= 10 ? ar::ArEngineMessages().MessageText(ar::kArMsgMethodStored + Method) : "Unknown";
  return name + "(" + std::to_string(Method) + ")";
}

std::string DosDateText(std::uint16_t Date, std::uint16_t Time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (Date >> 9), (Date >> 5) & 15u,
                Date & 31u, Time >> 11, (Time >> 5) & 63u, (Time & 31u) * 2);
  return text;
}

struct Options {
  std::string Command, Archive, Folder, Password;
  bool HasPassword = false, RestorePaths = false, CreateDirs = false, NoOverwrite = false;
  std::vector<std::string> Masks;
};

// Names and messages are ANSI text inside the engine; the terminal wants UTF-8.
std::string Shown(const std::string& Ansi) { return plat::AnsiToUtf8(Ansi); }

// The message of the error being handled (the engine reports a failed entry
// from inside its handler of the error).
std::string CurrentMessage() {
  if (!std::current_exception()) return {};
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return {};
  }
}

// Opens the archive in the component and wires the failure report; returns
// the number of failed entries after running Body.
template <typename Body>
int RunOn(ar::TArUnZipper& Zip, const Options& O, Body&& Run) {
  int failures = 0;
  Zip.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType, ar::TArErrorClass Class,
                                 std::int32_t Code) {
    ++failures;
    std::cout << "FAILED " << Shown(Item->GetStoredName()) << ": " << ar::ArErrorClassName(Class) << " " << Code
              << " " << Shown(CurrentMessage()) << "\n";
  };
  if (O.HasPassword) Zip.SetPassword(O.Password);
  Zip.SetFileName(WindowsPath(O.Archive));
  if (Zip.Archive() == nullptr) throw plat::Exception("Cannot open archive " + O.Archive);
  Run(*Zip.Archive());
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  if (argc < 3) return Usage();
  Options o;
  o.Command = argv[1];
  o.Archive = argv[2];
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-P" && i + 1 < argc) {
      o.Password = argv[++i];
      o.HasPassword = true;
    } else if (a == "-d" && i + 1 < argc) {
      o.Folder = argv[++i];
    } else if (a == "--restore-paths") {
      o.RestorePaths = true;
    } else if (a == "--create-dirs") {
      o.CreateDirs = true;
    } else if (a == "--no-overwrite") {
      o.NoOverwrite = true;
    } else if (!a.empty() && a[0] == '-') {
      return Usage();
    } else {
      o.Masks.push_back(a);
    }
  }

  // Nobody can be asked for a disk here: a request is refused, and what it
  // asked for is said once the engine has stopped.
  std::string refusedDisk;
  auto refused = [&]() {
    std::cerr << "unzipper: " << o.Archive << ": the archive is part of a spanned set, and this tool cannot ask for "
              << refusedDisk << "\n";
    return 2;
  };
  try {
    ar::TArUnZipper zip;
    zip.SetOnRequestLastDisk([&](ar::TObject*, bool& Abort) {
      refusedDisk = "its last disk";
      Abort = true;
    });
    zip.SetOnRequestNthDisk([&](ar::TObject*, std::uint8_t Disk, bool& Abort) {
      refusedDisk = ar::ArIsSplitSet(WindowsPath(o.Archive))
                        ? "its part " + ar::ArSplitPartName(o.Archive, Disk) + ", which is not there"
                        : "its disk " + std::to_string(Disk);
      Abort = true;
    });
    if (o.Command == "list") {
      RunOn(zip, o, [](ar::TArZipArchive& A) {
        for (int i = 0; i < A.Count(); ++i) {
          ar::TArZipItem* item = A.ZipItems(i);
          char crc[16];
          std::snprintf(crc, sizeof crc, "%08x", item->Crc32());
          std::cout << Shown(item->GetStoredName()) << "\t" << item->GetUncompressedSize() << "\t"
                    << item->GetCompressedSize() << "\t" << MethodName(item->MethodByte()) << "\t" << crc << "\t"
                    << DosDateText(item->LastModDate(), item->LastModTime())
                    << (item->IsEncrypted() ? "\tencrypted" : "") << "\n";
        }
      });
      return 0;
    }
    if (o.Command == "test") {
      // Every entry decoded and checked; nothing is written anywhere.
      const int failures = RunOn(zip, o, [](ar::TArZipArchive& A) { A.TestByMask("*.*"); });
      std::cout << (failures == 0 ? "OK" : "FAILED") << ": " << zip.Archive()->Count() << " entries, " << failures
                << " failed\n";
      if (!refusedDisk.empty()) return refused();
      return failures == 0 ? 0 : 1;
    }
    if (o.Command == "extract") {
      if (o.Folder.empty()) return Usage();
      zip.SetExtractOptions(static_cast<ar::TArExtractOptions>((o.RestorePaths ? ar::eoRestorePath : 0) |
                                                               (o.CreateDirs ? ar::eoCreateDirs : 0)));
      if (o.NoOverwrite) zip.OnConfirmOverwrite = [](std::string&, bool& Confirm) { Confirm = false; };
      zip.SetBaseDirectory(WindowsPath(o.Folder));
      if (o.Masks.empty()) o.Masks.push_back("*.*");
      int failures = RunOn(zip, o, [&o](ar::TArZipArchive& A) {
        for (const std::string& mask : o.Masks) A.ExtractByMask(mask);
      });
      if (!refusedDisk.empty()) return refused();
      return failures == 0 ? 0 : 1;
    }
    return Usage();
  } catch (const ar::EArException& e) {
    // A refused disk closes the archive: the next entry's "no archive" is
    // said better by the refusal.
    const bool afterRefusal = !refusedDisk.empty() && e.ErrorCode == ar::kArMsgNoArchive;
    if (!afterRefusal)
      std::cerr << "unzipper: " << o.Archive << ": " << Shown(e.what()) << " (ecEngine " << e.ErrorCode << ")\n";
  } catch (const std::exception& e) {
    std::cerr << "unzipper: " << o.Archive << ": " << Shown(e.what()) << "\n";
  }
  if (!refusedDisk.empty()) return refused();
  return 2;
}
