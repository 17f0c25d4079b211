// The take-back of each kind of change, and of a record's or journal's
// lines from the last to the first.
#include "install/take_back.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "install/installation_scope.h"
#include "install/registry_wrapper.h"
#include "install/text_parts.h"
#include "install/uninstaller_copy.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/paths.h"
#include "platform/streams.h"

namespace install {

namespace {

TTakeBackResult Done(std::string Text) { return {TTakeBack::Done, std::move(Text), false}; }
TTakeBackResult Kept(std::string Text) { return {TTakeBack::Kept, std::move(Text), true}; }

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

}  // namespace

// The ';'-separated elements our write added to the previous text (a folder
// appended to a search path, class names put in front of a palette page).
std::vector<std::string> ElementsAdded(const TChange& Change) {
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

namespace {

TTakeBackResult TakeBackValueSet(const TChange& Change) {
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
    for (const std::string& Ours : ElementsAdded(Change))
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

TTakeBackResult TakeBackValueRemoved(const TChange& Change) {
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

TTakeBackResult TakeBackKey(const TChange& Change) {
  TRegistryWrapper Registry(Change.Root);
  if (!Registry.HasKey(Change.Path)) return Done("key " + KeyText(Change) + ": already removed");
  if (!Registry.KeyIsEmpty(Change.Path))
    return Kept("kept key " + KeyText(Change) + ": it holds values or keys added since");
  Registry.DeleteKey(Change.Path);
  return Done("removed key " + KeyText(Change));
}

TTakeBackResult Failure(const std::string& What, plat::WinError Error) {
  return {TTakeBack::Failed, What + ": " + plat::WinErrorText(Error), true};
}

}  // namespace

TTakeBackResult TakeBackFolder(const std::string& Folder) {
  if (!plat::DirectoryExists(Folder)) return Done("folder " + Folder + ": already removed");
  if (plat::RemoveDirectory(Folder)) return Done("removed folder " + Folder);
  if (plat::LastError() == plat::kErrDirNotEmpty) return Kept("kept folder " + Folder + ": not empty");
  return Failure("cannot remove folder " + Folder, plat::LastError());
}

namespace {

// Puts the earlier file's bytes, kept in Backup, back at Path, and removes
// the backup. False with the reason when the backup is not whole or cannot be
// written back.
bool RestoreBackup(const TChange& First, const std::string& Path, std::string& Why) {
  std::string Bytes;
  try {
    Bytes = ReadWholeFile(First.Backup);
  } catch (const plat::EFOpenError& Failure) {
    Why = "cannot read the kept copy " + First.Backup + ": " + plat::WinErrorText(Failure.OSErrorCode);
    return false;
  }
  if (Bytes.size() != First.BackupSize || CrcOfBytes(Bytes) != First.BackupCrc) {
    Why = "the kept copy " + First.Backup + " was changed since the installation";
    return false;
  }
  try {
    ReplaceWholeFile(Path, Bytes);
  } catch (const plat::EFCreateError& Failure) {
    Why = "cannot write file " + Path + ": " + plat::WinErrorText(Failure.OSErrorCode);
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
TTakeBackResult TakeBackFile(const TChange& Last, const TChange& First, bool Interrupted) {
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

TTakeBackResult TakeBackHelpLines(const TChange& Change) {
  RemoveLeftoverTemporaries(Change.Path);
  std::string Content;
  try {
    Content = ReadWholeFile(Change.Path);
  } catch (const plat::EFOpenError& Refused) {
    if (Refused.OSErrorCode == plat::kErrFileNotFound || Refused.OSErrorCode == plat::kErrPathNotFound)
      return Done("contents file " + Change.Path + ": already removed");
    return Failure("cannot open file " + Change.Path, Refused.OSErrorCode);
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
  try {
    ReplaceWholeFile(Change.Path, Rest);
  } catch (const plat::EFCreateError& Refused) {
    return Failure("cannot write file " + Change.Path, Refused.OSErrorCode);
  }
  return Done("removed " + std::to_string(Found) + " added line" + (Found == 1 ? "" : "s") + " from " + Change.Path);
}

// The record's line indexes in the order they are taken back: the last first.
// The uninstaller copy may be the program running the uninstall: in the
// uninstall proper (CopyLast) its writes are taken back after every other
// change, just before the record. A failed run's journal keeps the plain
// order, so that the folder holding the copy is empty when it goes.
std::vector<std::size_t> TakeBackOrder(const std::vector<TRecordLine>& Record, bool CopyLast) {
  std::vector<std::size_t> Order, Copy;
  for (std::size_t I = Record.size(); I-- > 0;)
    (CopyLast && IsUninstallerCopyWrite(Record[I].Change) ? Copy : Order).push_back(I);
  Order.insert(Order.end(), Copy.begin(), Copy.end());
  return Order;
}

}  // namespace

std::string HostOf(const std::string& WindowsPath) { return plat::ResolveWindowsPath(WindowsPath).Host; }

bool IsUninstallerCopyWrite(const TChange& Change) {
  if (Change.Kind != TChangeKind::FileWritten) return false;
  return plat::AnsiUpper(std::string(plat::NamePart(Change.Path))) == plat::AnsiUpper(kUninstallerName);
}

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
    std::optional<TTakeBackResult> Result;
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
      Result = TTakeBackResult{TTakeBack::Failed, std::string(Error.what()) + " (" + Error.KeyName + ")", true};
    } catch (const plat::Exception& Error) {
      Result = TTakeBackResult{TTakeBack::Failed, Error.what(), true};
    }
    if (!Result) continue;
    Report.Lines.push_back({Result->Outcome, Shown(Result->Text)});
    Stays[I] = Result->StaysInRecord;
  }
}

}  // namespace install
