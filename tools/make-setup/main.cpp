// make-setup PAYLOAD -o OUT [--stub STUB] [--archive ZIP]: makes a setup that
// carries PAYLOAD (a folder in the payload layout, or a ZIP archive of one).
// It checks the layout with the installation's own rules, compresses the
// payload, appends the archive to a setup stub (the program without a
// payload) with offsets counted from the start of the file, and reads the
// result back with the engine, entry by entry, before it takes OUT's name.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/archive.h"
#include "engine/unzipper.h"
#include "install/payload_layout.h"
#include "install/stub_mark.h"
#include "payload_source.h"
#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/dos_time.h"
#include "platform/host_file.h"
#include "platform/scope_guard.h"
#include "zip_writer.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kUsage =
    "usage: make-setup PAYLOAD -o OUT [--stub STUB] [--archive ZIP]\n"
    "       make-setup --help | --version\n"
    "\n"
    "Makes OUT, a setup that carries PAYLOAD: a folder in the payload layout\n"
    "(d3/, d4/, windows/system/d3/, windows/system/d4/, help/, demo/BDE/,\n"
    "redist/utility/, redist/ziptable/) or a ZIP archive of such a folder.\n"
    "Each part the payload carries must hold the files the installation\n"
    "registers; a part may be left out (a payload for Delphi 3 alone is fine).\n"
    "\n"
    "  -o OUT         the setup to write (made executable)\n"
    "  --stub STUB    the setup program without a payload (default: the stub\n"
    "                 installed with make-setup); a file without the setup\n"
    "                 stub's mark is refused, and a stub of another version\n"
    "                 than make-setup's is a warning\n"
    "  --archive ZIP  also write the archive alone (bdeinstall.zip: beside a\n"
    "                 setup it is used instead of the appended one)\n"
    "\n"
    "Every entry is read back from OUT and checked before make-setup succeeds.\n"
    "Exit status: 0 written, 1 the payload was refused or writing failed,\n"
    "2 the command is wrong.\n";

