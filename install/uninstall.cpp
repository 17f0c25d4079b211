#include "install/uninstall.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>

#include "engine/utils.h"
#include "install/checks.h"
#include "install/footprint.h"
#include "install/installation_scope.h"
#include "install/run_journal.h"
#include "install/extract_payload.h"
#include "install/registry_wrapper.h"
#include "install/run_lock.h"
#include "install/text_parts.h"
#include "install/uninstall_record.h"
#include "install/uninstaller_copy.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/streams.h"

namespace install {

namespace {

struct TResult {
  TTakeBack Outcome;
  std::string Text;
  bool StaysInRecord;  // a later uninstall can still take it back
};

TResult Done(std::string Text) { return {TTakeBack::Done, std::move(Text), false}; }
TResult Kept(std::string Text) { return {TTakeBack::Kept, std::move(Text), true}; }

std::string KeyText(const TChange& Change) { return RootKeyName(Change.Root) + "\\" + Change.Path; }

std::string ValueText(const TChange& Change) {
  return "value \"" + (Change.ValueName.empty() ? std::string("(default)") : Change.ValueName) + "\" of " +
         KeyText(Change);
}

bool IsText(const TValueState& State) {
  std::string Text;
  return State.Utf8Text(Text);
}

// The text in UTF-8, every character kept.
std::string TextOf(const TValueState& State) {
  std::string Text;
  return State.Utf8Text(Text) ? Text : std::string();
}

std::string Joined(const std::vector<std::string>& Parts) {
  std::string Text;
  for (std::size_t I = 0; I < Parts.size(); ++I) Text += (I ? ";" : "") + Parts[I];
  return Text;
}

// The ';'-separated elements our write added to the previous text (a folder
// appended to a search path, class names put in front of a palette page).
std::vector<std::string> AddedElements(const TChange& Change) {
  std::vector<std::string> Added = SemicolonElements(TextOf(Change.Written));
  if (IsText(Change.Previous))
    for (const std::string& Old : SemicolonElements(TextOf(Change.Previous)))
      for (auto It = Added.begin(); It != Added.end(); ++It)
        if (*It == Old) {
          Added.erase(It);
          break;
        }
  return Added;
}

TResult TakeBackValueSet(const TChange& Change) {
  TRegistryWrapper Registry(Change.Root);
  Registry.SelectKey(Change.Path);
  TValueState Now;
  if (!Registry.ReadState(Change.ValueName, Now)) return Done(ValueText(Change) + ": already removed");
  if (Now == Change.Previous && Now != Change.Written) return Done(ValueText(Change) + ": as it was before");
  if (Now == Change.Written) {
    if (Change.Previous.Present) {
      Registry.WriteState(Change.ValueName, Change.Previous);
      return Done("restored " + ValueText(Change));
    }
    Registry.RemoveValue(Change.ValueName);
    return Done("removed " + ValueText(Change));
  }
  // Changed by someone else since: only what we added comes out.
  if (IsText(Now) && IsText(Change.Written)) {
    std::vector<std::string> Rest = SemicolonElements(TextOf(Now));
    bool TookOut = false;
    for (const std::string& Ours : AddedElements(Change))
      for (auto It = Rest.begin(); It != Rest.end(); ++It)
        if (*It == Ours) {
          Rest.erase(It);
          TookOut = true;
          break;
        }
    if (TookOut) {
      const std::string Text = Joined(Rest);
      if (Text.empty() && !Change.Previous.Present) {
        Registry.RemoveValue(Change.ValueName);
        return Done("removed " + ValueText(Change));
      }
      Registry.WriteState(Change.ValueName, TValueState::OfUtf8Text(Now.Type, Text));
      return Done("took our part out of " + ValueText(Change) + ", kept what was changed since");
    }
  }
  return Done(ValueText(Change) + ": changed since the installation, left as it is");
}

std::string NotAnInstallation(const std::string& Folder);

TResult TakeBackValueRemoved(const TChange& Change) {
  TRegistryWrapper Registry(Change.Root);
  Registry.SelectKey(Change.Path);
  TValueState Current;
  if (!Registry.ReadState(Change.ValueName, Current)) {
    // A package of an older installation is registered again only while
    // that installation is still there to use it.
    const std::string Owner = InstallationOfPackage(Change.ValueName);
    if (!Owner.empty() && !NotAnInstallation(Owner).empty())
      return Done(ValueText(Change) + ": its installation in " + Owner + " is gone, not registered again");
    Registry.WriteState(Change.ValueName, Change.Previous);
    return Done("restored removed " + ValueText(Change));
  }
  if (Current == Change.Previous) return Done(ValueText(Change) + ": already restored");
  return Done(ValueText(Change) + ": written again since the installation, left as it is");
}

TResult TakeBackKey(const TChange& Change) {
  TRegistryWrapper Registry(Change.Root);
  if (!Registry.HasKey(Change.Path)) return Done("key " + KeyText(Change) + ": already removed");
  if (!Registry.KeyIsEmpty(Change.Path))
    return Kept("kept key " + KeyText(Change) + ": it holds values or keys added since");
  Registry.DeleteKey(Change.Path);
  return Done("removed key " + KeyText(Change));
}

TResult Failure(const std::string& What, plat::WinError Error) {
  return {TTakeBack::Failed, What + ": " + plat::WinErrorText(Error), true};
}

TResult TakeBackFolder(const std::string& Folder) {
  if (!plat::DirectoryExists(Folder)) return Done("folder " + Folder + ": already removed");
  if (plat::RemoveDirectory(Folder)) return Done("removed folder " + Folder);
  if (plat::LastError() == plat::kErrDirNotEmpty) return Kept("kept folder " + Folder + ": not empty");
  return Failure("cannot remove folder " + Folder, plat::LastError());
}

// Puts the earlier file's bytes, kept in Backup, back at Path, and removes
// the backup. False with the reason when the backup is not whole or cannot be
// written back.
bool RestoreBackup(const TChange& First, const std::string& Path, std::string& Why) {
  std::string Bytes;
  plat::WinError Error = plat::kErrSuccess;
  if (!ReadWholeFile(First.Backup, Bytes, Error)) {
    Why = "cannot read the kept copy " + First.Backup + ": " + plat::WinErrorText(Error);
    return false;
  }
  if (Bytes.size() != First.BackupSize || CrcOfBytes(Bytes) != First.BackupCrc) {
    Why = "the kept copy " + First.Backup + " was changed since the installation";
    return false;
  }
  if (!ReplaceWholeFile(Path, Bytes, Error)) {
    Why = "cannot write file " + Path + ": " + plat::WinErrorText(Error);
    return false;
  }
  plat::DeleteFile(First.Backup);
  return true;
}

// Last is the path's last write (what should be there now), First its first
// (what was there before the first installation, or before the run).
// Interrupted: the changes are an interrupted run's, taken back from its
// journal. The run journaled each file before it created it, and a new file
// is written under its own name: a kill can leave one short of its bytes.
TResult TakeBackFile(const TChange& Last, const TChange& First, bool Interrupted) {
  RemoveLeftoverTemporaries(Last.Path);
  const bool HasBackup = !First.Backup.empty();
  if (HasBackup) RemoveLeftoverTemporaries(First.Backup);
  const bool BackupThere = HasBackup && plat::FileExists(First.Backup);
  std::string Why;
  if (!plat::FileExists(Last.Path)) {
    // Removed since: the earlier file still comes back.
    if (!BackupThere) return Done("file " + Last.Path + ": already removed");
    if (!RestoreBackup(First, Last.Path, Why)) return {TTakeBack::Failed, Why, true};
    return Done("restored the earlier file " + Last.Path);
  }
  const auto [Size, Crc] = FileSizeAndCrc(Last.Path);
  if (Size == Last.Size && Crc == Last.Crc) {
    if (HasBackup) {
      if (!BackupThere)
        return {TTakeBack::Kept, "file " + Last.Path + ": replaced, and its kept copy " + First.Backup + " is gone",
                false};
      if (!RestoreBackup(First, Last.Path, Why)) return {TTakeBack::Failed, Why, true};
      return Done("restored the earlier file " + Last.Path);
    }
    if (First.SameBefore) return Done("file " + Last.Path + ": left as it was before the installation");
    if (First.Replaced)
      return {TTakeBack::Kept, "file " + Last.Path + ": replaced, not restored (the earlier file was not kept)",
              false};
    if (!plat::DeleteFile(Last.Path)) return Failure("cannot remove file " + Last.Path, plat::LastError());
    return Done("removed file " + Last.Path);
  }
  if (HasBackup && Size == First.BackupSize && Crc == First.BackupCrc) {
    if (BackupThere) plat::DeleteFile(First.Backup);
    return Done("file " + Last.Path + ": as it was before");
  }
  // Nothing was there before the run, which the kill stopped while it wrote
  // the file: never longer than its entry, the file is the run's own.
  if (Interrupted && !First.Replaced && !HasBackup && !First.SameBefore && Size <= Last.Size) {
    if (!plat::DeleteFile(Last.Path)) return Failure("cannot remove file " + Last.Path, plat::LastError());
    return Done("removed the partly written file " + Last.Path);
  }
  return Kept("kept file " + Last.Path + ": changed since the installation");
}

bool BlockAt(const std::vector<TLineOfFile>& Lines, std::size_t At, const std::vector<std::string>& Block) {
  if (At + Block.size() > Lines.size()) return false;
  for (std::size_t I = 0; I < Block.size(); ++I)
    if (Lines[At + I].Text != Block[I]) return false;
  return true;
}

TResult TakeBackHelpLines(const TChange& Change) {
  RemoveLeftoverTemporaries(Change.Path);
  std::string Content;
  plat::WinError Error = plat::kErrSuccess;
  if (!ReadWholeFile(Change.Path, Content, Error)) {
    if (Error == plat::kErrFileNotFound || Error == plat::kErrPathNotFound)
      return Done("contents file " + Change.Path + ": already removed");
    return Failure("cannot open file " + Change.Path, Error);
  }
  std::vector<TLineOfFile> Lines = LinesWithEndings(Content);
  // Where they were put, else wherever the block stands now, else each line
  // on its own.
  std::vector<bool> Ours(Lines.size(), false);
  std::optional<std::size_t> At;
  if (BlockAt(Lines, Change.Line - 1, Change.Lines)) At = Change.Line - 1;
  for (std::size_t I = 0; !At && I < Lines.size(); ++I)
    if (BlockAt(Lines, I, Change.Lines)) At = I;
  std::size_t Found = 0;
  if (At) {
    for (std::size_t I = 0; I < Change.Lines.size(); ++I) Ours[*At + I] = true;
    Found = Change.Lines.size();
  } else {
    for (const std::string& Added : Change.Lines)
      for (std::size_t I = 0; I < Lines.size(); ++I)
        if (!Ours[I] && Lines[I].Text == Added) {
          Ours[I] = true;
          ++Found;
          break;
        }
  }
  if (Found == 0) return Done("contents file " + Change.Path + ": the added lines are already gone");
  std::string Rest;
  for (std::size_t I = 0; I < Lines.size(); ++I)
    if (!Ours[I]) Rest += Lines[I].Text + Lines[I].Ending;
  if (!ReplaceWholeFile(Change.Path, Rest, Error)) return Failure("cannot write file " + Change.Path, Error);
  return Done("removed " + std::to_string(Found) + " added line" + (Found == 1 ? "" : "s") + " from " + Change.Path);
}

std::string HostOf(const std::string& WindowsPath) { return plat::ResolveWindowsPath(WindowsPath).Host; }

// Whether the folder holds nothing but the record.
bool HoldsOnlyTheRecord(const std::string& Folder) {
  std::vector<std::string> Files, Folders;
  if (!plat::ListFiles(Folder, Files) || !plat::ListSubfolders(Folder, Folders)) return false;
  return Folders.empty() && Files.size() == 1 &&
         plat::AnsiUpper(Files[0]) == plat::AnsiUpper(kUninstallRecordName);
}

struct TRecordLine {
  TChange Change;
  std::string Text;
  std::size_t Number = 0;  // in its file
};

constexpr const char* kNothingChanged = ". Nothing was changed";

// Why not every line is a change an installation into the scope's
// destination can have made (naming the first that is not); empty when each is.
std::string OutsideScope(const std::vector<TRecordLine>& Lines, const TInstallationScope& Scope) {
  for (const TRecordLine& Line : Lines)
    if (const std::string Why = OutsideScope(Line.Change, Scope); !Why.empty())
      return "line " + std::to_string(Line.Number) + ": " + Shown(Why);
  return {};
}

// Reads and checks DestDir's record: each line a change setup writes, within
// the scope of an installation into DestDir, the record naming DestDir (when
// it names a folder at all; with OwnerNamed it must). False with the refusal
// (which names the record) when it is not such a record.
bool ReadRecordLines(const std::string& RecordPath, const std::string& DestDir, bool OwnerNamed,
                     std::vector<TRecordLine>& Lines, std::string& Why) {
  std::string Content, NotAFile;
  plat::WinError Error = plat::kErrSuccess;
  if (!ReadOwnFile(RecordPath, Content, Error, NotAFile)) {
    if (!NotAFile.empty())
      Why = "The uninstall record " + RecordPath + " is not read: " + NotAFile + kNothingChanged;
    else if (Error == plat::kErrFileNotFound || Error == plat::kErrPathNotFound)
      Why = "There is no uninstall record in " + DestDir + " (" + RecordPath +
            " does not exist): setup installed nothing there, or it was uninstalled already";
    else
      Why = "Cannot open file " + RecordPath + ": " + plat::WinErrorText(Error);
    return false;
  }
  Lines.clear();
  bool Named = false;
  std::size_t Number = 0, Start = 0;
  while (Start < Content.size()) {
    std::size_t End = Content.find('\n', Start);
    if (End == std::string::npos) End = Content.size();
    std::string Text = Content.substr(Start, End - Start);
    if (!Text.empty() && Text.back() == '\r') Text.pop_back();
    Start = End + 1;
    ++Number;
    if (!IsChangeLine(Text)) continue;
    std::string Owner;
    if (IsDestinationLine(Text, Owner)) {
      // A record copied into another folder is not that folder's.
      if (!SameFolder(Owner, DestDir)) {
        Why = "The uninstall record " + RecordPath + " belongs to the installation in " + Shown(Owner) +
              ", not to " + DestDir + kNothingChanged;
        return false;
      }
      Named = true;
      continue;
    }
    TChange Change;
    std::string Reason;
    if (!ParseChange(Text, Change, Reason)) {
      Why = "The uninstall record " + RecordPath + " cannot be read: line " + std::to_string(Number) + ": " + Reason +
            kNothingChanged;
      return false;
    }
    Lines.push_back({std::move(Change), std::move(Text), Number});
  }
  if (OwnerNamed && !Named) {
    Why = "The uninstall record " + RecordPath + " does not name the folder it belongs to" + kNothingChanged;
    return false;
  }
  if (const std::string Outside = OutsideScope(Lines, ScopeOf(DestDir)); !Outside.empty()) {
    Why = "The uninstall record " + RecordPath + " cannot be taken back: " + Outside + kNothingChanged;
    return false;
  }
  return true;
}

std::vector<TRecordLine> ReadRecord(const std::string& RecordPath, const std::string& DestDir) {
  std::vector<TRecordLine> Lines;
  std::string Why;
  if (!ReadRecordLines(RecordPath, DestDir, false, Lines, Why)) throw EUninstallRefused(Why);
  return Lines;
}

// Empty when Folder holds another installation: its record passes every check
// of an uninstall and names Folder as its own. Otherwise why not.
std::string NotAnInstallation(const std::string& Folder) {
  std::vector<TRecordLine> Lines;
  std::string Why;
  if (Folder.empty() || !DestinationProblem(Folder).empty()) return "it is no folder setup installs into";
  if (ReadRecordLines(UninstallRecordPath(Folder), Folder, true, Lines, Why)) return {};
  if (Why.ends_with(kNothingChanged)) Why.resize(Why.size() - std::string_view(kNothingChanged).size());
  return Why;
}

// --- The uninstaller copy goes last ---
// The uninstaller copy may be the program running the uninstall: in the
// uninstall proper (CopyLast) its writes are taken back after every other
// change, just before the record. A failed run's journal keeps the plain
// order, so that the folder holding the copy is empty when it goes.
bool IsUninstallerCopy(const TChange& Change) {
  if (Change.Kind != TChangeKind::FileWritten) return false;
  const std::size_t Cut = Change.Path.find_last_of('\\');
  const std::string Bare = Cut == std::string::npos ? Change.Path : Change.Path.substr(Cut + 1);
  return plat::AnsiUpper(Bare) == plat::AnsiUpper(kUninstallerName);
}

// The record's line indexes in the order they are taken back: the last first.
std::vector<std::size_t> TakeBackOrder(const std::vector<TRecordLine>& Record, bool CopyLast) {
  std::vector<std::size_t> Order, Copy;
  for (std::size_t I = Record.size(); I-- > 0;)
    (CopyLast && IsUninstallerCopy(Record[I].Change) ? Copy : Order).push_back(I);
  Order.insert(Order.end(), Copy.begin(), Copy.end());
  return Order;
}
// --- end of the uninstaller copy's order ---

// Takes back the changes from the last to the first. Stays[I] says whether
// line I is still to be taken back by a later attempt. With a RecordFolder,
// the line that created it is left to the caller (the record goes first) and
// its index returned in RecordFolderCreated. Interrupted: the lines are an
// interrupted run's journal (see TakeBackFile).
void TakeBackLines(const std::vector<TRecordLine>& Record, const std::string& RecordFolder, bool Interrupted,
                   TUninstallReport& Report, std::vector<bool>& Stays,
                   std::optional<std::size_t>& RecordFolderCreated) {
  // A file written more than once: its last write says what should be there,
  // its first what was there before.
  std::map<std::string, std::size_t> FirstWrite;
  for (std::size_t I = 0; I < Record.size(); ++I)
    if (Record[I].Change.Kind == TChangeKind::FileWritten)
      FirstWrite.emplace(plat::AnsiUpper(Record[I].Change.Path), I);
  std::set<std::string> FilesDone;

  Stays.assign(Record.size(), false);
  for (const std::size_t I : TakeBackOrder(Record, !RecordFolder.empty())) {
    const TChange& Change = Record[I].Change;
    std::optional<TResult> Result;
    try {
      switch (Change.Kind) {
        case TChangeKind::FolderCreated:
          // The folder holding the record goes after the record.
          if (!RecordFolder.empty() && HostOf(Change.Path) == RecordFolder) RecordFolderCreated = I;
          else Result = TakeBackFolder(Change.Path);
          break;
        case TChangeKind::FileWritten: {
          const std::string Name = plat::AnsiUpper(Change.Path);
          if (FilesDone.insert(Name).second) Result = TakeBackFile(Change, Record[FirstWrite[Name]].Change, Interrupted);
          break;
        }
        case TChangeKind::KeyCreated: Result = TakeBackKey(Change); break;
        case TChangeKind::ValueSet: Result = TakeBackValueSet(Change); break;
        case TChangeKind::ValueRemoved: Result = TakeBackValueRemoved(Change); break;
        case TChangeKind::HelpLinesAdded: Result = TakeBackHelpLines(Change); break;
      }
    } catch (const ERegistryError& Error) {
      Result = TResult{TTakeBack::Failed, std::string(Error.what()) + " (" + Error.KeyName + ")", true};
    } catch (const plat::Exception& Error) {
      Result = TResult{TTakeBack::Failed, Error.what(), true};
    }
    if (!Result) continue;
    Report.Lines.push_back({Result->Outcome, Shown(Result->Text)});
    Stays[I] = Result->StaysInRecord;
  }
}

std::vector<TRecordLine> ParseLines(const TJournalContent& Journal, const std::string& Source) {
  std::vector<TRecordLine> Lines;
  for (std::size_t I = 0; I < Journal.Lines.size(); ++I) {
    TChange Change;
    std::string Reason;
    const std::size_t Number = I < Journal.LineNumbers.size() ? Journal.LineNumbers[I] : I + 1;
    if (!ParseChange(Journal.Lines[I], Change, Reason))
      throw EUninstallRefused(Source + " cannot be read: line " + std::to_string(Number) + ": " + Reason +
                              kNothingChanged);
    Lines.push_back({std::move(Change), Journal.Lines[I], Number});
  }
  return Lines;
}

// Whether the line is the installation's own: a file or folder below its
// destination, or a value the footprint gives to each installation (its
// search-path element).
bool OwnLine(const TChange& Change, const std::string& DestDir) {
  if (Change.Kind == TChangeKind::FolderCreated || Change.Kind == TChangeKind::FileWritten)
    return WithinFolder(Change.Path, DestDir, true);
  const TFootprintRow* Row = Change.Kind == TChangeKind::ValueSet ? FootprintRowOf(Change) : nullptr;
  return Row && Row->Owner == TOwner::Installation;
}

// Gives the shared lines of an older installation's record to the newest
// installation's record, in front of its own lines, so that the newest one's
// uninstall takes everything back to what was there before the first
// installation. Copies kept of replaced shared files move along with them.
// Answers the lines left to take back here.
std::vector<TRecordLine> HandOverShared(const std::vector<TRecordLine>& Record, const std::string& DestDir,
                                        const std::string& Newest, TUninstallReport& Report) {
  std::vector<TRecordLine> Own;
  std::vector<std::string> Given;
  const std::string Backups = BackupFolderOf(Newest);
  for (const TRecordLine& Line : Record) {
    if (OwnLine(Line.Change, DestDir)) {
      Own.push_back(Line);
      continue;
    }
    TChange Change = Line.Change;
    if (!Change.Backup.empty() && plat::FileExists(Change.Backup)) {
      if (!plat::DirectoryExists(Backups)) {
        if (!plat::CreateDirectory(Backups))
          throw plat::EInOutError("Cannot create the folder " + Backups + ": " + plat::WinErrorText(plat::LastError()),
                                  plat::LastError());
        Given.insert(Given.begin(), FormatChange(TChange::Folder(Backups)));
      }
      const std::string Bare = Change.Backup.substr(Change.Backup.find_last_of('\\') + 1);
      std::string Moved = BackupCandidate(Backups, Bare, 1);
      for (int N = 2; plat::GetEntryKind(Moved) != plat::TEntryKind::None; ++N) Moved = BackupCandidate(Backups, Bare, N);
      std::string Bytes;
      plat::WinError Error = plat::kErrSuccess;
      if (!ReadWholeFile(Change.Backup, Bytes, Error) || !ReplaceWholeFile(Moved, Bytes, Error))
        throw plat::EInOutError("Cannot move the kept copy " + Change.Backup + ": " + plat::WinErrorText(Error), Error);
      plat::DeleteFile(Change.Backup);
      Change.Backup = Moved;
    }
    Given.push_back(FormatChange(Change));
  }
  if (Given.empty()) return Record;
  // The newest record: its header, then what it is given, then its own lines.
  const std::string NewestPath = UninstallRecordPath(Newest);
  std::string Text;
  plat::WinError Error = plat::kErrSuccess;
  if (!ReadWholeFile(NewestPath, Text, Error)) throw plat::EFOpenError(NewestPath, Error);
  std::string Result;
  bool Placed = false;
  std::size_t Start = 0;
  while (Start < Text.size()) {
    std::size_t End = Text.find('\n', Start);
    if (End == std::string::npos) End = Text.size();
    const std::string Line = Text.substr(Start, End - Start);
    Start = End + 1;
    if (!Placed && Line.rfind("#", 0) != 0) {
      for (const std::string& G : Given) Result += G + "\n";
      Placed = true;
    }
    Result += Line + "\n";
  }
  if (!Placed)
    for (const std::string& G : Given) Result += G + "\n";
  if (!ReplaceWholeFile(NewestPath, Result, Error)) throw plat::EFCreateError(NewestPath, Error);
  Report.Lines.push_back({TTakeBack::Done, "left what the installation in " + Newest + " also uses to its uninstall (" +
                                               std::to_string(Given.size()) + " changes)"});
  return Own;
}

}  // namespace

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
        const TResult Result = TakeBackFolder(Line.Change.Path);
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
    plat::WinError Error = plat::kErrSuccess;
    ReadWholeFile(Journal.RecordPath(), Record, Error);
    for (const TRecordLine& Line : Lines)
      if (!Line.Change.Backup.empty() && Record.find(FormatChange(Line.Change)) == std::string::npos)
        plat::DeleteFile(Line.Change.Backup);
    RemoveJournal();
    Report.RecordRemoved = true;
    return Report;
  }
  return TakeBack(Journal, Lines);
}

