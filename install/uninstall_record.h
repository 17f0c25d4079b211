#pragma once
// The uninstall record and the journal of a run.
//
// Every change an installation run makes is one line of readable UTF-8 text.
// While the run goes on, its lines go to the run's journal, a file at a fixed
// place of the prefix: each line is written and flushed to disk before its
// change is made, so a run that fails or is killed can always be taken back
// (newest first). When the run completes, its lines are appended to the
// uninstall record in the destination folder, which is replaced atomically,
// and the journal goes. The uninstall reads the record back and takes the
// changes back from the last line to the first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace install {

// The record's name inside the destination folder.
inline constexpr const char* kUninstallRecordName = "Uninstall.txt";
// DestDir + "\" + the record's name.
std::string UninstallRecordPath(const std::string& DestDir);

enum class TChangeKind { FolderCreated, FileWritten, KeyCreated, ValueSet, ValueRemoved, HelpLinesAdded };

// A registry value's type and data as the registry holds them, or its
// absence. String data is ANSI text with its terminating NUL whenever ANSI
// text carries it whole; otherwise (characters outside the code page, a lone
// surrogate, an odd last byte) it is kept as the hive stores it, UTF-16LE,
// and Stored is set. So each value has one state, and states compare equal
// exactly when the hive's data is the same.
struct TValueState {
  bool Present = false;
  std::uint32_t Type = plat::kRegNone;
  std::vector<std::uint8_t> Data;
  bool Stored = false;
  // From a value of the registry's ANSI calls, and from one of its Stored calls.
  static TValueState Of(const plat::RegValue& Value) { return {true, Value.Type, Value.Data}; }
  static TValueState OfStored(const plat::RegValue& Value);
  // A string value of the type holding the UTF-8 text and its NUL.
  static TValueState OfUtf8Text(std::uint32_t Type, const std::string& Text);
  // The value as the hive stores it, for the registry's Stored calls.
  plat::RegValue StoredValue(const std::string& Name) const;
  // The text of a string or expandable-string value (all of its data but the
  // terminating NUL) in UTF-8; false when the value is no such text or holds
  // a character UTF-8 cannot carry.
  bool Utf8Text(std::string& Text) const;
  bool operator==(const TValueState&) const = default;
};

struct TChange {
  TChangeKind Kind = TChangeKind::FolderCreated;
  std::string Path;  // the folder, file or contents file; the key of a registry change
  plat::RootKey Root = plat::RootKey::CurrentUser;
  std::string ValueName;
  TValueState Written;   // ValueSet: what was stored
  TValueState Previous;  // ValueSet, ValueRemoved: what was there before
  std::uint64_t Size = 0;  // FileWritten: as written
  std::uint32_t Crc = 0;
  bool Replaced = false;  // FileWritten: a file of that name was there before
  bool SameBefore = false;  // FileWritten, Replaced: the file there before had the very bytes written
  std::string Backup;     // FileWritten, Replaced: where the earlier file's bytes are kept; empty: not kept
  std::uint64_t BackupSize = 0;
  std::uint32_t BackupCrc = 0;
  std::size_t Line = 0;   // HelpLinesAdded: 1-based number of the first added line
  std::vector<std::string> Lines;

  static TChange Folder(const std::string& Path);
  static TChange File(const std::string& Path, std::uint64_t Size, std::uint32_t Crc, bool Replaced);
  // A file written over one whose bytes are kept in Backup.
  static TChange FileOverBackup(const std::string& Path, std::uint64_t Size, std::uint32_t Crc,
                                const std::string& Backup, std::uint64_t BackupSize, std::uint32_t BackupCrc);
  // A file written over one that held the very same bytes.
  static TChange FileOverSame(const std::string& Path, std::uint64_t Size, std::uint32_t Crc);
  static TChange Key(plat::RootKey Root, const std::string& Path);
  static TChange ValueSet(plat::RootKey Root, const std::string& Key, const std::string& Name,
                          const TValueState& Written, const TValueState& Previous);
  static TChange ValueRemoved(plat::RootKey Root, const std::string& Key, const std::string& Name,
                              const TValueState& Previous);
  static TChange HelpLines(const std::string& Path, std::size_t Line, std::vector<std::string> Lines);
  bool operator==(const TChange&) const = default;
};

// One line of the record (without its line break), and back. ParseChange
// answers false with the reason when the line is not a change it wrote.
std::string FormatChange(const TChange& Change);
bool ParseChange(std::string_view Line, TChange& Change, std::string& Error);
// Comment and blank lines carry no change.
bool IsChangeLine(std::string_view Line);
// A record holding these change lines after the explanatory header.
std::string RecordText(const std::vector<std::string>& ChangeLines);

// While alive, the changes of the run go to a new journal in the prefix,
// naming the uninstall record at RecordPath as the one they join when the run
// completes (CommitRecord). Outside such a scope nothing is recorded. The
// journal is left behind when the scope ends otherwise: the run is then taken
// back from it (TakeBackJournal), by this process or the next one.
// Raises EFCreateError naming the journal when it cannot be made.
class TRecordingScope {
 public:
  explicit TRecordingScope(const std::string& RecordPath);
  ~TRecordingScope();
  TRecordingScope(const TRecordingScope&) = delete;
  TRecordingScope& operator=(const TRecordingScope&) = delete;
};
bool Recording();
// Records a change before it is made: appends it to the journal and flushes
// the journal to disk. Raises EFCreateError naming the journal when it cannot.
void RecordChange(const TChange& Change);
// Records changes about to be made together, with one flush for all of them.
void RecordChanges(const std::vector<TChange>& Changes);
// Whether this run's journal already records a write of the file (its state
// before the run is then what the first write recorded).
bool RunWroteFile(const std::string& Path);
// Whether the uninstall record that this run joins says that an earlier
// installation wrote the file with this size and CRC-32 last.
bool EarlierInstallationWrote(const std::string& Path, std::uint64_t Size, std::uint32_t Crc);
// Marks a backup as needed only while the run can still fail (the file it
// keeps was written by an earlier installation): CommitRecord removes it.
void BackupForRunOnly(const std::string& Backup);

// What a repair records. It writes again what the record's earlier lines
// already take back, so every copy it keeps of a file it replaces is needed
// only while it can still fail (CommitRecord removes them, as for
// BackupForRunOnly). While a TRestoringRecorded is alive, the changes it
// records (a value or key made again as last written) are journaled, so that
// a failed run takes them back, but do not join the record: its earlier lines
// take them back to what was there before the installation.
void RecordAsRepair();
class TRestoringRecorded {
 public:
  TRestoringRecorded();
  ~TRestoringRecorded();
  TRestoringRecorded(const TRestoringRecorded&) = delete;
  TRestoringRecorded& operator=(const TRestoringRecorded&) = delete;
};

// The run completed: its changes join the uninstall record (written to disk
// and renamed over the old record), then the journal goes. Raises
// EFCreateError naming the record when it cannot be written; the journal then
// stays, so that the run can still be taken back.
void CommitRecord();

// Whether the record at RecordPath holds the lines of the run with this token
// (the run completed before its journal went).
bool RecordHoldsRun(const std::string& RecordPath, const std::string& Token);

// A test hook: called with a short name of each point where the run is about
// to flush its journal or make a change ("journal", "change"), so that tests
// can stop a run there. Empty by default.
using TRunPointHook = void (*)(const char* Point);
void SetRunPointHook(TRunPointHook Hook);
void RunPoint(const char* Point);

}  // namespace install