// A refusal or failure that make-setup reports and exits 1 on.
struct Refusal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A temporary folder, removed with its contents when it goes.
class TempFolder {
 public:
  explicit TempFolder(const char* Tag) {
    std::string Pattern = (fs::temp_directory_path() / (std::string(Tag) + "-XXXXXX")).string();
    if (::mkdtemp(Pattern.data()) == nullptr)
      throw Refusal("cannot make a temporary folder " + Pattern + ": " + std::strerror(errno));
    FPath = Pattern;
  }
  ~TempFolder() {
    std::error_code Error;
    fs::remove_all(FPath, Error);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
};

Bytes ReadFile(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw Refusal("cannot read " + Path + ": " + std::strerror(errno));
  Bytes Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  if (In.bad()) throw Refusal("cannot read " + Path);
  return Data;
}

// Names in a list of at most Shown, then how many more.
std::string NameList(const std::vector<std::string>& Names, std::size_t Shown = 12) {
  std::string Out;
  for (std::size_t I = 0; I < Names.size() && I < Shown; ++I) Out += (I ? ", " : "") + Names[I];
  if (Names.size() > Shown) Out += " and " + std::to_string(Names.size() - Shown) + " more";
  return Out;
}

// "d3\*.*" as a reader of the payload folder sees it: "d3/".
std::string MaskFolder(const char* Mask) {
  std::string Folder = Mask;
  for (char& C : Folder)
    if (C == '\\') C = '/';
  if (Folder.size() >= 3 && Folder.compare(Folder.size() - 3, 3, "*.*") == 0) Folder.resize(Folder.size() - 3);
  return Folder;
}

// The stub beside an installed make-setup (bin/ and lib/quillet-setup/), or
// in the same folder as in the build tree.
std::string DefaultStub() {
  std::error_code Error;
  const fs::path Self = fs::read_symlink("/proc/self/exe", Error);
  if (Error) return {};
  for (const fs::path& Candidate :
       {Self.parent_path() / "../lib/quillet-setup/setup-stub", Self.parent_path() / "setup-stub"})
    if (fs::is_regular_file(Candidate, Error)) return Candidate.lexically_normal().string();
  return {};
}

// A payload entry: its stored name (ANSI; the archive holds its OEM form), and
// where its content comes from.
struct PayloadEntry {
  std::string Ansi;
  std::string Shown;  // UTF-8, for messages
  std::string HostPath;
  bool Folder() const { return !Ansi.empty() && Ansi.back() == '/'; }
};

std::vector<PayloadEntry> ToPayloadEntries(const std::vector<packer::SourceEntry>& Sources) {
  std::vector<PayloadEntry> Entries;
  std::vector<std::string> NoAnsiForm;
  for (const packer::SourceEntry& S : Sources) {
    std::string Ansi;
    if (!plat::Utf8ToAnsiExact(S.Name, Ansi)) {
      NoAnsiForm.push_back(S.Name);
      continue;
    }
    Entries.push_back({Ansi, S.Name, S.HostPath});
  }
  if (!NoAnsiForm.empty())
    throw Refusal("these names have characters that Windows programs cannot use (outside code page 1252): " +
                  NameList(NoAnsiForm));
  return Entries;
}

// Checks the payload with the installation's rules; says which parts the
// setup carries and warns about files that nothing installs.
void CheckLayout(const std::vector<PayloadEntry>& Entries, const std::string& Payload) {
  std::vector<std::string> Files, Shown;
  for (const PayloadEntry& E : Entries)
    if (!E.Folder()) {
      Files.push_back(E.Ansi);
      Shown.push_back(E.Shown);
    }
  if (Files.empty()) throw Refusal(Payload + " holds no files");

  std::vector<std::string> Carried, Incomplete, Folders;
  for (const install::TPartLayout& Part : install::PayloadLayout()) {
    for (const char* Mask : Part.Masks) Folders.push_back(MaskFolder(Mask));
    if (!install::PartCarried(Files, Part.Part)) continue;
    Carried.push_back(Part.Title);
    const std::vector<std::string> Missing = install::MissingFiles(Files, Part.Part);
    if (!Missing.empty())
      Incomplete.push_back("it carries " + std::string(Part.Title) + " but not " + NameList(Missing, Missing.size()));
  }
  if (Carried.empty()) {
    // Often one folder too many on top: payload/d3/... instead of d3/...
    std::string Top = Shown.front().substr(0, Shown.front().find('/') + 1);
    bool SameTop = Top.size() > 1;
    for (const std::string& Name : Shown) SameTop = SameTop && Name.compare(0, Top.size(), Top) == 0;
    throw Refusal(Payload + " carries no part of the product: none of its files lies in " + NameList(Folders, 99) +
                  ". Its files: " + NameList(Shown) +
                  (SameTop ? ". They all lie below " + Top + ": is that a folder too many on top?" : "."));
  }
  if (!Incomplete.empty()) {
    std::string Text = Payload + " is incomplete:";
    for (const std::string& Line : Incomplete) Text += "\n  " + Line;
    throw Refusal(Text);
  }
  // The names the installation's checks would refuse, or whose files it
  // would write over one another.
  if (const std::vector<std::string> Names = install::EntryNameProblems(Files); !Names.empty()) {
    std::string Text = Payload + " has names the installation cannot use:";
    for (const std::string& Line : Names) Text += "\n  " + plat::AnsiToUtf8(Line);
    throw Refusal(Text);
  }
  std::printf("make-setup: the setup carries %s\n", NameList(Carried, Carried.size()).c_str());
  std::vector<std::string> Unused;
  for (const std::string& Name : install::EntriesNeverInstalled(Files)) Unused.push_back(plat::AnsiToUtf8(Name));
  if (!Unused.empty())
    std::fprintf(stderr, "make-setup: warning: no part installs %s (only files in %s are installed)\n",
                 NameList(Unused).c_str(), NameList(Folders, 99).c_str());
}

std::uint32_t ModifiedDosTime(const std::string& HostPath) {
  struct stat St{};
  if (::stat(HostPath.c_str(), &St) != 0) return plat::TimeToDosDateTime(0);
  return plat::TimeToDosDateTime(St.st_mtime);
}

std::vector<packer::PackedEntry> Pack(const std::vector<PayloadEntry>& Entries) {
  std::vector<packer::PackedEntry> Packed;
  for (const PayloadEntry& E : Entries) {
    const std::string Stored = plat::AnsiToOem(E.Ansi);
    const std::uint32_t When = ModifiedDosTime(E.HostPath);
    if (E.Folder())
      Packed.push_back(packer::PackFolder(Stored, When));
    else
      Packed.push_back(packer::PackFile(Stored, ReadFile(E.HostPath), When));
  }
  return Packed;
}

// Reads File back with the engine: the same entries in the same order, and
// every file entry extracted (to a temporary folder) equal to its source.
void ReadBack(const std::string& File, const std::vector<PayloadEntry>& Entries,
              const std::vector<packer::PackedEntry>& Packed) {
  TempFolder Scratch("make-setup-check");
  std::vector<std::string> Problems;
  std::string Message;
  ar::TArUnZipper Zip;
  Zip.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType, ar::TArErrorClass,
                                 std::int32_t) {
    // Two literals, each shorter than the 16 bytes the compiler copies at
    // once, so that no piece of the text stored in the program ends inside
    // a word: the package's spelling check reads the program's strings.
    Problems.push_back(plat::AnsiToUtf8(Item->GetStoredName()) + " does not" + " extract (" + Message + ")");
  };
  Zip.SetExtractOptions(0);
  Zip.SetBaseDirectory(packer::EnginePath(Scratch.Path()));
  Zip.SetFileName(packer::EnginePath(File));
  if (Zip.Archive() == nullptr) throw Refusal("the engine cannot open " + File + " as an archive");
  ar::TArZipArchive& Archive = *Zip.Archive();
  packer::KeepEntryMessages(Archive, Message);
  if (static_cast<std::size_t>(Archive.Count()) != Entries.size())
    throw Refusal(File + " reads back with " + std::to_string(Archive.Count()) + " entries instead of " +
                  std::to_string(Entries.size()));
  for (int I = 0; I < Archive.Count(); ++I) {
    ar::TArZipItem* Item = Archive.ZipItems(I);
    const PayloadEntry& E = Entries[static_cast<std::size_t>(I)];
    const packer::PackedEntry& P = Packed[static_cast<std::size_t>(I)];
    if (Item->GetStoredName() != E.Ansi) {
      Problems.push_back("entry " + std::to_string(I + 1) + " reads back as " +
                         plat::AnsiToUtf8(Item->GetStoredName()) + " instead of " + E.Shown);
      continue;
    }
    if (Item->Crc32() != P.Crc || Item->GetUncompressedSize() != P.Size) {
      Problems.push_back(E.Shown + " reads back with another size or CRC-32");
      continue;
    }
    if (E.Folder()) continue;
    const std::size_t Before = Problems.size();
    Archive.ExtractEntry(I, "entry");
    if (Problems.size() != Before) continue;
    const std::string Extracted = Scratch.Path() + "/entry";
    if (ReadFile(Extracted) != ReadFile(E.HostPath)) Problems.push_back(E.Shown + " extracts to other bytes");
    std::error_code Error;
    fs::remove(Extracted, Error);
  }
  Zip.SetFileName("");
  if (!Problems.empty()) {
    std::string Text = File + " does not read back as written:";
    for (const std::string& P : Problems) Text += "\n  " + P;
    throw Refusal(Text);
  }
}

