// The checks before an installation run's first change.
#include "install/checks.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "engine/zip_types.h"
#include "install/extract_payload.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/install_view.h"
#include "install/payload_layout.h"
#include "install/registry_wrapper.h"
#include "install/run_lock.h"
#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/registry.h"

namespace install {

namespace {

constexpr const char* kNewCopy = " Obtain a new copy of the setup program.";

// Every refusal is an ERunRefused carrying the whole message; CheckArchive rethrows it untouched,
// so its own wrapping is not added a second time.
[[noreturn]] void Refuse(const std::string& Text) { throw ERunRefused(Text); }

}  // namespace

void CheckPrefix() {
  const plat::WinePrefix* Prefix = plat::CurrentPrefix();
  if (!Prefix) Refuse(plat::PrefixError());
  // The hive files are named by host path; each is mapped to its Windows form before asking what
  // kind of entry it is.
  for (const char* Hive : {"system.reg", "user.reg"}) {
    const std::string Host = Prefix->Root + "/" + Hive;
    if (plat::GetEntryKind(plat::WindowsFormOfHostPath(Host)) != plat::TEntryKind::File)
      Refuse("The Wine prefix " + plat::Utf8ToAnsi(Prefix->Root) + " has no registry file " + Hive +
             ": it is not a whole prefix (let Wine make it, with 'wineboot -i')");
  }
  for (const plat::RootKey Root : {plat::RootKey::LocalMachine, plat::RootKey::CurrentUser}) {
    plat::RegistryKey Key;
    // Opening each root key itself tests that the hive can be read; the registry layer's own
    // detail is preferred over the generic text of the code.
    const plat::WinError Error = plat::RegOpenKey(Root, "", false, Key);
    if (Error != plat::kErrSuccess) {
      const std::string Detail = plat::RegistryFailureDetail();
      Refuse("The registry of the Wine prefix cannot be read: " +
             (Detail.empty() ? plat::WinErrorText(Error) : Detail));
    }
  }
  if (plat::RegistryServerRunning()) Refuse(std::string("Nothing was changed. ") + kServerRunningAdvice);
}

namespace {

void CheckIdes(const TInstallChoices& Choices) {
  // Refuses only when a version was asked for and discovery did not find it; a version that is not
  // asked for passes either way.
  const auto Require = [](bool Asked, bool Found, const char* Name, TDelphiVersion Version) {
    if (Asked && !Found)
      Refuse(std::string(Name) + " is not installed in this Wine prefix (no RootDir under HKEY_LOCAL_MACHINE\\" +
             DelphiKey(Version) + ")");
  };
  Require(Choices.RequireDelphi3, b_Delphi3, "Delphi 3", TDelphiVersion::Delphi3);
  Require(Choices.RequireDelphi4, b_Delphi4, "Delphi 4", TDelphiVersion::Delphi4);
  const std::string Where =
      " (ProgramFilesDir under HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion)";
  // The text "Empty" is refused just as a missing value is.
  if (st_ProgramFilesDir.empty() || st_ProgramFilesDir == "Empty")
    Refuse("The Wine prefix does not name its Program Files folder" + Where);
  // The Program Files folder must pass the same path rules as a destination, and it must exist as
  // a folder.
  if (!DestinationProblem(st_ProgramFilesDir).empty() || !plat::DirectoryExists(st_ProgramFilesDir))
    Refuse("The Program Files folder of the Wine prefix, " + st_ProgramFilesDir + ", is not a folder" + Where);
}

// The parts the run extracts, as discovery left them.
std::vector<TPayloadPart> ChosenParts() {
  // The tables part always comes first; each other part follows in this fixed order, only when
  // discovery set its flag.
  std::vector<TPayloadPart> Parts{TPayloadPart::Tables};
  if (b_Delphi3) Parts.push_back(TPayloadPart::Delphi3);
  if (b_Delphi4) Parts.push_back(TPayloadPart::Delphi4);
  if (b_Help) Parts.push_back(TPayloadPart::Help);
  if (b_Demo) Parts.push_back(TPayloadPart::Demo);
  if (b_Utility) Parts.push_back(TPayloadPart::Utility);
  return Parts;
}

// Names at most Named items and counts the rest: with 7 items and Named 5, the text ends "; and 2
// more".
std::string Joined(const std::vector<std::string>& Items, std::size_t Named = 5) {
  std::string Text;
  for (std::size_t I = 0; I < Items.size() && I < Named; ++I) Text += (I ? "; " : "") + Items[I];
  if (Items.size() > Named) Text += "; and " + std::to_string(Items.size() - Named) + " more";
  return Text;
}

// The archive opens, holds what the chosen parts register, and every entry
// they extract decodes to its CRC-32. Fills the bytes each row's folder gets.
void CheckArchive(std::map<std::string, std::uint64_t>& BytesPerFolder) {
  const std::string ArchivePath = PayloadArchivePath();
  std::vector<TPayloadRowPlan> Rows;
  try {
    Rows = PayloadRowPlan();
  } catch (const plat::Exception& Failure) {
    Refuse(Failure.what());
  }
  ar::TArUnZipper Zip;
  std::vector<std::string> Damaged;
  // A failure that closes the archive (a part that is not there) makes the
  // entries after it fail to find an archive at all; the failure before,
  // which names what is missing, is the one to tell.
  std::exception_ptr LastFailure;
  // Each failing entry is listed with the engine's reason, and the exception in flight is kept so
  // that a later no-archive failure can be replaced by it.
  Zip.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType,
                                 ar::TArErrorClass ErrorClass, std::int32_t ErrorCode) {
    Damaged.push_back(Item->GetStoredName() + " (" + PayloadFailureText(ErrorClass, ErrorCode) + ")");
    LastFailure = std::current_exception();
  };
  try {
    Zip.SetFileName(ArchivePath);
    if (!Zip.Archive()) Refuse("The setup files are damaged: " + ArchivePath + " cannot be opened." + kNewCopy);
    std::vector<std::string> Names;
    for (int I = 0; I < Zip.Archive()->Count(); ++I) Names.push_back(Zip.Archive()->Items(I)->GetStoredName());
    std::vector<std::string> Missing;
    // Missing names from all chosen parts are gathered first, so that one refusal names up to
    // eight of them.
    for (const TPayloadPart Part : ChosenParts())
      for (const std::string& Name : MissingFiles(Names, Part)) Missing.push_back(Name);
    if (!Missing.empty())
      Refuse("The setup program is incomplete: its archive " + ArchivePath + " lacks " + Joined(Missing, 8) + "." +
             kNewCopy);
    for (const TPayloadRowPlan& Row : Rows) {
      for (int I = 0; I < Zip.Archive()->Count(); ++I) {
        const ar::TArArchiveItem& Item = *Zip.Archive()->Items(I);
        if (!Item.MatchesFileMask(Row.Mask)) continue;
        // Sizes are totalled per row's base folder for CheckRoom; an entry that matches two rows
        // counts in both.
        BytesPerFolder[Row.BaseFolder] += Item.GetUncompressedSize();
        // Its bare name in the row's folder: a device would swallow it.
        if (EntryNamesDevice(Item.GetStoredName())) Damaged.push_back(Item.GetStoredName() + " (the name is a device)");
      }
      // A set on removable disks is not read twice: it is tested as it is extracted.
      if (!PayloadOnRemovableDisks(*Zip.Archive())) TestPayloadRow(Zip, Row.Mask);
    }
  } catch (const ERunRefused&) {
    throw;
  } catch (const std::exception& Failure) {
    // The archive is closed here, as on the normal path below, before the refusal is raised.
    Zip.SetFileName("");
    // The engine's messages name the archive where they concern it.
    std::string Message = Failure.what();
    // The message is replaced only for a no-archive failure that follows a caught item failure.
    if (LastFailure && dynamic_cast<const ar::EArNoArchive*>(&Failure)) {
      try {
        std::rethrow_exception(LastFailure);
      } catch (const std::exception& Earlier) {
        Message = Earlier.what();
      }
    }
    // The full archive path is appended only when the message does not already contain the
    // archive's bare file name.
    const std::string Bare(plat::NamePart(ArchivePath));
    const bool Named = Message.find(Bare) != std::string::npos;
    Refuse("The setup files are damaged: " + Message + (Named ? "" : " (" + ArchivePath + ")") + "." + kNewCopy);
  }
  Zip.SetFileName("");
  // Damaged entries, from the callback or the device-name test, refuse the run only after the
  // archive is closed; the message names at most five.
  if (!Damaged.empty()) Refuse("The setup files are damaged: " + Joined(Damaged) + "." + kNewCopy);
}

// The folder tree can be made by the rules the run makes it by: one level at
// a time, each parent there or made before it, each name valid, each parent
// writable.
bool CheckFolders() {
  // Compared as Windows reads them: a destination typed with a trailing
  // backslash gives folders with a doubled one.
  std::vector<std::string> Made;
  // The comparison is on upper-cased ANSI forms, so a parent planned with different letter case
  // still counts as planned.
  const auto Planned = [&Made](const std::string& Folder) {
    for (const std::string& Earlier : Made)
      if (plat::AnsiUpper(Earlier) == plat::AnsiUpper(Folder)) return true;
    return false;
  };
  for (const std::string& Folder : FolderTree()) {
    // Existing folders are not added to Made; DirectoryExists already accepts them as parents.
    if (plat::DirectoryExists(Folder)) continue;
    std::string Reason;
    const std::string Single = plat::SingleSeparators(Folder);
    const std::string Parent(plat::FolderPart(Single));
    const plat::ResolvedPath Resolved = plat::ResolveWindowsPath(Folder);
    // The order of these tests picks the reported reason: an invalid name or a device, then
    // another entry at the path, then a missing parent, then a folder that cannot be written.
    if (Resolved.Error == plat::kErrInvalidName || Resolved.IsDevice) {
      Reason = plat::WinErrorText(plat::kErrInvalidName);
    } else if (plat::GetEntryKind(Folder) != plat::TEntryKind::None) {
      Reason = plat::WinErrorText(plat::kErrAlreadyExists);
    } else if (Parent.empty() || (!plat::DirectoryExists(Parent) && !Planned(Parent))) {
      Reason = plat::WinErrorText(plat::kErrPathNotFound);
    } else if (!plat::FolderWritable(Folder)) {
      Reason = plat::WinErrorText(plat::LastError());
    }
    if (!Reason.empty()) {
      // Only the first folder that fails is reported; the caller gets false, not a refusal.
      ReportFoldersNotCreated(Folder, Reason);
      return false;
    }
    // Kept in single-separator form, so that later Parent strings, made the same way, compare
    // equal to it.
    Made.push_back(Single);
  }
  return true;
}

}  // namespace

