// The uninstall of an installation, from its record.
#include "install/uninstall.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "install/change_journal.h"
#include "install/checks.h"
#include "install/installation_scope.h"
#include "install/registry_wrapper.h"
#include "install/uninstall_entry.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace install {

namespace {

// Whether the folder holds nothing but the record.
bool HoldsOnlyTheRecord(const std::string& Folder) {
  std::vector<std::string> Files, Folders;
  if (!plat::ListFiles(Folder, Files) || !plat::ListSubfolders(Folder, Folders)) return false;
  return Folders.empty() && Files.size() == 1 &&
         plat::AnsiUpper(Files[0]) == plat::AnsiUpper(kUninstallRecordName);
}

}  // namespace

int TUninstallReport::Count(TTakeBack Outcome) const {
  int N = 0;
  for (const TLine& Line : Lines) N += Line.Outcome == Outcome;
  return N;
}

std::string TUninstallReport::NotTakenBack() const {
  std::string Text;
  for (const TLine& Line : Lines)
    if (Line.Outcome != TTakeBack::Done) Text += (Text.empty() ? "" : "; ") + Line.Text;
  return Text;
}

std::vector<TChange> CheckedRecordChanges(const std::string& DestDir) {
  std::vector<TChange> Changes;
  for (TRecordLine& Line : ReadRecord(UninstallRecordPath(DestDir), DestDir)) Changes.push_back(std::move(Line.Change));
  return Changes;
}

TUninstallReport Uninstall(const std::string& DestDir) {
  const TRunLock Lock;
  TUninstallReport Report;
  Report.RecordPath = UninstallRecordPath(DestDir);
  Report.DestDir = DestDir;
  RemoveRecordTemporaries(Report.RecordPath);
  std::vector<TRecordLine> Record = ReadRecord(Report.RecordPath, DestDir);
  if (plat::RegistryServerRunning())
    throw EUninstallRefused(std::string("Nothing was changed. ") + kServerRunningAdvice);

  // The record goes before the folder that holds it: the journal remembers
  // what is left once it is gone, so that a run cut short is finished.
  TJournalContent Header;
  Header.Kind = TJournalKind::Uninstall;
  Header.DestDir = DestDir;
  Header.Token = NewRunToken();
  const plat::TUniqueFd Journal = CreateJournal(Header);

  // An older installation takes back only its own files and folders and its
  // own search-path element; what it shares with the newest installation
  // (the system folder's packages, the tables, the keys, the palette, the
  // help lines) becomes the newest's to take back. The newest is another
  // installation only when its record is one, naming its own folder.
  const std::string Newest = NewestInstallation();
  if (!Newest.empty() && !SameFolder(Newest, DestDir)) {
    if (const std::string Why = NotAnInstallation(Newest); Why.empty()) {
      const std::size_t Before = Record.size();
      std::size_t Given = 0;
      Record = HandOverShared(Record, DestDir, Newest, Given);
      if (Given > 0)
        Report.Lines.push_back({TTakeBack::Done, "left what the installation in " + Newest +
                                                     " also uses to its uninstall (" + std::to_string(Given) +
                                                     " changes)"});
      // What was handed over leaves this record at once, so that an uninstall
      // cut short and run again does not hand it over twice.
      if (Record.size() != Before) {
        std::vector<std::string> Own{DestinationLine(DestDir)};
        for (const TRecordLine& Line : Record) Own.push_back(Line.Text);
        ReplaceWholeFile(Report.RecordPath, RecordText(Own));
      }
    } else
      Report.Lines.push_back({TTakeBack::Done, "the list of installed programs names " + Shown(Newest) +
                                                   " as the newest installation, which is none (" + Shown(Why) +
                                                   "): ignored; everything of this installation is taken back"});
  }

  const std::string RecordFolder = HostOf(DestDir);
  std::optional<std::size_t> RecordFolderCreated;
  std::vector<bool> Stays;
  TakeBackLines(Record, RecordFolder, false, Report, Stays, RecordFolderCreated);

  bool Remaining = false;
  for (bool Stay : Stays) Remaining = Remaining || Stay;
  if (RecordFolderCreated && !Remaining && !HoldsOnlyTheRecord(DestDir)) {
    Report.Lines.push_back({TTakeBack::Kept, "kept folder " + DestDir + ": not empty"});
    Stays[*RecordFolderCreated] = true;
    Remaining = true;
  }
  if (Remaining) {
    if (RecordFolderCreated && !Stays[*RecordFolderCreated]) {
      Stays[*RecordFolderCreated] = true;
      Report.Lines.push_back({TTakeBack::Kept, "kept folder " + DestDir + ": it holds the uninstall record"});
    }
    std::vector<std::string> Left;
    for (std::size_t I = 0; I < Record.size(); ++I)
      if (Stays[I]) Left.push_back(Record[I].Text);
    Left.insert(Left.begin(), DestinationLine(DestDir));
    try {
      ReplaceWholeFile(Report.RecordPath, RecordText(Left));
    } catch (const plat::EFCreateError& Refused) {
      Report.Lines.push_back({TTakeBack::Failed, "cannot write file " + Report.RecordPath + ": " +
                                                     plat::WinErrorText(Refused.OSErrorCode)});
    }
    RemoveJournal();
    return Report;
  }
  if (RecordFolderCreated) AppendToJournal(Journal.Get(), {FormatChange(TChange::Folder(DestDir))});
  RunPoint("uninstall record");
  if (!plat::DeleteFile(Report.RecordPath)) {
    Report.Lines.push_back(
        {TTakeBack::Failed, "cannot remove file " + Report.RecordPath + ": " + plat::WinErrorText(plat::LastError())});
    RemoveJournal();
    return Report;
  }
  Report.RecordRemoved = true;
  if (RecordFolderCreated) {
    RunPoint("uninstall folder");
    const TTakeBackResult Result = TakeBackFolder(DestDir);
    Report.Lines.push_back({Result.Outcome, Result.Text});
  }
  RemoveJournal();
  return Report;
}

}  // namespace install
