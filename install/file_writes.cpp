#include "install/file_writes.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "install/footprint.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/path_parts.h"

namespace install {

namespace {

// The bare name of a file.
std::string BareName(const std::string& Target) { return std::string(plat::NamePart(Target, "/\\:")); }

// A free name in the backup folder for a copy of Target.
std::string FreeBackupName(const std::string& Folder, const std::string& Target, const std::set<std::string>& Planned) {
  const std::string Bare = BareName(Target);
  for (int N = 1;; ++N) {
    const std::string Candidate = BackupCandidate(Folder, Bare, N);
    if (!Planned.count(plat::AnsiUpper(Candidate)) && plat::GetEntryKind(Candidate) == plat::TEntryKind::None)
      return Candidate;
  }
}

using TReplacedCopies = std::vector<std::pair<std::string, std::string>>;  // target, backup

// The journal's change for a file about to be written with these bytes: what
// it replaces, and, when the replaced bytes differ, the name of their copy in
// the backup folder (added to Copies). Seen holds the files planned so far.
TChange PlannedWrite(TChangeJournal& Journal, const TFileWrite& Write, std::set<std::string>& Seen,
                     std::set<std::string>& Backups, TReplacedCopies& Copies, const std::set<std::string>* Present) {
  const auto& [Target, Size, Crc] = Write;
  if (!Seen.insert(plat::AnsiUpper(Target)).second || Journal.WroteFile(Target)) {
    // What was there before the run is said by its first write.
    return TChange::File(Target, Size, Crc, true);
  }
  if (Present && !Present->count(plat::AnsiUpper(BareName(Target)))) return TChange::File(Target, Size, Crc, false);
  const plat::TEntryKind Kind = plat::GetEntryKind(Target);
  if (Kind != plat::TEntryKind::File && Kind != plat::TEntryKind::SymbolicLink)
    return TChange::File(Target, Size, Crc, false);
  const auto [OldSize, OldCrc] = FileSizeAndCrc(Target);
  if (OldSize == Size && OldCrc == Crc) return TChange::FileOverSame(Target, Size, Crc);
  const std::string Backup = FreeBackupName(BackupFolderOf(Journal.DestDir()), Target, Backups);
  Backups.insert(plat::AnsiUpper(Backup));
  // A file of an earlier installation needs its copy only while this run
  // can still fail; the record of that installation says what was before.
  if (Journal.EarlierInstallationWrote(Target, OldSize, OldCrc)) Journal.BackupForRunOnly(Backup);
  Copies.emplace_back(Target, Backup);
  return TChange::FileOverBackup(Target, Size, Crc, Backup, OldSize, OldCrc);
}

}  // namespace

std::set<std::string> JournalFileWrites(TRunContext& Run, const std::vector<TFileWrite>& Writes,
                                        const std::set<std::string>* Present) {
  std::set<std::string> Replaced;
  if (!Run.Recording()) return Replaced;
  TChangeJournal& Journal = Run.Journal();
  std::vector<TChange> Changes;
  TReplacedCopies Copies;
  std::set<std::string> Seen, Backups;
  for (const TFileWrite& Write : Writes) {
    Changes.push_back(PlannedWrite(Journal, Write, Seen, Backups, Copies, Present));
    if (Changes.back().Replaced) Replaced.insert(plat::AnsiUpper(Write.Target));
  }
  const std::string BackupFolder = BackupFolderOf(Journal.DestDir());
  if (!Copies.empty() && plat::GetEntryKind(BackupFolder) != plat::TEntryKind::Folder) {
    Journal.Record({TChange::Folder(BackupFolder)});
    if (!plat::CreateDirectory(BackupFolder))
      throw plat::EInOutError("Cannot create the folder " + BackupFolder + ": " + plat::WinErrorText(plat::LastError()),
                              plat::LastError());
  }
  Journal.Record(Changes);
  for (const auto& [Target, Backup] : Copies) ReplaceWholeFile(Backup, ReadWholeFile(Target));
  return Replaced;
}

void JournalFileWrite(TRunContext& Run, const std::string& Target, std::uint64_t Size, std::uint32_t Crc) {
  JournalFileWrites(Run, {{Target, Size, Crc}});
}

}  // namespace install
