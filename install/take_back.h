#pragma once
// Taking changes back: each kind of change on its own, and the lines of a
// record or journal from the last to the first.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "install/change.h"
#include "install/uninstall_record.h"

namespace install {

enum class TTakeBack { Done, Kept, Failed };

struct TUninstallReport {
  struct TLine {
    TTakeBack Outcome;
    std::string Text;  // what was done or kept, naming the file, folder, key or value
  };
  std::string RecordPath;
  std::string DestDir;         // of the uninstall
  std::vector<TLine> Lines;    // in the order the changes were taken back
  bool RecordRemoved = false;  // everything was taken back
  bool RolledForward = false;  // an interrupted uninstall was finished
  int Count(TTakeBack Outcome) const;
  // What was kept or failed, one "; " between each.
  std::string NotTakenBack() const;
};

// What became of one change.
struct TTakeBackResult {
  TTakeBack Outcome;
  std::string Text;
  bool StaysInRecord;  // a later uninstall can still take it back
};

// Takes back the changes from the last to the first, with the rules of
// Uninstall (uninstall.h). Stays[I] says whether line I is still to be taken
// back by a later attempt. With a RecordFolder (a host path), the line that
// created it is left to the caller (the record goes first) and its index
// returned in RecordFolderCreated. Interrupted: the lines are an interrupted
// run's journal, which journaled each file before it created it, and a new
// file is written under its own name: a kill can leave one short of its bytes,
// which goes.
void TakeBackLines(const std::vector<TRecordLine>& Record, const std::string& RecordFolder, bool Interrupted,
                   TUninstallReport& Report, std::vector<bool>& Stays,
                   std::optional<std::size_t>& RecordFolderCreated);

// A created folder goes when it is empty.
TTakeBackResult TakeBackFolder(const std::string& Folder);

// The ';'-separated elements a value's write added to its previous text (a
// folder appended to a search path, class names put in front of a palette
// page).
std::vector<std::string> ElementsAdded(const TChange& Change);
// Whether the change writes the uninstaller copy.
bool IsUninstallerCopyWrite(const TChange& Change);
// The host path of a Windows path.
std::string HostOf(const std::string& WindowsPath);

}  // namespace install
