/*
 * Decides whether a recorded change lies within what an installation into one destination can have
 * made, and reads and writes a record's destination line. ScopeOf builds the scope from a fresh
 * discovery of the prefix. OutsideScope then checks each change by its kind: folders and files
 * through WithinFolder, which compares host paths with links resolved; help lines through
 * SameFolder against the contents files; keys and values against the footprint. An empty answer
 * means the change is allowed, and any other text is the reason it is not.
 */
#include "install/installation_scope.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "install/extract_payload.h"
#include "install/footprint.h"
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

// DestinationLine and IsDestinationLine put the change format's folder-path text behind this word,
// so a destination line encodes its path exactly as a created-folder line does.
constexpr const char* kDestinationWord = "destination ";

std::string Normal(const std::string& Path) { return plat::AnsiUpper(plat::SingleSeparators(Path)); }

bool HasDotComponent(const std::string& Path) {
  // Both separators split the path, so "a\.\b" and "a/../b" are caught, while a name such as "..x"
  // is not a dot component.
  for (const std::string_view Part : plat::SplitPathParts(Path, "\\/"))
    if (Part == "." || Part == "..") return true;
  return false;
}

// The host path with every existing part resolved through its links.
std::string RealHost(const std::string& WindowsPath) {
  const plat::ResolvedPath Resolved = plat::ResolveWindowsPath(WindowsPath);
  // A path that does not exist yet is still resolved, since a journaled folder may not have been
  // made; any other error gives empty text, which WithinFolder treats as not within.
  if (Resolved.Error != plat::kErrSuccess && Resolved.Error != plat::kErrFileNotFound &&
      Resolved.Error != plat::kErrPathNotFound)
    return {};
  return plat::RealPathOfAnyPath(Resolved.Host);
}

// The keys and values the run writes: a row of the footprint.
std::string OutsideRegistry(const TChange& Change) {
  // Any change that has a footprint row is allowed; a removed value is reported with the same
  // words as a set one.
  if (FootprintRowOf(Change)) return {};
  return Change.Kind == TChangeKind::KeyCreated ? "a key setup never creates" : "a value setup never writes";
}

}  // namespace

std::string Shown(const std::string& Text) {
  std::string Out;
  // Bytes from 0x80 up pass unchanged; for example "a\nb\t" becomes "a b\x09".
  for (const unsigned char C : Text) {
    if (C == '\n') {
      Out += ' ';
    } else if (C < 0x20 || C == 0x7F) {
      // Eight bytes hold "\xNN" and its terminating NUL.
      char Buf[8];
      std::snprintf(Buf, sizeof Buf, "\\x%02X", C);
      Out += Buf;
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

// Text only, with no link resolution, unlike WithinFolder.
bool SameFolder(const std::string& A, const std::string& B) { return Normal(A) == Normal(B); }

bool WithinFolder(const std::string& Path, const std::string& Folder, bool OrSame) {
  // An empty folder is rejected before any resolution.
  if (HasDotComponent(Path) || Folder.empty()) return false;
  const std::string Real = RealHost(Path), Base = RealHost(Folder);
  if (Real.empty() || Base.empty()) return false;
  if (Real == Base) return OrSame;
  // The '/' test keeps "/d/destx/a" out of "/d/dest", while "/d/dest/a" passes; a base of "/"
  // needs it skipped, because the next character is not another '/'.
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
  // "Empty" is discovery's default for a missing value.
  if (!st_ProgramFilesDir.empty() && st_ProgramFilesDir != "Empty") {
    Scope.Trees.push_back(MakerFolder(st_ProgramFilesDir));
    Scope.Trees.push_back(st_ProgramFilesDir + st_DatabaseSubPath);
  }
  if (b_Delphi3) Scope.ContentsFiles.push_back(HelpContentsFile(kDelphi3Footprint, st_Delphi3Root));
  if (b_Delphi4) Scope.ContentsFiles.push_back(HelpContentsFile(kDelphi4Footprint, st_Delphi4Root));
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
      // A created folder may be the destination or a tree root itself.
      if (WithinFolder(Change.Path, Scope.DestDir, true)) return {};
      for (const std::string& Tree : Scope.Trees)
        if (WithinFolder(Change.Path, Tree, true)) return {};
      return "the folder " + Change.Path + " lies outside what setup installs";
    case TChangeKind::FileWritten: {
      const bool Inside = [&] {
        if (WithinFolder(Change.Path, Scope.DestDir, false)) return true;
        for (const std::string& Tree : Scope.Trees)
          if (WithinFolder(Change.Path, Tree, false)) return true;
        const std::string_view Folder = plat::FolderPart(Change.Path, "\\/");
        // A system-folder file must sit strictly below that folder, and its own folder must be
        // that folder or below it.
        return !Scope.SystemFolder.empty() && !Folder.empty() &&
               WithinFolder(std::string(Folder), Scope.SystemFolder, true) &&
               WithinFolder(Change.Path, Scope.SystemFolder, false);
      }();
      if (!Inside) return "the file " + Change.Path + " lies outside what setup installs";
      // A kept copy is accepted only strictly below the destination's backup folder.
      if (!Change.Backup.empty() && !WithinFolder(Change.Backup, BackupFolderOf(Scope.DestDir), false))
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
  // Reached only for a kind outside the listed ones.
  return "an unknown change";
}

std::string InstallationOfPackage(const std::string& ValueName) {
  const std::string Upper = plat::AnsiUpper(ValueName);
  for (const char* Folder : {"\\D3\\", "\\D4\\"}) {
    // The last occurrence counts, and "\D3\" is tried before "\D4\"; "C:\Q\D3\a.dpl" gives "C:\Q",
    // and a match at position 0 gives empty text.
    const std::size_t At = Upper.rfind(Folder);
    if (At != std::string::npos && At > 0) return ValueName.substr(0, At);
  }
  return {};
}

std::string DestinationLine(const std::string& DestDir) {
  // The prefix "created folder " of the formatted change is cut off and replaced with the word.
  return kDestinationWord + FormatChange(TChange::Folder(DestDir)).substr(std::string("created folder ").size());
}

bool IsDestinationLine(const std::string& Line, std::string& DestDir) {
  if (Line.rfind(kDestinationWord, 0) != 0) return false;
  TChange Change;
  std::string Ignored;
  // The line is rebuilt as a folder change and parsed back, so both functions share one parser;
  // text that does not parse is not a destination line.
  if (!ParseChange("created folder " + Line.substr(std::string(kDestinationWord).size()), Change, Ignored))
    return false;
  DestDir = Change.Path;
  return true;
}

}  // namespace install