// Folders are grouped by disk id, so that folders on one disk add their bytes together; any folder
// that cannot be written refuses the run first.
void CheckRoom(const std::map<std::string, std::uint64_t>& BytesPerFolder) {
  std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> Disks;  // id -> need, free
  std::map<std::uint64_t, std::string> DiskFolder;
  for (const auto& [Folder, Bytes] : BytesPerFolder) {
    if (!plat::FolderWritable(Folder))
      Refuse("Nothing was changed: files cannot be written to " + Folder + ": " +
             plat::WinErrorText(plat::LastError()));
    std::uint64_t Free = 0, Disk = 0;
    // A folder whose free space cannot be read is skipped, and its bytes count toward no disk.
    if (!plat::GetDiskFreeSpace(Folder, Free, Disk)) continue;
    auto& Entry = Disks[Disk];
    Entry.first += Bytes;
    Entry.second = Free;
    // emplace keeps the first folder seen on each disk; that is the folder the message names.
    DiskFolder.emplace(Disk, Folder);
  }
  for (const auto& [Disk, NeedAndFree] : Disks) {
    // Room for the record and the journal besides the files.
    const std::uint64_t Need = NeedAndFree.first + 64 * 1024;
    if (Need > NeedAndFree.second)
      Refuse("Nothing was changed: there is not enough room on the disk of " + DiskFolder[Disk] + " (" +
             plat::WinErrorText(plat::kErrDiskFull) + "): the files need " + std::to_string(Need / 1024) +
             " KB, and " + std::to_string(NeedAndFree.second / 1024) + " KB are free");
  }
}

