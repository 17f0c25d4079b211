/*
 * Builds the classic folder list from a TFolderSource. MoveTo normalises a path and asks the
 * source for its subfolders first. Only when that succeeds does it split the path and rebuild the
 * entries: the ancestors as open folders, then the children one level deeper. OpenEntry and
 * ChooseDrive both go through MoveTo, so a failed move leaves the entries, the directory and the
 * text unchanged. Drive letters are upper-cased in paths and lower-cased for display.
 */
#include "setup/folder_model.h"

#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

namespace setup {

namespace {

bool HasDrive(const std::string& Path) {
  // Only the first two characters are checked, so "C:foo" also counts as having a drive.
  return Path.size() >= 2 && std::isalpha(static_cast<unsigned char>(Path[0])) && Path[1] == ':';
}

// Splits a folder path into its root ("C:\" or the path's first part) and the
// names below it.
void Split(const std::string& Path, std::string& Root, std::vector<std::string>& Names) {
  Names.clear();
  std::size_t Start;
  if (HasDrive(Path)) {
    Root = Path.substr(0, 2) + "\\";
    Start = 3;
  } else {
    // The names stay empty, so a path such as "\\server\share" becomes a single entry at level 0.
    Root = Path;  // a path outside the drives is shown as one entry
    return;
  }
  while (Start < Path.size()) {
    std::size_t End = Path.find('\\', Start);
    if (End == std::string::npos) End = Path.size();
    // Empty parts are dropped, so "C:\A\\B" gives the names A and B.
    if (End > Start) Names.push_back(Path.substr(Start, End - Start));
    Start = End + 1;
  }
}

// A name that holds a character no Windows name can hold: '?' stands for one
// the ANSI code page lacks.
bool IsUsableName(const std::string& Name) {
  for (unsigned char C : Name)
    if (C < 0x20 || C == '?' || C == '*' || C == '<' || C == '>' || C == '|' || C == '"') return false;
  return true;
}

std::string Lower(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

}  // namespace

TFolderSelectModel::TFolderSelectModel(TFolderSource& Source) : FSource(Source) {}

std::string TFolderSelectModel::Normalise(const std::string& Path) {
  std::string P = Path;
  if (HasDrive(P)) {
    P[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(P[0])));
    if (P.size() == 2) P += '\\';
  }
  // Trailing backslashes are trimmed but the root's is kept: "C:\" stays and a lone "\" stays. An
  // empty path stays empty, and MoveTo then refuses it.
  const std::size_t Keep = HasDrive(P) ? 3 : 1;
  while (P.size() > Keep && P.back() == '\\') P.pop_back();
  return P;
}

void TFolderSelectModel::Create() {
  FDrives = FSource.Drives();
  if (FSource.FolderExists("C:\\Quillet")) {
    MoveTo("C:\\Quillet");
  } else if (FSource.FolderExists("C:\\")) {
    MoveTo("C:\\");
  } else {
    MoveTo(FSource.CurrentFolder());
  }
  // Set after the move, which would otherwise have put the moved-to folder into the text.
  FText = "C:\\Quillet";
}

bool TFolderSelectModel::MoveTo(const std::string& RawPath) {
  const std::string Path = Normalise(RawPath);
  std::vector<std::string> Children;
  // The subfolders are read before anything is cleared; this ordering is what keeps the list
  // intact on failure.
  if (Path.empty() || !FSource.Subfolders(Path, Children)) return false;

  std::string Root;
  std::vector<std::string> Names;
  Split(Path, Root, Names);

  FEntries.clear();
  // For "C:\" the shown text is "c:\" while the path keeps "C:\".
  FEntries.push_back({HasDrive(Root) ? Lower(Root) : Root, Root, 0, true});
  std::string Walk = Root;
  int Level = 0;
  for (const std::string& Name : Names) {
    // The root already ends in a backslash. For "C:\A\B" this gives "c:\" (level 0), "A" at "C:\A"
    // (level 1) and "B" at "C:\A\B" (level 2).
    if (Walk.back() != '\\') Walk += '\\';
    Walk += Name;
    FEntries.push_back({Name, Walk, ++Level, true});
  }
  // The last ancestor is the folder itself: index 2 in the example above.
  FCurrentEntry = static_cast<int>(FEntries.size()) - 1;
  const std::string Parent = Path.back() == '\\' ? Path : Path + "\\";
  for (const std::string& Child : Children)
    FEntries.push_back({Child, Parent + Child, Level + 1, false, IsUsableName(Child)});

  FDirectory = Path;
  FText = FDirectory;  // FolderListChange
  return true;
}

bool TFolderSelectModel::OpenEntry(int Index) {
  if (Index < 0 || Index >= static_cast<int>(FEntries.size()) || !FEntries[Index].FUsable) return false;
  return MoveTo(FEntries[Index].FPath);
}

bool TFolderSelectModel::ChooseDrive(const std::string& Drive) {
  if (!HasDrive(Drive)) return false;
  // Anything after the colon is ignored, so "d:" and "d:\x" both move to "D:\".
  return MoveTo(Drive.substr(0, 2) + "\\");
}

std::string TFolderSelectModel::Drive() const {
  // Lower-cased to match the drive list's format. It is empty when no move has succeeded or the
  // folder has no drive.
  return HasDrive(FDirectory) ? Lower(FDirectory.substr(0, 2)) : std::string();
}

}  // namespace setup
