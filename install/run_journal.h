#pragma once
// The journal of a run in progress: a file at a fixed place of the prefix
// folder that says, before each change is made, what the change will be.
//
// Its first line is its header: a format mark, whether the run installs or
// uninstalls, the run's token and the destination (a Windows path, so that a
// prefix copied or moved while a run was cut short is still recovered). Each
// line, the header too, begins with the CRC-32 of the rest of the line in
// eight hexadecimal digits:
//   1a2b3c4d Quillet Setup journal 2 install run 0123456789abcdef destination "C:\Quillet"
//   5e6f7a8b created folder "C:\Quillet"
// Lines beginning with # are comments. A last line that is incomplete or fails
// its check was never flushed to disk whole, so its change was never made: it
// is ignored (and the log says so). A line that fails its check with complete
// lines after it is damage, and the journal is refused naming it.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_file.h"

namespace install {

enum class TJournalKind { Install, Uninstall };

struct TJournalContent {
  TJournalKind Kind = TJournalKind::Install;
  std::string DestDir;  // empty when the journal holds no header: no change was ever made
  std::string Token;
  std::vector<std::string> Lines;  // the change lines, oldest first, without their checks
  std::vector<std::size_t> LineNumbers;  // where each was read in the journal (1-based)
  std::string RecordPath() const;
};

// The journal's host path in the current prefix; empty without a prefix.
std::string JournalHostPath();

// One line of the journal with its check and its line break.
std::string JournalLine(std::string_view Text);
// The journal's first lines: the header and its comments.
std::string JournalHeaderText(const TJournalContent& Content);

// Makes a new journal holding the header (flushed to disk, with its folder);
// a journal that is there already belongs to a run not yet recovered.
// Raises EFCreateError naming the journal when it cannot be made.
plat::TUniqueFd CreateJournal(const TJournalContent& Content);
// Appends lines (their checks added) and flushes them to disk; raises
// EFCreateError naming the journal when it cannot.
void AppendToJournal(int Fd, const std::vector<std::string>& Lines);

// Reads the journal; false when there is none. Refuses (ERunRefused, naming
// the journal) a journal that is a symbolic link or no regular file (unread),
// one of the earlier format (without the mark), one whose header names a
// destination the destination rules refuse, and one with a damaged line
// followed by complete lines (naming the line). Only the lines' checks and
// the header are read here; the lines are the caller's to parse.
bool ReadJournal(TJournalContent& Content);

// A new run's token, sixteen hexadecimal digits.
std::string NewRunToken();

// Removes the temporary files that killed runs left in the prefix folder:
// those of hive saves and of the journal's rewrites (only while this process
// holds the prefix's lock).
void RemovePrefixTemporaries();

// Removes the journal, or rewrites it to hold only the given change lines.
void RemoveJournal();
void RewriteJournal(const TJournalContent& Content);

}  // namespace install