// Writes Lead and Archive to Target through a temporary file beside it,
// checks the temporary file and only then gives it Target's name.
void WriteChecked(const std::string& Target, const Bytes& Lead, const Bytes& Archive, bool Executable,
                  const std::vector<PayloadEntry>& Entries, const std::vector<packer::PackedEntry>& Packed) {
  const fs::path TargetPath(Target);
  std::string Temp = (TargetPath.parent_path().empty() ? fs::path(".") : TargetPath.parent_path()).string() + "/." +
                     TargetPath.filename().string() + ".XXXXXX";
  plat::TUniqueFd Fd(::mkstemp(Temp.data()));
  if (!Fd.Valid()) throw Refusal("cannot write beside " + Target + ": " + std::strerror(errno));
  auto RemoveTemp = plat::ScopeGuard([&Temp] { ::unlink(Temp.c_str()); });
  const auto Text = [](const Bytes& Part) {
    return std::string_view(reinterpret_cast<const char*>(Part.data()), Part.size());
  };
  int Err = 0;
  const bool Written = plat::WriteAll(Fd.Get(), Text(Lead), Err) && plat::WriteAll(Fd.Get(), Text(Archive), Err) &&
                       (::fsync(Fd.Get()) == 0 || ((Err = errno), false)) &&
                       (::fchmod(Fd.Get(), Executable ? 0755 : 0644) == 0 || ((Err = errno), false)) &&
                       (Err = Fd.Close()) == 0;
  if (!Written) throw Refusal("cannot write " + Temp + ": " + std::strerror(Err));
  ReadBack(Temp, Entries, Packed);
  if (::rename(Temp.c_str(), Target.c_str()) != 0)
    throw Refusal("cannot name " + Temp + " " + Target + ": " + std::strerror(errno));
  RemoveTemp.Dismiss();
}

