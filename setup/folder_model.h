#pragma once
// The folder dialog's model: the folder list in the classic style (the current
// folder's ancestors from the drive root down, then its subfolders), the drive
// list, and the free folder text that is the dialog's result. Plain C++ over a
// small source of folders, so tests drive it without a window or a prefix.
#include <string>
#include <vector>

namespace setup {

// Where the dialog learns about folders: the Windows view of the prefix in the
// program, a fake in tests.
class TFolderSource {
 public:
  virtual ~TFolderSource() = default;
  // The program's folder test: the folder followed by "\nul" exists.
  virtual bool FolderExists(const std::string& Path) = 0;
  // Drives as lower-case letters with a colon ("c:").
  virtual std::vector<std::string> Drives() = 0;
  // Names of the folders directly inside Path; false when it cannot be read.
  virtual bool Subfolders(const std::string& Path, std::vector<std::string>& Names) = 0;
  virtual std::string CurrentFolder() = 0;
};

struct TFolderEntry {
  std::string FText;   // as shown: "c:\" for a root, else the folder's name
  std::string FPath;   // the folder it stands for
  int FLevel = 0;      // indentation: 0 for the root
  bool FOpen = false;  // an ancestor or the current folder (drawn as an open folder)
  // False for a folder whose name Windows programs cannot use: characters
  // outside the ANSI code page come as '?' and the folder cannot be chosen.
  bool FUsable = true;
};

class TFolderSelectModel {
 public:
  explicit TFolderSelectModel(TFolderSource& Source);

  // FormCreate: "C:\Quillet" when it exists, else "C:\" when it exists, else
  // the current folder; then the text is "C:\Quillet" whatever the list shows.
  void Create();

  // Moves the list to a folder (FolderListChange then copies it into the
  // text). False, with the list unchanged, when the folder cannot be read.
  bool MoveTo(const std::string& Path);
  // A click (activation) on a list entry moves the list there; an unusable
  // entry is refused and nothing changes.
  bool OpenEntry(int Index);
  // Choosing a drive moves the list to that drive's root.
  bool ChooseDrive(const std::string& Drive);

  const std::string& Directory() const { return FDirectory; }
  const std::vector<TFolderEntry>& Entries() const { return FEntries; }
  int CurrentEntry() const { return FCurrentEntry; }
  const std::vector<std::string>& Drives() const { return FDrives; }
  std::string Drive() const;  // drive of the current folder ("c:"), or empty

  // The folder text: the dialog's result, free text, never checked.
  const std::string& Text() const { return FText; }
  void SetText(const std::string& Text) { FText = Text; }

  // "C:\A\B\" -> "C:\A\B"; "c:" -> "C:\"; the drive letter upper-cased.
  static std::string Normalise(const std::string& Path);

 private:
  TFolderSource& FSource;
  std::string FDirectory;
  std::vector<TFolderEntry> FEntries;
  int FCurrentEntry = -1;
  std::vector<std::string> FDrives;
  std::string FText;
};

}  // namespace setup
