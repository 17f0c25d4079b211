#pragma once
// Taking back what the installation runs recorded in a destination folder's
// uninstall record, from the last change to the first, and handing what an
// older installation shares over to the newest one.
#include <optional>
#include <string>
#include <vector>

#include "install/recovery.h"
#include "install/run_journal.h"
#include "install/run_lock.h"
#include "install/take_back.h"
#include "install/uninstall_record.h"
#include "platform/exceptions.h"

namespace install {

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

// The changes of DestDir's record, read and checked as the uninstall reads
// them before it acts, with nothing changed. Refuses (EUninstallRefused) what
// the uninstall refuses.
std::vector<TChange> CheckedRecordChanges(const std::string& DestDir);

}  // namespace install
