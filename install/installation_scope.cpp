#include "install/installation_scope.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "install/extract_payload.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/registry_wrapper.h"
#include "install/uninstall_record.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/host_file.h"
#include "platform/path_parts.h"
#include "platform/paths.h"

namespace install {

namespace {

// The description every package value of ours holds.
constexpr const char* kDescription = "Quilmark Edit for the BDE";
constexpr const char* kDestinationWord = "destination ";

std::string Normal(const std::string& Path) { return plat::AnsiUpper(plat::SingleSeparators(Path)); }

bool HasDotComponent(const std::string& Path) {
  for (const std::string_view Part : plat::SplitPathParts(Path, "\\/"))
    if (Part == "." || Part == "..") return true;
  return false;
}

// The host path with every existing part resolved through its links.
std::string RealHost(const std::string& WindowsPath) {
  const plat::ResolvedPath Resolved = plat::ResolveWindowsPath(WindowsPath);
  if (Resolved.Error != plat::kErrSuccess && Resolved.Error != plat::kErrFileNotFound &&
      Resolved.Error != plat::kErrPathNotFound)
    return {};
  return plat::RealPathOfAnyPath(Resolved.Host);
}

bool KeyIs(const TChange& Change, plat::RootKey Root, const std::string& Key) {
  return Change.Root == Root && plat::AnsiUpper(Change.Path) == plat::AnsiUpper(Key);
}

bool NameIs(const TChange& Change, const std::string& Name) {
  return plat::AnsiUpper(Change.ValueName) == plat::AnsiUpper(Name);
}

bool HoldsDescription(const TValueState& State) {
  std::string Text;
  return State.Present && State.Utf8Text(Text) && Text == kDescription;
}

// The keys and values the run writes.
std::string OutsideRegistry(const TChange& Change) {
  const std::string Key = plat::AnsiUpper(Change.Path);
  const bool Machine = Change.Root == plat::RootKey::LocalMachine;
  const bool User = Change.Root == plat::RootKey::CurrentUser;
  const std::string Entry = kUninstallEntryKey;
  if (Change.Kind == TChangeKind::KeyCreated) {
    if (Machine && (KeyIs(Change, Change.Root, "Software\\Kelverin") ||
                    KeyIs(Change, Change.Root, "Software\\Kelverin\\Common") ||
                    KeyIs(Change, Change.Root, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall") ||
                    KeyIs(Change, Change.Root, Entry)))
      return {};
    for (const char* Version : {"3.0", "4.0"})
      for (const char* Sub : {"Known Packages", "Library", "Palette"})
        if (User && KeyIs(Change, Change.Root, std::string("Software\\Borland\\Delphi\\") + Version + "\\" + Sub))
          return {};
    return "a key setup never creates";
  }
  if (Machine && KeyIs(Change, Change.Root, "Software\\Kelverin\\Common") && NameIs(Change, "Databases")) return {};
  if (Machine && KeyIs(Change, Change.Root, "Software\\Microsoft\\Windows\\Help") &&
      (NameIs(Change, "QUILLETB.HLP") || NameIs(Change, "QUILLETB.CNT")))
    return {};
  if (Machine && KeyIs(Change, Change.Root, Entry)) return {};
  for (const char* Version : {"3.0", "4.0"}) {
    const std::string Base = std::string("Software\\Borland\\Delphi\\") + Version + "\\";
    if (!User) break;
    if (KeyIs(Change, Change.Root, Base + "Known Packages") &&
        (HoldsDescription(Change.Written) || HoldsDescription(Change.Previous)))
      return {};
    if (KeyIs(Change, Change.Root, Base + "Library") &&
        NameIs(Change, std::string(Version) == "3.0" ? "SearchPath" : "Search Path"))
      return {};
    if (KeyIs(Change, Change.Root, Base + "Palette") && NameIs(Change, "Quillet BDE")) return {};
  }
  (void)Key;
  return "a value setup never writes";
}

}  // namespace

std::string Shown(const std::string& Text) {
  std::string Out;
  for (const unsigned char C : Text) {
    if (C == '\n') {
      Out += ' ';
    } else if (C < 0x20 || C == 0x7F) {
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\x%02X", C);
      Out += Buf;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

bool SameFolder(const std::string& A, const std::string& B) { return Normal(A) == Normal(B); }

bool WithinFolder(const std::string& Path, const std::string& Folder, bool OrSame) {
  if (HasDotComponent(Path) || Folder.empty()) return false;
  const std::string Real = RealHost(Path), Base = RealHost(Folder);
  if (Real.empty() || Base.empty()) return false;
  if (Real == Base) return OrSame;
  return Real.size() > Base.size() && Real.compare(0, Base.size(), Base) == 0 &&
         (Base == "/" || Real[Base.size()] == '/');
}

TInstallationScope ScopeOf(const std::string& DestDir) {
  TInstallationScope Scope;
  Scope.DestDir = DestDir;
  // Discovery on every IDE, for their contents files; the run's own
  // settings are left as they were.
  const bool Delphi3 = b_Delphi3, Delphi4 = b_Delphi4;
  const std::string Root3 = st_Delphi3Root, Root4 = st_Delphi4Root, ProgramFiles = st_ProgramFilesDir,
                    SubPath = st_DatabaseSubPath;
  b_Delphi3 = b_Delphi4 = true;
  ReadEnvironment();
  Scope.SystemFolder = GetSystemFolder();
  if (!st_ProgramFilesDir.empty() && st_ProgramFilesDir != "Empty") {
    Scope.Trees.push_back(st_ProgramFilesDir + "\\Kelverin");
    Scope.Trees.push_back(st_ProgramFilesDir + st_DatabaseSubPath);
  }
  if (b_Delphi3) Scope.ContentsFiles.push_back(st_Delphi3Root + "\\Help\\Delphi3.Cnt");
  if (b_Delphi4) Scope.ContentsFiles.push_back(st_Delphi4Root + "\\Help\\Delphi4.Cnt");
  b_Delphi3 = Delphi3;
  b_Delphi4 = Delphi4;
  st_Delphi3Root = Root3;
  st_Delphi4Root = Root4;
  st_ProgramFilesDir = ProgramFiles;
  st_DatabaseSubPath = SubPath;
  return Scope;
}

std::string OutsideScope(const TChange& Change, const TInstallationScope& Scope) {
  switch (Change.Kind) {
    case TChangeKind::FolderCreated:
      if (WithinFolder(Change.Path, Scope.DestDir, true)) return {};
      for (const std::string& Tree : Scope.Trees)
        if (WithinFolder(Change.Path, Tree, true)) return {};
      return "the folder " + Change.Path + " lies outside what setup installs";
    case TChangeKind::FileWritten: {
      const bool Inside = [&] {
        if (WithinFolder(Change.Path, Scope.DestDir, false)) return true;
        for (const std::string& Tree : Scope.Trees)
          if (WithinFolder(Change.Path, Tree, false)) return true;
        const std::size_t Cut = Change.Path.find_last_of("\\/");
        return !Scope.SystemFolder.empty() && Cut != std::string::npos &&
               WithinFolder(Change.Path.substr(0, Cut), Scope.SystemFolder, true) &&
               WithinFolder(Change.Path, Scope.SystemFolder, false);
      }();
      if (!Inside) return "the file " + Change.Path + " lies outside what setup installs";
      if (!Change.Backup.empty() &&
          !WithinFolder(Change.Backup, Scope.DestDir + "\\" + kBackupFolderName, false))
        return "the kept copy " + Change.Backup + " lies outside the destination's folder of kept copies";
      return {};
    }
    case TChangeKind::HelpLinesAdded:
      for (const std::string& File : Scope.ContentsFiles)
        if (SameFolder(File, Change.Path) && !HasDotComponent(Change.Path)) return {};
      return "the file " + Change.Path + " is not a help contents file of Delphi 3 or 4 in this prefix";
    case TChangeKind::KeyCreated:
    case TChangeKind::ValueSet:
    case TChangeKind::ValueRemoved:
      return OutsideRegistry(Change);
  }
  return "an unknown change";
}

std::string InstallationOfPackage(const std::string& ValueName) {
  const std::string Upper = plat::AnsiUpper(ValueName);
  for (const char* Folder : {"\\D3\\", "\\D4\\"}) {
    const std::size_t At = Upper.rfind(Folder);
    if (At != std::string::npos && At > 0) return ValueName.substr(0, At);
  }
  return {};
}

std::string DestinationLine(const std::string& DestDir) {
  return kDestinationWord + FormatChange(TChange::Folder(DestDir)).substr(std::string("created folder ").size());
}

bool IsDestinationLine(const std::string& Line, std::string& DestDir) {
  if (Line.rfind(kDestinationWord, 0) != 0) return false;
  TChange Change;
  std::string Ignored;
  if (!ParseChange("created folder " + Line.substr(std::string(kDestinationWord).size()), Change, Ignored))
    return false;
  DestDir = Change.Path;
  return true;
}

}  // namespace install
