#pragma once
// The uninstall record: the file in the destination folder that holds the
// changes of every completed installation run into it, one line each (see
// change.h), after an explanatory header. A run's lines join it when the run
// completes (CommitRecord); the uninstall reads it back and takes the changes
// back from the last line to the first. An older installation hands what it
// shares with the newest one over to the newest one's record (HandOverShared).
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "install/change.h"
#include "install/run_journal.h"
#include "install/run_lock.h"

namespace install {

class TRunContext;
struct TInstallationScope;

// The record's name inside the destination folder.
inline constexpr const char* kUninstallRecordName = "Uninstall.txt";
// DestDir + "\" + the record's name.
std::string UninstallRecordPath(const std::string& DestDir);

// A record holding these change lines after the explanatory header.
std::string RecordText(const std::vector<std::string>& ChangeLines);

// The run completed: its changes join the uninstall record (written to disk
// and renamed over the old record), then the journal goes. Nothing outside a
// run. Raises EFCreateError naming the record when it cannot be written; the
// journal then stays, so that the run can still be taken back.
void CommitRecord(TRunContext& Run);

// Whether the record at RecordPath holds the lines of the run with this token
// (the run completed before its journal went).
bool RecordHoldsRun(const std::string& RecordPath, const std::string& Token);

// The size and CRC-32 of the last write of each file (by upper-cased path)
// in the record at RecordPath; nothing when it cannot be read.
std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> RecordedFileWrites(const std::string& RecordPath);

// The uninstall refused to start; nothing was changed.
class EUninstallRefused : public ERunRefused {
 public:
  using ERunRefused::ERunRefused;
};

// The end of every refusal of a record or journal.
inline constexpr const char* kNothingChanged = ". Nothing was changed";

// A change line of a record or journal, as read.
struct TRecordLine {
  TChange Change;
  std::string Text;
  std::size_t Number = 0;  // in its file
};

// Reads and checks DestDir's record: each line a change setup writes, within
// the scope of an installation into DestDir, the record naming DestDir when it
// names a folder at all. Refuses (EUninstallRefused, naming the record) any
// other record.
std::vector<TRecordLine> ReadRecord(const std::string& RecordPath, const std::string& DestDir);
// The journal's change lines, parsed; refuses (EUninstallRefused, naming the
// Source and the line) a line that is not a change setup writes.
std::vector<TRecordLine> ParseLines(const TJournalContent& Journal, const std::string& Source);
// Why not every line is a change an installation into the scope's destination
// can have made (naming the first that is not); empty when each is.
std::string OutsideScope(const std::vector<TRecordLine>& Lines, const TInstallationScope& Scope);
// Empty when Folder holds another installation: its record passes every check
// of an uninstall and names Folder as its own. Otherwise why not.
std::string NotAnInstallation(const std::string& Folder);

// What an older installation keeps as its own when a newer one shares the
// rest: a file or folder below DestDir, or a value the footprint gives to each
// installation (its search-path element).
bool IsOwnChange(const TChange& Change, const std::string& DestDir);
// Gives the shared lines of an older installation's record (in DestDir) to the
// newest installation's record, in front of its own lines, so that the newest
// one's uninstall takes everything back to what was there before the first
// installation. Copies kept of replaced shared files move along with them.
// Answers the lines left to take back here; Given gets how many were handed over.
std::vector<TRecordLine> HandOverShared(const std::vector<TRecordLine>& Record, const std::string& DestDir,
                                        const std::string& Newest, std::size_t& Given);

}  // namespace install
