#pragma once
// Recovery of a run that failed or was interrupted, from the prefix's journal.
#include <optional>
#include <string>
#include <vector>

#include "install/run_journal.h"
#include "install/take_back.h"

namespace install {

// Takes back the run in the prefix's journal (a run that failed or was
// interrupted), the last change first, with the rules of the uninstall. The
// journal goes when everything was taken back; otherwise it keeps what is
// left, for a later attempt. An empty report when there is no journal.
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
// The changes of the prefix's journal (false when there is none), read and
// checked as recovery reads them before it acts, with nothing changed.
// Refuses (EUninstallRefused, ERunRefused) what recovery refuses.
bool CheckedJournalChanges(TJournalContent& Journal, std::vector<TChange>& Changes);

// What the user is told of a recovered run (ANSI text, one sentence).
std::string RecoveryText(const TUninstallReport& Report);

}  // namespace install
