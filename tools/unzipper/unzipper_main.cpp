// unzipper: the archive engine on the command line, on host paths.
//   unzipper list ARCHIVE
//   unzipper test ARCHIVE [-P PASSWORD]
//   unzipper extract ARCHIVE [-d FOLDER] [-j] [-o | -n] [-P PASSWORD] [MASK...]
// Extraction keeps the habits of unzip tools: the archive's folders are
// restored and made as needed (-j flattens), -d's folder is made when
// missing, an existing file is kept unless -o says otherwise (-n skips it
// silently, without either the entry fails), and no file is written twice in
// one run. Nothing is ever asked. One line per failed entry (error class,
// code, message); exit status 1 when any entry failed, 2 when the archive
// could not be read or the command is wrong. A split set is taken by its last
// part.
// test decodes and checks every entry and writes nothing; extract writes each
// entry to a temporary file beside its target, renamed over it once checked.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/disk_change.h"
#include "engine/errors.h"
#include "engine/string_resource.h"
#include "engine/unzipper.h"
#include "platform/codepage.h"
#include "platform/dos_time.h"
#include "platform/paths.h"
#include "platform/win_errors.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: unzipper list ARCHIVE\n"
    "       unzipper test ARCHIVE [-P PASSWORD]\n"
    "       unzipper extract ARCHIVE [-d FOLDER] [-j] [-o | -n] [-P PASSWORD] [MASK...]\n"
    "       unzipper --version\n"
    "\n"
    "extract restores the archive's folders below FOLDER (default: the current\n"
    "folder) and makes the folders it needs, FOLDER included.\n"
    "  -d FOLDER          extract into FOLDER\n"
    "  -j, --junk-paths   put every file straight into FOLDER, without its folders\n"
    "  -o                 overwrite existing files\n"
    "  -n                 never overwrite: skip existing files silently\n"
    "  -P PASSWORD        the password of encrypted entries\n"
    "  MASK               extract only entries matching MASK (default *.*)\n"
    "Without -o or -n an entry whose file exists fails and the others go on;\n"
    "nothing is asked. An entry that would write a file another entry wrote in\n"
    "the same run (names differing in case only, or the same name once flattened)\n"
    "fails too.\n"
    "\n"
    "test decodes and checks every entry and writes nothing; extract writes each\n"
    "entry beside its target first and replaces the target only once it is whole.\n"
    "A split set (NAME.z01, NAME.z02, ... and NAME.zip, as zip -s writes them) is\n"
    "given by its last part, NAME.zip; the other parts are read from beside it.\n"
    "Exit status: 0 all went well, 1 an entry failed, 2 the archive could not be\n"
    "read or the command is wrong.\n";

int Usage(const std::string& Problem = "") {
  if (!Problem.empty()) std::cerr << "unzipper: " << Problem << "\n\n";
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
  const plat::DosDateTimeFields F = plat::SplitDosDateTime(Date, Time);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", F.Year, F.Month, F.Day, F.Hour, F.Minute,
                F.Second);
  return text;
}

struct Options {
  std::string Command, Archive, Folder = ".", Password;
  bool HasPassword = false, JunkPaths = false, Overwrite = false, NeverOverwrite = false;
  std::vector<std::string> Masks;
};

// The file an entry's name leads to below Base, as the engine builds it:
// with the folders of the name made relative (no drive, no empty or ".."
// parts), or flattened to the bare name.
std::string TargetOf(const std::string& Base, std::string Name, bool Junk) {
  for (char& c : Name)
    if (c == '/') c = '\\';
  std::string relative;
  if (Junk) {
    const std::size_t cut = Name.find_last_of("\\:");
    relative = cut == std::string::npos ? Name : Name.substr(cut + 1);
  } else {
    const std::size_t colon = Name.rfind(':');
    if (colon != std::string::npos) Name.erase(0, colon + 1);
    for (std::size_t start = 0; start <= Name.size();) {
      std::size_t next = Name.find('\\', start);
      if (next == std::string::npos) next = Name.size();
      const std::string part = Name.substr(start, next - start);
      if (!part.empty() && part != "..") relative += (relative.empty() ? "" : "\\") + part;
      start = next + 1;
    }
  }
  return Base + "\\" + relative;
}

