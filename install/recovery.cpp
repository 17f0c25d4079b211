// Recovery: what a run that failed or was interrupted left is taken back, or
// an interrupted uninstall finished.
#include "install/recovery.h"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "install/installation_scope.h"
#include "install/uninstall.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace install {

namespace {

// The journal read and checked: every line a change setup writes, within the
// scope of an installation into the destination its header names (checked on
// the real host paths, kept copies included). Refuses the whole journal
// otherwise, with nothing changed. False when there is no journal.
bool ReadCheckedJournal(TJournalContent& Journal, std::vector<TRecordLine>& Lines) {
  if (!ReadJournal(Journal)) return false;
  const std::string Source = "The journal " + plat::Utf8ToAnsi(JournalHostPath());
  Lines = ParseLines(Journal, Source);
  if (!Lines.empty())
    if (const std::string Outside = OutsideScope(Lines, ScopeOf(Journal.DestDir)); !Outside.empty())
      throw EUninstallRefused(Source + " cannot be taken back: " + Outside + kNothingChanged);
  return true;
}

// Takes back the run of a checked journal, the last change first.
TUninstallReport TakeBack(const TJournalContent& Journal, const std::vector<TRecordLine>& Lines) {
  TUninstallReport Report;
  Report.RecordPath = plat::Utf8ToAnsi(JournalHostPath());
  // What a kill during the record's replacement left beside it.
  if (!Journal.DestDir.empty()) RemoveRecordTemporaries(Journal.RecordPath());
  std::vector<bool> Stays;
  std::optional<std::size_t> Unused;
  TakeBackLines(Lines, std::string(), true, Report, Stays, Unused);
  TJournalContent Left = Journal;
  Left.Lines.clear();
  Left.LineNumbers.clear();
  for (std::size_t I = 0; I < Lines.size(); ++I)
    if (Stays[I]) Left.Lines.push_back(Lines[I].Text);
  if (Left.Lines.empty()) {
    RemoveJournal();
    Report.RecordRemoved = true;
  } else {
    RewriteJournal(Left);
  }
  return Report;
}

// An uninstall that was cut short is finished: while its record is there the
// uninstall runs again; once the record went, what its journal says follows
// the record (the folder that held it) goes.
TUninstallReport FinishUninstall(const TJournalContent& Journal, const std::vector<TRecordLine>& Lines) {
  TUninstallReport Report;
  RemoveRecordTemporaries(Journal.RecordPath());
  if (plat::GetEntryKind(Journal.RecordPath()) != plat::TEntryKind::None) {
    RemoveJournal();
    Report = Uninstall(Journal.DestDir);
  } else {
    Report.RecordPath = Journal.RecordPath();
    for (const TRecordLine& Line : Lines)
      if (Line.Change.Kind == TChangeKind::FolderCreated) {
        const TTakeBackResult Result = TakeBackFolder(Line.Change.Path);
        Report.Lines.push_back({Result.Outcome, Shown(Result.Text)});
      }
    RemoveJournal();
    Report.RecordRemoved = true;
  }
  Report.RolledForward = true;
  Report.DestDir = Journal.DestDir;
  return Report;
}

}  // namespace

TUninstallReport TakeBackJournal() {
  TJournalContent Journal;
  std::vector<TRecordLine> Lines;
  if (!ReadCheckedJournal(Journal, Lines)) return {};
  return TakeBack(Journal, Lines);
}

std::optional<TUninstallReport> RecoverInterruptedRun() {
  // What killed runs left in the prefix folder: hive saves, journal rewrites.
  RemovePrefixTemporaries();
  TJournalContent Journal;
  std::vector<TRecordLine> Lines;
  if (!ReadCheckedJournal(Journal, Lines)) return std::nullopt;
  if (Journal.Kind == TJournalKind::Uninstall) return FinishUninstall(Journal, Lines);
  if (RecordHoldsRun(Journal.RecordPath(), Journal.Token)) {
    // The run completed and was killed while it removed its journal: only
    // the copies it kept for its own sake are left to remove.
    TUninstallReport Report;
    Report.RecordPath = plat::Utf8ToAnsi(JournalHostPath());
    std::string Record;
    try {
      Record = ReadWholeFile(Journal.RecordPath());
    } catch (const plat::EFOpenError&) {
      // Then every copy the journal names goes.
    }
    for (const TRecordLine& Line : Lines)
      if (!Line.Change.Backup.empty() && Record.find(FormatChange(Line.Change)) == std::string::npos)
        plat::DeleteFile(Line.Change.Backup);
    RemoveJournal();
    Report.RecordRemoved = true;
    return Report;
  }
  return TakeBack(Journal, Lines);
}

bool CheckedJournalChanges(TJournalContent& Journal, std::vector<TChange>& Changes) {
  std::vector<TRecordLine> Lines;
  if (!ReadCheckedJournal(Journal, Lines)) return false;
  Changes.clear();
  for (TRecordLine& Line : Lines) Changes.push_back(std::move(Line.Change));
  return true;
}

std::string RecoveryText(const TUninstallReport& Report) {
  if (Report.RolledForward) {
    const std::string Text = "An earlier uninstall of Quillet from " + Report.DestDir +
                             " on this Wine prefix was interrupted; it was finished";
    const std::string Left = Report.NotTakenBack();
    return Text + (Left.empty() ? "." : ", except: " + Left + ".");
  }
  if (Report.RecordRemoved)
    return "An earlier run of Quillet Setup on this Wine prefix was interrupted; every change it made was taken back.";
  return "An earlier run of Quillet Setup on this Wine prefix was interrupted; these of its changes could not be "
         "taken back: " + Report.NotTakenBack() + ".";
}

}  // namespace install