// Refuses a stub that is not a setup program without a payload: one without
// the setup stub's mark, or one that already carries an archive. A stub
// built at another version than this packer is a warning.
void CheckStub(const std::string& Stub, const Bytes& StubBytes) {
  const std::optional<std::string> Version = install::StubMarkVersion(StubBytes);
  if (!Version)
    throw Refusal(Stub + " is not a setup stub (it lacks the stub's mark); give the setup stub that comes with "
                  "make-setup (setup-stub)");
  // An end record at the very end: the stub already carries an archive.
  static const std::uint8_t kEnd[4] = {'P', 'K', 5, 6};
  if (StubBytes.size() >= 22 && std::equal(kEnd, kEnd + 4, StubBytes.end() - 22))
    throw Refusal(Stub + " already carries a payload; give the setup stub (the program without one)");
  if (*Version != QUILLET_VERSION)
    std::fprintf(stderr, "make-setup: warning: %s is the setup stub of version %s; this make-setup is version %s\n",
                 Stub.c_str(), Version->c_str(), QUILLET_VERSION);
}

// The name the program was started by: the usage and the version say it.
std::string ProgramName = "make-setup";

std::string UsageText() { return plat::UsageNaming(kUsage, "make-setup", ProgramName); }

}  // namespace

int main(int argc, char** argv) {
  ProgramName = plat::ProgramName(argc, argv, "make-setup");
  std::string Payload, Out, Stub, ArchiveOnly;
  bool Help = false, Version = false;
  plat::TCommandLine Line;
  Line.Final({"--help", "-h"}, [&] { Help = true; })
      .Final({"--version"}, [&] { Version = true; })
      .Value({"-o"}, [&](const std::string& V) { Out = V; })
      .Value({"--stub"}, [&](const std::string& V) { Stub = V; })
      .Value({"--archive"}, [&](const std::string& V) { ArchiveOnly = V; })
      .Operands([&](const std::string& A) {
        if (!Payload.empty()) throw plat::EUsage("one payload only (" + Payload + " and " + A + " given)");
        Payload = A;
      });
  try {
    Line.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    if (!Help && !Version && Payload.empty()) throw plat::EUsage("no payload given");
    if (!Help && !Version && Out.empty()) throw plat::EUsage("no output given (-o OUT)");
  } catch (const plat::EUsage& Problem) {
    plat::ReportUsageError(ProgramName, Problem.Message());
    return 2;
  }
  if (Help) {
    std::fputs(UsageText().c_str(), stdout);
    return 0;
  }
  if (Version) {
    std::printf("%s %s\n", ProgramName.c_str(), QUILLET_VERSION);
    return 0;
  }

  try {
    if (Stub.empty()) {
      Stub = DefaultStub();
      if (Stub.empty())
        throw Refusal("no setup stub found beside make-setup (../lib/quillet-setup/setup-stub or setup-stub); "
                      "name one with --stub");
    }
    const Bytes StubBytes = ReadFile(Stub);
    CheckStub(Stub, StubBytes);
    // The payload: a folder as it is, an archive once the engine has extracted it.
    std::error_code Error;
    std::unique_ptr<TempFolder> Unpacked;
    std::string Root = Payload;
    if (!fs::is_directory(Payload, Error)) {
      if (!fs::is_regular_file(Payload, Error)) throw Refusal(Payload + " is neither a folder nor a file");
      Unpacked = std::make_unique<TempFolder>("make-setup-payload");
      try {
        packer::ExtractArchive(Payload, Unpacked->Path());
      } catch (const std::exception& E) {
        throw Refusal(plat::AnsiToUtf8(E.what()));
      }
      Root = Unpacked->Path();
    }
    std::vector<packer::SourceEntry> Sources;
    try {
      Sources = packer::CollectFolder(Root);
    } catch (const std::runtime_error& E) {
      throw Refusal(E.what());  // host paths, already UTF-8
    }
    const std::vector<PayloadEntry> Entries = ToPayloadEntries(Sources);
    CheckLayout(Entries, Payload);


    const std::vector<packer::PackedEntry> Packed = Pack(Entries);
    const Bytes Appended = packer::ArchiveBytes(Packed, StubBytes.size());
    WriteChecked(Out, StubBytes, Appended, true, Entries, Packed);
    if (!ArchiveOnly.empty()) WriteChecked(ArchiveOnly, {}, packer::ArchiveBytes(Packed, 0), false, Entries, Packed);
    std::printf("make-setup: wrote %s (%zu entries, payload %zu bytes); every entry read back and checked\n",
                Out.c_str(), Entries.size(), Appended.size());
    return 0;
  } catch (const Refusal& E) {
    std::fprintf(stderr, "make-setup: %s\n", E.what());
  } catch (const std::exception& E) {
    std::fprintf(stderr, "make-setup: %s\n", plat::AnsiToUtf8(E.what()).c_str());
  }
  return 1;
}
