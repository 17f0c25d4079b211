// The uninstall record: its text, the commit of a completed run, its reading
// and checks, and the hand-over between installations.
#include "install/uninstall_record.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/change_journal.h"
#include "install/checks.h"
#include "install/footprint.h"
#include "install/installation_scope.h"
#include "install/text_parts.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/path_parts.h"

namespace install {

namespace {

// The explanatory header that RecordText puts at the top of every new record; each of its lines
// begins with "#", so reading skips it.
const char kHeader[] =
    "# Quillet Setup uninstall record (UTF-8 text).\n"
    "# Each line below is one change setup made, oldest first; \"setup --uninstall\"\n"
    "# takes them back from the last line to the first. Lines beginning with # are comments.\n";

// Each committed run adds this comment followed by the journal's token. RecordHoldsRun looks for
// it with a trailing newline, so a token that merely begins another token does not match.
constexpr std::string_view kRunComment = "# run ";

// Reads and checks the record as ReadRecord does; with OwnerNamed the record
// must name its folder. False with the refusal (which names the record) when
// it is not such a record.
bool ReadRecordLines(const std::string& RecordPath, const std::string& DestDir, bool OwnerNamed,
                     std::vector<TRecordLine>& Lines, std::string& Why) {
  // ReadOwnFile gives an empty optional when the record does not exist; that case is reported
  // separately below.
  std::optional<std::string> Content;
  try {
    Content = ReadOwnFile(RecordPath);
  } catch (const ENotOwnFile& NotAFile) {
    Why = "The uninstall record " + RecordPath + " is not read: " + NotAFile.Why() + kNothingChanged;
    return false;
  } catch (const plat::EFOpenError& Failure) {
    Why = "Cannot open file " + RecordPath + ": " + plat::WinErrorText(Failure.OSErrorCode);
    return false;
  }
  if (!Content) {
    Why = "There is no uninstall record in " + DestDir + " (" + RecordPath +
          " does not exist): setup installed nothing there, or it was uninstalled already";
    return false;
  }
  Lines.clear();
  bool Named = false;
  std::size_t Number = 0;
  // Number counts every line, comments and blank lines included, so a reported number is the
  // line's number in the file itself.
  for (const std::string_view Line : plat::SplitLines(*Content)) {
    std::string Text(Line);
    // A record saved with CRLF line ends parses the same as one with LF.
    if (!Text.empty() && Text.back() == '\r') Text.pop_back();
    ++Number;
    if (!IsChangeLine(Text)) continue;
    std::string Owner;
    // Every destination line must name this folder; a record may hold several of them.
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
  // Only NotAnInstallation asks for the owner line; ReadRecord passes false, so a record without a
  // destination line still reads.
  if (OwnerNamed && !Named) {
    Why = "The uninstall record " + RecordPath + " does not name the folder it belongs to" + kNothingChanged;
    return false;
  }
  // The scope is checked only after every line has parsed, so a refusal comes before anything is
  // taken back; the first line outside the scope is the one named.
  if (const std::string Outside = OutsideScope(Lines, ScopeOf(DestDir)); !Outside.empty()) {
    Why = "The uninstall record " + RecordPath + " cannot be taken back: " + Outside + kNothingChanged;
    return false;
  }
  return true;
}

}  // namespace

std::string UninstallRecordPath(const std::string& DestDir) {
  return DestDir + "\\" + kUninstallRecordName;
}

std::string RecordText(const std::vector<std::string>& ChangeLines) {
  std::string Text = kHeader;
  for (const std::string& Line : ChangeLines) Text += Line + "\n";
  return Text;
}

// Takes the existing record, or a header-only text when there is none, then appends the
// destination line once, the run marker and the run's lines. Journal-only lines are left out.
void CommitRecord(TRunContext& Run) {
  if (!Run.Recording()) return;
  TChangeJournal& Journal = Run.Journal();
  const std::string& RecordPath = Journal.RecordPath();
  std::string Text = ReadOwnFile(RecordPath).value_or(RecordText({}));
  // Makes sure the appended lines start on a line of their own.
  if (!Text.empty() && Text.back() != '\n') Text += '\n';
  // The record names the destination it belongs to.
  const std::string Owner = DestinationLine(Journal.DestDir());
  // The search includes the newline before the owner line, which the header's last line supplies,
  // so a destination line already present is not written a second time.
  if (Text.find("\n" + Owner + "\n") == std::string::npos) Text += Owner + "\n";
  Text += std::string(kRunComment) + Journal.Token() + "\n";
  std::vector<std::string> Dropped;
  for (std::size_t I = 0; I < Journal.Lines().size(); ++I) {
    const std::string& Line = Journal.Lines()[I];
    if (Journal.IsJournalOnly(I)) continue;
    TChange Change;
    std::string Ignored;
    // The earlier installation's line already restores the old file, so this copy is needed only
    // while the run can fail. The line is rewritten as a plain replacing write with no backup, and
    // the copy is deleted.
    if (Journal.HasBackupsForRunOnly() && ParseChange(Line, Change, Ignored) &&
        Change.Kind == TChangeKind::FileWritten && Journal.IsBackupForRunOnly(Change.Backup)) {
      // The earlier installation's own line says what was there before it.
      Dropped.push_back(Change.Backup);
      Text += FormatChange(TChange::File(Change.Path, Change.Size, Change.Crc, true)) + "\n";
      continue;
    }
    Text += Line + "\n";
  }
  // The test hook can stop the run here, before the record is written.
  RunPoint("commit");
  ReplaceWholeFile(RecordPath, Text);
  // Backups go only after the new record has stopped naming them. A stop before this point leaves
  // the journal and the backups, so the run can still be taken back.
  for (const std::string& Backup : Dropped) plat::DeleteFile(Backup);
  Journal.Close();
  RemoveJournal();
}

bool RecordHoldsRun(const std::string& RecordPath, const std::string& Token) {
  // An empty token would otherwise match any "# run " line.
  if (Token.empty()) return false;
  const std::string Marker = std::string(kRunComment) + Token + "\n";
  try {
    const std::optional<std::string> Text = ReadOwnFile(RecordPath);
    return Text && Text->find(Marker) != std::string::npos;
  } catch (const plat::EFOpenError&) {
    return false;  // a record that cannot be read holds no run
  }
}

// Keys are upper-cased paths, so two spellings of a path that differ only in case share one entry.
// A later line overwrites an earlier one, so the map holds each file's last recorded size and CRC.
std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> RecordedFileWrites(const std::string& RecordPath) {
  std::map<std::string, std::pair<std::uint64_t, std::uint32_t>> Writes;
  std::optional<std::string> Text;
  try {
    Text = ReadOwnFile(RecordPath);
  } catch (const plat::EFOpenError&) {
    return Writes;  // a record that cannot be read names no file
  }
  if (!Text) return Writes;
  for (std::string_view Line : plat::SplitLines(*Text)) {
    if (!Line.empty() && Line.back() == '\r') Line.remove_suffix(1);
    TChange Change;
    std::string Ignored;
    if (IsChangeLine(Line) && ParseChange(Line, Change, Ignored) && Change.Kind == TChangeKind::FileWritten)
      Writes[plat::AnsiUpper(Change.Path)] = {Change.Size, Change.Crc};
  }
  return Writes;
}

// Answers the first line that reaches outside the scope, with its number, or empty when every line
// is inside.
std::string OutsideScope(const std::vector<TRecordLine>& Lines, const TInstallationScope& Scope) {
  for (const TRecordLine& Line : Lines)
    if (const std::string Why = OutsideScope(Line.Change, Scope); !Why.empty())
      return "line " + std::to_string(Line.Number) + ": " + Shown(Why);
  return {};
}

std::vector<TRecordLine> ReadRecord(const std::string& RecordPath, const std::string& DestDir) {
  std::vector<TRecordLine> Lines;
  std::string Why;
  if (!ReadRecordLines(RecordPath, DestDir, false, Lines, Why)) throw EUninstallRefused(Why);
  return Lines;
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

// Empty when Folder holds a readable record that names Folder. The "nothing changed" suffix is
// cut, because this answer is not a refusal of a run.
std::string NotAnInstallation(const std::string& Folder) {
  std::vector<TRecordLine> Lines;
  std::string Why;
  if (Folder.empty() || !DestinationProblem(Folder).empty()) return "it is no folder setup installs into";
  if (ReadRecordLines(UninstallRecordPath(Folder), Folder, true, Lines, Why)) return {};
  if (Why.ends_with(kNothingChanged)) Why.resize(Why.size() - std::string_view(kNothingChanged).size());
  return Why;
}

bool IsOwnChange(const TChange& Change, const std::string& DestDir) {
  // Folders and files count as this installation's when they lie within DestDir. Values count only
  // through a footprint row owned by the installation. Keys, removals, help lines and any other
  // changes are handed over.
  if (Change.Kind == TChangeKind::FolderCreated || Change.Kind == TChangeKind::FileWritten)
    return WithinFolder(Change.Path, DestDir, true);
  const TFootprintRow* Row = Change.Kind == TChangeKind::ValueSet ? FootprintRowOf(Change) : nullptr;
  return Row && Row->Owner == TOwner::Installation;
}

namespace {

// Moves a kept copy into the newest installation's backup folder, under a
// free name there; answers the new name.
std::string MoveKeptCopy(const std::string& Backup, const std::string& Backups) {
  const std::string Bare(plat::NamePart(Backup));
  std::string Moved = BackupCandidate(Backups, Bare, 1);
  // Tries candidates 1, 2 and so on until a name is free in the backup folder.
  for (int N = 2; plat::GetEntryKind(Moved) != plat::TEntryKind::None; ++N) Moved = BackupCandidate(Backups, Bare, N);
  const auto CannotMove = [&](plat::WinError Error) {
    return plat::EInOutError("Cannot move the kept copy " + Backup + ": " + plat::WinErrorText(Error), Error);
  };
  try {
    // The copy is written first and the source deleted after, so a failure never loses both. Open
    // and create failures become an EInOutError that names the kept copy.
    ReplaceWholeFile(Moved, ReadWholeFile(Backup));
  } catch (const plat::EFOpenError& Failure) {
    throw CannotMove(Failure.OSErrorCode);
  } catch (const plat::EFCreateError& Failure) {
    throw CannotMove(Failure.OSErrorCode);
  }
  plat::DeleteFile(Backup);
  return Moved;
}

}  // namespace

std::vector<TRecordLine> HandOverShared(const std::vector<TRecordLine>& Record, const std::string& DestDir,
                                        const std::string& Newest, std::size_t& GivenCount) {
  std::vector<TRecordLine> Own;
  std::vector<std::string> Given;
  const std::string Backups = BackupFolderOf(Newest);
  for (const TRecordLine& Line : Record) {
    if (IsOwnChange(Line.Change, DestDir)) {
      Own.push_back(Line);
      continue;
    }
    TChange Change = Line.Change;
    if (!Change.Backup.empty() && plat::FileExists(Change.Backup)) {
      if (!plat::DirectoryExists(Backups)) {
        if (!plat::CreateDirectory(Backups))
          throw plat::EInOutError("Cannot create the folder " + Backups + ": " + plat::WinErrorText(plat::LastError()),
                                  plat::LastError());
        // The folder line goes first among the given lines, so taking back, last line first,
        // empties the folder before removing it.
        Given.insert(Given.begin(), FormatChange(TChange::Folder(Backups)));
      }
      Change.Backup = MoveKeptCopy(Change.Backup, Backups);
    }
    Given.push_back(FormatChange(Change));
  }
  GivenCount = Given.size();
  // When nothing is handed over, the newest record is left untouched and the whole record stays
  // this installation's.
  if (Given.empty()) return Record;
  // The newest record: its header, then what it is given, then its own lines.
  const std::string NewestPath = UninstallRecordPath(Newest);
  const std::string Text = ReadWholeFile(NewestPath);
  std::string Result;
  bool Placed = false;
  for (const std::string_view Line : plat::SplitLines(Text)) {
    // The given lines go before the first line that does not begin with "#", so they come after
    // the header and before the newest installation's own lines, and are taken back after all of
    // those.
    if (!Placed && Line.rfind("#", 0) != 0) {
      for (const std::string& G : Given) Result += G + "\n";
      Placed = true;
    }
    Result.append(Line).append("\n");
  }
  // A record holding only comments gets the given lines at its end.
  if (!Placed)
    for (const std::string& G : Given) Result += G + "\n";
  ReplaceWholeFile(NewestPath, Result);
  // Only this installation's own lines are left for the caller to take back.
  return Own;
}

}  // namespace install
