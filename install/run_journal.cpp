/*
 * Keeps the journal of a run as one file at a fixed place in the current prefix. CreateJournal
 * makes it once, holding only the header, and refuses if a journal is already there.
 * AppendToJournal then adds change lines and flushes them before each change is made. ReadJournal
 * splits the file into lines, checks each line's CRC and decides which lines count. RewriteJournal
 * replaces the file through a temporary whose names RemovePrefixTemporaries later clears, and
 * RemoveJournal deletes it once the run is done.
 */
#include "install/run_journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "install/checks.h"
#include "install/footprint.h"
#include "install/installation_scope.h"
#include "install/run_lock.h"
#include "install/run_log.h"
#include "install/uninstall_record.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/exceptions.h"
#include "platform/file_replace.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "platform/win_errors.h"

namespace install {

namespace {

// The format mark at the start of the header's text; a journal without it
// was written by an earlier version.
constexpr std::string_view kMark = "Quillet Setup journal 2 ";
// A checked line is eight hexadecimal digits, a space, then the text, so the text starts at offset
// 9.
constexpr std::size_t kCheckDigits = 8;
// The temporary files of the journal's rewrites, beside it.
const std::string kRewriteTempPrefix = plat::TemporaryStem("quillet-setup.journal", ".new");
constexpr const char* kEarlierFormat =
    "has no format mark: it was written by an earlier version of Quillet Setup and is not read. If no setup run "
    "was interrupted on this Wine prefix, remove that file and run setup again";

// These lines carry no check, so they must begin with '#': ReadJournal skips such lines after the
// header instead of checking them.
const char kComments[] =
    "# Each line above and below begins with the CRC-32 of the rest of the line. Each change\n"
    "# was written here before it was made. Should the run end without completing, the next\n"
    "# setup or setup --uninstall finishes it: an installation is taken back, the last change\n"
    "# first; an uninstall is completed.\n";

const char* KindWord(TJournalKind Kind) { return Kind == TJournalKind::Uninstall ? "uninstall" : "install"; }

// The check is compared as text, not as a number, so it only matches when written in the same
// digit case as Hex32 produces.
std::string CheckOf(std::string_view Text) {
  return plat::Hex32(CrcOfBytes(Text));
}

// The text of a line whose check holds; false otherwise.
bool CheckedText(std::string_view Line, std::string_view& Text) {
  // At least the eight digits and the space are needed; "1a2b3c4d " with empty text still passes
  // this test.
  if (Line.size() < kCheckDigits + 1 || Line[kCheckDigits] != ' ') return false;
  std::uint32_t Check = 0;
  // Any non-hex character among the first eight stops the parse early, so End falls short and the
  // line fails.
  const auto [End, Ec] = std::from_chars(Line.data(), Line.data() + kCheckDigits, Check, 16);
  if (Ec != std::errc() || End != Line.data() + kCheckDigits) return false;
  Text = Line.substr(kCheckDigits + 1);
  return CheckOf(Text) == Line.substr(0, kCheckDigits);
}

// Whether Text could be the beginning of a header cut short: only what the
// first write of a journal puts there (no line break yet, NULs where a power
// cut left the file's end unwritten).
bool TornHeader(std::string_view Text) {
  while (!Text.empty() && Text.back() == '\0') Text.remove_suffix(1);
  // Only the characters present must be hex: "1a2b" is accepted as a header cut inside its check.
  for (std::size_t I = 0; I < Text.size() && I < kCheckDigits; ++I)
    if (plat::HexDigit(Text[I]) < 0) return false;
  if (Text.size() <= kCheckDigits) return true;
  if (Text[kCheckDigits] != ' ') return false;
  const std::string_view After = Text.substr(kCheckDigits + 1);
  // A short tail must be a prefix of the mark, for example "Quillet Se"; a longer one must begin
  // with the whole mark.
  return After.size() < kMark.size() ? kMark.starts_with(After) : After.starts_with(kMark);
}

[[noreturn]] void Refuse(const std::string& Host, const std::string& Why) {
  throw ERunRefused("The journal " + plat::Utf8ToAnsi(Host) + " " + Why + ". Nothing was changed");
}

[[noreturn]] void JournalFailure(const std::string& Host, int Err) {
  throw plat::EFCreateError(plat::Utf8ToAnsi(Host), plat::WinErrorFromErrno(Err));
}

// The header's text after the mark: "install|uninstall run TOKEN destination "FOLDER"".
bool ParseHeader(std::string_view Text, TJournalContent& Content, std::string& Why) {
  // Precondition: the caller has seen that Text begins with kMark.
  Text.remove_prefix(kMark.size());
  if (Text.starts_with("install ")) {
    Content.Kind = TJournalKind::Install;
  } else if (Text.starts_with("uninstall ")) {
    Content.Kind = TJournalKind::Uninstall;
  } else {
    Why = "the header names neither an installation nor an uninstall";
    return false;
  }
  // Both accepted kind words end in a space, so find always succeeds here and skips past the word.
  Text.remove_prefix(Text.find(' ') + 1);
  if (!Text.starts_with("run ")) {
    Why = "the header lacks the run's token";
    return false;
  }
  Text.remove_prefix(4);
  const std::size_t End = Text.find(' ');
  Content.Token = std::string(Text.substr(0, End));
  // The token must be non-empty, lowercase hex and followed by a space; npos means no destination
  // follows it.
  if (Content.Token.empty() || End == std::string_view::npos ||
      Content.Token.find_first_not_of("0123456789abcdef") != std::string::npos) {
    Why = "the header's run token is not one setup writes";
    return false;
  }
  std::string DestDir;
  if (!IsDestinationLine(std::string(Text.substr(End + 1)), DestDir)) {
    Why = "the header does not name the destination";
    return false;
  }
  if (const std::string Problem = DestinationProblem(DestDir); !Problem.empty()) {
    Why = "the destination " + Shown(DestDir) + " cannot be one of setup's: " + Problem;
    return false;
  }
  Content.DestDir = DestDir;
  return true;
}

}  // namespace

std::string TJournalContent::RecordPath() const { return UninstallRecordPath(DestDir); }

std::string JournalHostPath() {
  const plat::WinePrefix* Prefix = plat::CurrentPrefix();
  return Prefix ? Prefix->Root + "/" + kJournalFileName : std::string();
}

std::string JournalLine(std::string_view Text) { return CheckOf(Text) + " " + std::string(Text) + "\n"; }

std::string JournalHeaderText(const TJournalContent& Content) {
  const std::string Destination = DestinationLine(Content.DestDir);
  return JournalLine(std::string(kMark) + KindWord(Content.Kind) + " run " + Content.Token + " " + Destination) +
         kComments;
}

plat::TUniqueFd CreateJournal(const TJournalContent& Content) {
  const std::string Host = JournalHostPath();
  // O_EXCL makes creation fail when a journal is left from an unrecovered run; O_NOFOLLOW refuses
  // a symbolic link in its place.
  plat::TUniqueFd Fd(::open(Host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!Fd.Valid()) JournalFailure(Host, errno);
  int Err = 0;
  // The comma expression stores errno only when fsync fails. On either failure the partial file is
  // unlinked, so no half header is later read as a run.
  if (!plat::WriteAll(Fd.Get(), JournalHeaderText(Content), Err) || (::fsync(Fd.Get()) != 0 && ((Err = errno), true))) {
    Fd.Close();
    ::unlink(Host.c_str());
    JournalFailure(Host, Err);
  }
  // Flushing the folder makes the new file's directory entry survive a power cut as well.
  plat::SyncFolder(plat::HostFolderOf(Host));
  return Fd;
}

void AppendToJournal(int Fd, const std::vector<std::string>& Lines) {
  std::string Text;
  for (const std::string& Line : Lines) Text += JournalLine(Line);
  int Err = 0;
  // All lines go out in one write and are flushed before returning, so each line is on disk before
  // its change is made.
  if (!plat::WriteAll(Fd, Text, Err) || (::fdatasync(Fd) != 0 && ((Err = errno), true)))
    JournalFailure(JournalHostPath(), Err);
}

bool ReadJournal(TJournalContent& Content) {
  const std::string Host = JournalHostPath();
  if (Host.empty()) return false;
  std::optional<std::string> Read;
  try {
    Read = ReadOwnHostFile(Host);
  } catch (const ENotOwnFile& NotAFile) {
    Refuse(Host, "is not read: " + NotAFile.Why());
  } catch (const plat::EFOpenError& Failure) {
    Refuse(Host, "cannot be opened: " + plat::WinErrorText(Failure.OSErrorCode));
  }
  if (!Read) return false;
  const std::string& Text = *Read;
  Content = TJournalContent{};
  // The lines ended by a line break; what follows the last one was cut short.
  std::vector<std::string_view> Lines;
  std::size_t Start = 0;
  // Start ends just past the last line break; e.g. "A\nB" gives Lines ["A"] with Start 2 of 3, so
  // CutShort is true.
  for (std::size_t End; (End = Text.find('\n', Start)) != std::string::npos; Start = End + 1)
    Lines.push_back(std::string_view(Text).substr(Start, End - Start));
  const bool CutShort = Start < Text.size();
  // Without a complete line the whole text is a tail; a torn header returns true with DestDir left
  // empty.
  if (Lines.empty()) {
    // Killed while its first lines were written: no change was made.
    if (!TornHeader(std::string_view(Text).substr(Start)))
      Refuse(Host, kEarlierFormat);
    if (!Text.empty()) LogLine("the journal " + Host + " holds only the beginning of its header; no change was made");
    return true;
  }
  std::string_view HeaderText;
  const bool HeaderChecked = CheckedText(Lines[0], HeaderText);
  // An unchecked header still shows its format: the first nine characters are skipped and the mark
  // is looked for after them.
  if (!(HeaderChecked ? HeaderText : std::string_view(Lines[0]).substr(std::min(Lines[0].size(), kCheckDigits + 1)))
           .starts_with(kMark))
    Refuse(Host, kEarlierFormat);
  // Where the lines that fail their check begin; only the last may.
  std::size_t Bad = Lines.size();
  std::vector<std::string_view> Texts(Lines.size());
  // Comment lines after a bad line are skipped too, so they never cause a refusal.
  for (std::size_t I = 0; I < Lines.size(); ++I) {
    // Comments follow the header; the header itself is always checked.
    if (I > 0 && !Lines[I].empty() && Lines[I].front() == '#') continue;
    const bool Checked = CheckedText(Lines[I], Texts[I]);
    // This test comes before Bad is set, so only a later non-comment line triggers it; a failing
    // last line just sets Bad.
    if (Bad < Lines.size())
      Refuse(Host, "cannot be read: line " + std::to_string(Bad + 1) +
                       ": it fails its check, and complete lines follow it");
    if (!Checked) Bad = I;
  }
  // Bad is 0 only when the header fails and no non-comment line follows it, since any later line
  // would have refused.
  if (Bad == 0) {
    // The header alone, never flushed whole: no change was made.
    LogLine("the journal " + Host + " ends in a header that was never written whole; no change was made");
    return true;
  }
  // Bad > 0 means the header passed its check, so HeaderText holds its text here.
  if (std::string Why; !ParseHeader(HeaderText, Content, Why)) Refuse(Host, "cannot be read: line 1: " + Why);
  // Change lines are those before Bad, minus comments, numbered 1-based: the third line of the
  // file is 3.
  for (std::size_t I = 1; I < Bad; ++I)
    if (Lines[I].empty() || Lines[I].front() != '#') {
      Content.Lines.emplace_back(Texts[I]);
      Content.LineNumbers.push_back(I + 1);
    }
  if (Bad < Lines.size() || CutShort)
    LogLine("the journal " + Host + ": its last line (line " + std::to_string(Bad < Lines.size() ? Bad + 1 : Lines.size() + 1) +
            ") is incomplete or fails its check; it was never written to disk whole, so its change was never made, "
            "and it is ignored");
  return true;
}

std::string NewRunToken() {
  std::random_device Random;
  char Text[24];
  // Two draws of eight lowercase hex digits each give the sixteen characters that ParseHeader's
  // token rule accepts.
  std::snprintf(Text, sizeof Text, "%08x%08x", Random(), Random());
  return Text;
}

void RemovePrefixTemporaries() {
  const plat::WinePrefix* Prefix = plat::CurrentPrefix();
  if (!Prefix) return;
  // Also clears leftover hive saves, not just the journal's own temporaries.
  plat::RemoveInterruptedSaves();
  plat::RemoveStaleTemporaries(Prefix->Root, kRewriteTempPrefix);
}

void RemoveJournal() {
  const std::string Host = JournalHostPath();
  // A journal that is already gone is not an error; the folder is still flushed so the removal is
  // durable.
  if (::unlink(Host.c_str()) != 0 && errno != ENOENT) JournalFailure(Host, errno);
  plat::SyncFolder(plat::HostFolderOf(Host));
}

void RewriteJournal(const TJournalContent& Content) {
  // The header is rebuilt from Content's kind, token and destination, and every line gets its
  // check again; the temporary's names use kRewriteTempPrefix so that RemovePrefixTemporaries
  // finds leftovers.
  std::string Text = JournalHeaderText(Content);
  for (const std::string& Line : Content.Lines) Text += JournalLine(Line);
  const std::string Host = JournalHostPath();
  plat::TReplaceRules Rules;
  Rules.TempPrefix = kRewriteTempPrefix;
  Rules.RemoveStale = true;
  const plat::TReplaceResult Result = plat::ReplaceHostFile(Host, Text, Rules);
  if (!Result.Ok()) JournalFailure(Host, Result.Err);
}

}  // namespace install