// Returns empty when the path can be used, else a reason that completes "cannot be used: ". Only
// the text and the drive are examined; the folder itself need not exist.
std::string DestinationProblem(const std::string& DestDir) {
  // A letter, a colon and a separator: "C:\Quillet" and "c:/Quillet" pass, while "C:Quillet" and a
  // UNC path fail.
  const bool Drive = DestDir.size() >= 3 &&
                     ((DestDir[0] >= 'A' && DestDir[0] <= 'Z') || (DestDir[0] >= 'a' && DestDir[0] <= 'z')) &&
                     DestDir[1] == ':' && (DestDir[2] == '\\' || DestDir[2] == '/');
  if (!Drive) return "it is not an absolute Windows path with a drive letter (such as C:\\Quillet)";
  // Only "C:\" is resolved, so this tests that the drive is there and nothing else.
  if (plat::ResolveWindowsPath(DestDir.substr(0, 3)).Error != plat::kErrSuccess)
    return "the Wine prefix has no drive " + DestDir.substr(0, 2);
  std::size_t Folders = 0;
  // Empty parts from doubled or trailing separators are skipped, so "C:\Quillet\" counts one
  // folder.
  for (const std::string_view Part : plat::SplitPathParts(std::string_view(DestDir).substr(3), "\\/")) {
    const std::string Name(Part);
    if (Name.empty()) continue;
    if (Name == "." || Name == "..") return "\"" + Name + "\" is not the name of a folder";
    if (Name.back() == '.' || Name.back() == ' ')
      return "the folder name \"" + Name + "\" ends in a dot or a space, which Windows drops";
    for (const unsigned char C : Name)
      if (C < 0x20 || std::string_view("*?<>|\":").find(static_cast<char>(C)) != std::string_view::npos)
        return "the folder name \"" + Name + "\" holds a character that Windows does not allow";
    // Each name is tested as if it sat directly under C:\, so a device name is caught whatever the
    // drive.
    if (plat::IsDevicePath("C:\\" + Name)) return "\"" + Name + "\" is the name of a device";
    ++Folders;
  }
  // "C:\" and "C:\\" have no folder parts, so both end up here.
  if (Folders == 0) return "it is the root of a drive; name a folder below it (such as C:\\Quillet)";
  return {};
}

// Returns false only when a folder cannot be made, which CheckFolders has already reported; every
// other problem raises ERunRefused. The checks on path, prefix and folders run before the archive
// is read, and CheckRoom uses the totals that CheckArchive fills.
bool CheckBeforeChanges(const TInstallChoices& Choices) {
  if (const std::string Problem = DestinationProblem(st_DestDir); !Problem.empty())
    Refuse("The destination folder " + st_DestDir + " cannot be used: " + Problem);
  CheckPrefix();
  CheckIdes(Choices);
  if (!CheckFolders()) return false;
  std::map<std::string, std::uint64_t> BytesPerFolder;
  CheckArchive(BytesPerFolder);
  CheckRoom(BytesPerFolder);
  return true;
}

}  // namespace install
