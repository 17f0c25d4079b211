#pragma once
// Taking back what the installation runs recorded in a destination folder's
// uninstall record, from the last change to the first.
#include <optional>
#include <string>
#include <vector>

#include "install/run_journal.h"
#include "install/run_lock.h"
#include "install/uninstall_record.h"
#include "platform/exceptions.h"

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

// The uninstall refused to start; nothing was changed.
class EUninstallRefused : public ERunRefused {
 public:
  using ERunRefused::ERunRefused;
};

// Takes back the changes recorded in DestDir's uninstall record:
// - a value gets its previous type and data back, or goes when there was
//   none; a text value changed since loses only our ';'-separated elements;
// - a file goes only while it still has the size and CRC-32 it was written
//   with; a changed one is kept; one that replaced an earlier file stays and is
//   reported "replaced, not restored";
// - the added help contents lines go, the rest of the file stays byte for byte;
// - created folders and keys go when empty.
// What could not be taken back stays in the record; when everything was, the
// record goes last, then the folder that held it if the run created it. The
// uninstall has a journal of its own, so that one cut short is finished by
// the next run (RecoverInterruptedRun).
// Refuses (EUninstallRefused) when there is no record, when a line of it
// cannot be read (naming the line) or when the prefix's wineserver runs.
TUninstallReport Uninstall(const std::string& DestDir);

// Takes back the run in the prefix's journal (a run that failed or was
// interrupted), the last change first, with the same rules. The journal goes
// when everything was taken back; otherwise it keeps what is left, for a later
// attempt. An empty report when there is no journal.
TUninstallReport TakeBackJournal();
// Run before anything else under the prefix's lock: finishes what an
// interrupted run left. It first removes the temporary files that killed
// runs left in the prefix folder (hive saves, journal rewrites) and beside
// the record. An installation that had completed only loses its journal; any
// other is taken back; an interrupted uninstall is finished (rolled forward).
// Nothing (nullopt) when no run was interrupted. Refuses (ERunRefused, nothing
// changed) a journal that cannot be read or reaches outside what an
// installation into its destination can have changed.
std::optional<TUninstallReport> RecoverInterruptedRun();
// The changes of DestDir's record, and of the prefix's journal (false when
// there is none), read and checked as the uninstall and recovery read them
// before they act, with nothing changed. Refuse (EUninstallRefused,
// ERunRefused) what the uninstall and recovery refuse.
std::vector<TChange> CheckedRecordChanges(const std::string& DestDir);
bool CheckedJournalChanges(TJournalContent& Journal, std::vector<TChange>& Changes);

// What an older installation keeps as its own when a newer one shares the
// rest: a file or folder below DestDir, or its search-path element.
bool IsOwnChange(const TChange& Change, const std::string& DestDir);
// The ';'-separated elements a value's write added to its previous text (a
// folder appended to a search path, class names put in front of a palette
// page).
std::vector<std::string> ElementsAdded(const TChange& Change);
// Whether the change writes the uninstaller copy.
bool IsUninstallerCopyWrite(const TChange& Change);

// What the user is told of a recovered run (ANSI text, one sentence).
std::string RecoveryText(const TUninstallReport& Report);

}  // namespace install
