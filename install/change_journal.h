#pragma once
// The write-ahead journal of an installation run, and the run context through
// which the run's steps reach it.
//
// While the run goes on, each change is written to the run's journal (a file
// at a fixed place of the prefix, see run_journal.h) and flushed to disk
// before it is made, so a run that fails or is killed can always be taken
// back (newest first). When the run completes, its lines join the uninstall
// record (CommitRecord) and the journal goes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "install/change.h"
#include "platform/host_file.h"

namespace install {

// The journal of one run. Made with a new journal in the prefix that names the
// uninstall record at RecordPath as the one the run joins when it completes.
// The journal is left behind when the object goes without the commit: the run
// is then taken back from it (TakeBackJournal), by this process or the next.
class TChangeJournal {
 public:
  // Raises EFCreateError naming the journal when it cannot be made.
  explicit TChangeJournal(const std::string& RecordPath);
  TChangeJournal(const TChangeJournal&) = delete;
  TChangeJournal& operator=(const TChangeJournal&) = delete;

  // Records changes about to be made together: appends them to the journal
  // and flushes it to disk once. Raises EFCreateError naming the journal when
  // it cannot.
  void Record(const std::vector<TChange>& Changes);
  // Whether the run already recorded a write of the file (its state before
  // the run is then what the first write recorded).
  bool WroteFile(const std::string& Path) const;
  // Whether the record the run joins says that an earlier installation wrote
  // the file with this size and CRC-32 last.
  bool EarlierInstallationWrote(const std::string& Path, std::uint64_t Size, std::uint32_t Crc);
  // Marks a backup as needed only while the run can still fail (the file it
  // keeps was written by an earlier installation): the commit removes it.
  void BackupForRunOnly(const std::string& Backup);
  bool IsBackupForRunOnly(const std::string& Backup) const;
  bool HasBackupsForRunOnly() const { return FRepair || !FRunOnlyBackups.empty(); }

  // Marks the run as a repair. A repair writes again what the record's
  // earlier lines already take back, so every copy it keeps of a file it
  // replaces is needed only while it can still fail (as for BackupForRunOnly).
  void RecordAsRepair() { FRepair = true; }
  // Whether the line of Lines() at Index stays out of the record: it was
  // recorded while a TRestoringRecorded was alive.
  bool IsJournalOnly(std::size_t Index) const { return FJournalOnly.count(Index) > 0; }

  const std::string& RecordPath() const { return FRecordPath; }
  // The destination the record belongs to: the record's folder.
  std::string DestDir() const;
  const std::string& Token() const { return FToken; }
  // The run's change lines, oldest first.
  const std::vector<std::string>& Lines() const { return FLines; }
  // Closes the journal's file, once the record holds the run.
  void Close() { FFd.Close(); }

 private:
  std::string FRecordPath;
  std::string FToken;
  plat::TUniqueFd FFd;
  std::set<std::string> FFilesWritten;  // upper-cased Windows paths of the run's file writes
  std::vector<std::string> FLines;
  std::set<std::string> FRunOnlyBackups;
  bool FRepair = false;
  int FRestoring = 0;                  // while above 0, the lines recorded stay out of the record
  std::set<std::size_t> FJournalOnly;  // indexes into FLines
  friend class TRestoringRecorded;
  // The last write of each file in the record the run joins, read when first asked.
  std::optional<std::map<std::string, std::pair<std::uint64_t, std::uint32_t>>> FEarlierWrites;
};

// What the steps of a run reach the run through. The run owns it and, with it,
// the run's journal; a step called outside a run (a test of one step) is
// given a context without a journal, and then nothing is recorded.
class TRunContext {
 public:
  TRunContext() = default;
  // A run whose changes join the uninstall record at RecordPath (see TChangeJournal).
  explicit TRunContext(const std::string& RecordPath) { FJournal.emplace(RecordPath); }
  TRunContext(const TRunContext&) = delete;
  TRunContext& operator=(const TRunContext&) = delete;

  bool Recording() const { return FJournal.has_value(); }
  // The run's journal; only while Recording().
  TChangeJournal& Journal() { return *FJournal; }
  // Records changes before they are made while the run journals; nothing otherwise.
  void Record(const TChange& Change) { Record(std::vector<TChange>{Change}); }
  void Record(const std::vector<TChange>& Changes) {
    if (FJournal) FJournal->Record(Changes);
  }

 private:
  std::optional<TChangeJournal> FJournal;
};

// While alive, the changes a run records (a value or key made again as the
// record's earlier lines last wrote it) are journaled, so that a failed run
// takes them back, but do not join the record: its earlier lines already take
// them back to what was there before the installation. Nothing outside a run.
class TRestoringRecorded {
 public:
  explicit TRestoringRecorded(TRunContext& Run) : FJournal(Run.Recording() ? &Run.Journal() : nullptr) {
    if (FJournal) ++FJournal->FRestoring;
  }
  ~TRestoringRecorded() {
    if (FJournal) --FJournal->FRestoring;
  }
  TRestoringRecorded(const TRestoringRecorded&) = delete;
  TRestoringRecorded& operator=(const TRestoringRecorded&) = delete;

 private:
  TChangeJournal* FJournal;
};

// A test hook: called with a short name of each point where the run is about
// to flush its journal or make a change ("journal", "change"), so that tests
// can stop a run there. Empty by default.
using TRunPointHook = void (*)(const char* Point);
void SetRunPointHook(TRunPointHook Hook);
void RunPoint(const char* Point);

}  // namespace install