// The host file behind a Windows path, spelt as on disk where it exists:
// two names that differ in letter case only lead to the same file.
std::string HostFileOf(const std::string& WindowsPath) {
  const plat::ResolvedPath resolved = plat::ResolveWindowsPath(WindowsPath);
  return resolved.Error == plat::kErrSuccess ? std::filesystem::path(resolved.Host).lexically_normal().string()
                                             : std::string();
}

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
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::cout << "unzipper " << QUILLET_VERSION << "\n";
    return 0;
  }
  if (argc < 3) return Usage();
  Options o;
  o.Command = argv[1];
  if (o.Command != "list" && o.Command != "test" && o.Command != "extract")
    return Usage("unknown command " + o.Command);
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if ((a == "-P" || a == "-d") && !hasValue) return Usage(a + " needs a value");
    if (a == "-P") {
      o.Password = argv[++i];
      o.HasPassword = true;
    } else if (a == "-d") {
      o.Folder = argv[++i];
    } else if (a == "-j" || a == "--junk-paths") {
      o.JunkPaths = true;
    } else if (a == "-o") {
      o.Overwrite = true;
    } else if (a == "-n" || a == "--no-overwrite") {
      o.NeverOverwrite = true;
    } else if (a == "--restore-paths" || a == "--create-dirs") {
      // Older spellings of what extraction now does by default.
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage("unknown option " + a);
    } else if (o.Archive.empty()) {
      o.Archive = a;
    } else {
      o.Masks.push_back(a);
    }
  }
  if (o.Archive.empty()) return Usage("no archive given");
  if (o.Overwrite && o.NeverOverwrite) return Usage("-o and -n contradict each other");
  if (o.Command != "extract" && (!o.Masks.empty() || o.JunkPaths || o.Overwrite || o.NeverOverwrite))
    return Usage("masks, -j, -o and -n go with extract only");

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
      // The folder to extract into, made when missing; a folder that cannot
      // be made is named, not the archive.
      std::error_code ec;
      if (!std::filesystem::is_directory(o.Folder, ec)) {
        std::filesystem::create_directories(o.Folder, ec);
        if (ec || !std::filesystem::is_directory(o.Folder)) {
          std::cerr << "unzipper: cannot create the folder " << o.Folder << ": "
                    << (ec ? ec.message() : "a file of that name is in the way") << "\n";
          return 2;
        }
      }
      zip.SetExtractOptions(static_cast<ar::TArExtractOptions>(ar::eoCreateDirs |
                                                               (o.JunkPaths ? 0 : ar::eoRestorePath)));
      zip.SetBaseDirectory(WindowsPath(o.Folder));
      const std::string base = zip.BaseDirectory();
      // Every file this run wrote, by its host path in upper case (names that
      // differ in case only are one file to Windows programs), and the entry
      // that wrote it.
      std::map<std::string, std::string> written;
      bool skipped = false;
      zip.OnConfirmOverwrite = [&](std::string& Path, bool& Confirm) {
        if (o.Overwrite) return;
        if (o.NeverOverwrite) {
          Confirm = false;
          skipped = true;
          return;
        }
        const std::string host = HostFileOf(Path);
        const std::string shown = host.empty() ? Path : plat::Utf8ToAnsi(host);
        throw plat::EInOutError(shown + " exists (-o overwrites it, -n skips it)", plat::kErrFileExists);
      };
      if (o.Masks.empty()) o.Masks.push_back("*.*");
      int failures = RunOn(zip, o, [&](ar::TArZipArchive& A) {
        // No file is written twice in one run: an entry whose target another
        // entry wrote fails, whatever -o says.
        auto inner = A.FExtractHandler;
        A.FExtractHandler = [&, inner](ar::TObject* Sender, ar::TArZipItem* Item, const std::string& Name) {
          const bool folder = !Name.empty() && (Name.back() == '/' || Name.back() == '\\');
          if (folder && o.JunkPaths) return;  // flattened, a folder entry leaves nothing to make
          const std::string target = TargetOf(base, Name, o.JunkPaths);
          if (!folder) {
            const std::string host = HostFileOf(target);
            if (auto first = written.find(plat::AnsiUpper(plat::Utf8ToAnsi(host))); first != written.end())
              throw plat::EInOutError("another entry of this archive, " + first->second + ", was extracted to " +
                                          plat::Utf8ToAnsi(host) + " in this run",
                                      plat::kErrFileExists);
          }
          skipped = false;
          inner(Sender, Item, Name);
          if (!skipped && !folder) written.emplace(plat::AnsiUpper(plat::Utf8ToAnsi(HostFileOf(target))), Name);
        };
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
