/*
 * Defines the run journal declared in change_journal.h. The constructor creates the journal file,
 * whose header names the record's folder and a new run token. Record turns a batch of changes into
 * lines, adds them to the in-memory list, appends and flushes them to the file, then logs them.
 * The file lookups compare upper-cased paths. A single process-wide hook lets tests stop a run at
 * the named points.
 */
#include "install/change_journal.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "install/run_journal.h"
#include "install/run_log.h"
#include "install/uninstall_record.h"
#include "platform/codepage.h"
#include "platform/path_parts.h"

namespace install {

namespace {

// Shared by every journal in the process; while it is null, RunPoint does nothing.
TRunPointHook PointHook = nullptr;

}  // namespace

TChangeJournal::TChangeJournal(const std::string& RecordPath) : FRecordPath(RecordPath), FToken(NewRunToken()) {
  TJournalContent Header;
  // DestDir reads FRecordPath, which is declared and initialized first, so it is already set here.
  Header.DestDir = DestDir();
  Header.Token = FToken;
  FFd = CreateJournal(Header);
}

std::string TChangeJournal::DestDir() const { return std::string(plat::FolderPart(FRecordPath)); }

void TChangeJournal::Record(const std::vector<TChange>& Changes) {
  if (Changes.empty()) return;
  std::vector<std::string> Added;
  for (const TChange& Change : Changes) {
    // This is the index the line will have in FLines after the insert below: with 3 lines already
    // held, the second change of the batch gets index 4.
    if (FRestoring > 0) FJournalOnly.insert(FLines.size() + Added.size());
    Added.push_back(FormatChange(Change));
    // Upper-cased so that paths differing only in case count as one file.
    if (Change.Kind == TChangeKind::FileWritten) FFilesWritten.insert(plat::AnsiUpper(Change.Path));
  }
  FLines.insert(FLines.end(), Added.begin(), Added.end());
  // The "journal" point comes before the lines reach the file, and the "change" point after the
  // flush, just before the caller makes the changes.
  RunPoint("journal");
  AppendToJournal(FFd.Get(), Added);
  for (const std::string& Line : Added) LogLine("change: " + Line);
  RunPoint("change");
}

bool TChangeJournal::WroteFile(const std::string& Path) const {
  return FFilesWritten.count(plat::AnsiUpper(Path)) > 0;
}

bool TChangeJournal::EarlierInstallationWrote(const std::string& Path, std::uint64_t Size, std::uint32_t Crc) {
  // The record is read lazily, on the first call only; later calls reuse the map.
  if (!FEarlierWrites) FEarlierWrites = RecordedFileWrites(FRecordPath);
  const auto Found = FEarlierWrites->find(plat::AnsiUpper(Path));
  // The size and the CRC must both equal the last write the record holds for the path.
  return Found != FEarlierWrites->end() && Found->second == std::make_pair(Size, Crc);
}

void TChangeJournal::BackupForRunOnly(const std::string& Backup) { FRunOnlyBackups.insert(plat::AnsiUpper(Backup)); }

bool TChangeJournal::IsBackupForRunOnly(const std::string& Backup) const {
  // In a repair, every kept copy counts as run-only; an empty name means no copy was kept, so it
  // answers false.
  return FRepair ? !Backup.empty() : FRunOnlyBackups.count(plat::AnsiUpper(Backup)) > 0;
}

void SetRunPointHook(TRunPointHook Hook) { PointHook = Hook; }

void RunPoint(const char* Point) {
  if (PointHook) PointHook(Point);
}

}  // namespace install