std::vector<TChange> CheckedRecordChanges(const std::string& DestDir) {
  std::vector<TChange> Changes;
  for (TRecordLine& Line : ReadRecord(UninstallRecordPath(DestDir), DestDir)) Changes.push_back(std::move(Line.Change));
  return Changes;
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

bool IsOwnChange(const TChange& Change, const std::string& DestDir) { return OwnLine(Change, DestDir); }

std::vector<std::string> ElementsAdded(const TChange& Change) { return AddedElements(Change); }

bool IsUninstallerCopyWrite(const TChange& Change) { return IsUninstallerCopy(Change); }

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
      Record = HandOverShared(Record, DestDir, Newest, Report);
      // What was handed over leaves this record at once, so that an uninstall
      // cut short and run again does not hand it over twice.
      if (Record.size() != Before) {
        std::vector<std::string> Own{DestinationLine(DestDir)};
        for (const TRecordLine& Line : Record) Own.push_back(Line.Text);
        plat::WinError Error = plat::kErrSuccess;
        if (!ReplaceWholeFile(Report.RecordPath, RecordText(Own), Error))
          throw plat::EFCreateError(Report.RecordPath, Error);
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
    plat::WinError Error = plat::kErrSuccess;
    Left.insert(Left.begin(), DestinationLine(DestDir));
    if (!ReplaceWholeFile(Report.RecordPath, RecordText(Left), Error))
      Report.Lines.push_back({TTakeBack::Failed, "cannot write file " + Report.RecordPath + ": " +
                                                     plat::WinErrorText(Error)});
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
    const TResult Result = TakeBackFolder(DestDir);
    Report.Lines.push_back({Result.Outcome, Result.Text});
  }
  RemoveJournal();
  return Report;
}

}  // namespace install
