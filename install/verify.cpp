/*
 * Checks an installation against its uninstall record without changing anything. RunVerifyCommand
 * parses the arguments and refuses when another run holds the prefix or an interrupted run's
 * journal exists. It then calls CheckInstallation, which reads the record. For the newest
 * installation it puts the shared changes of older installations in front; for an older one it
 * keeps only that installation's own changes. Check then keeps the last write of each file and
 * value, compares each with the prefix, and returns four parts of findings. Each finding carries
 * the changes it judged in Written.
 */
#include "install/verify.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "install/exit_status.h"
#include "install/installation_scope.h"
#include "install/registry_wrapper.h"
#include "install/run_journal.h"
#include "install/run_log.h"
#include "install/text_parts.h"
#include "install/unattended.h"
#include "install/uninstall.h"
#include "install/uninstall_entry.h"
#include "install/uninstall_record.h"
#include "install/uninstaller_copy.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/prefix.h"
#include "platform/prefix_lock.h"
#include "platform/registry.h"

namespace install {

namespace {

// Every exit of RunVerifyCommand except --help goes through here, so the result and its meaning
// are always logged. kExitDone gets the intact text; any other code gets its status meaning.
int Finish(int Code) {
  return LogResult(Code, Code == kExitDone ? "the installation is intact" : ExitStatusMeaning(Code));
}

// The error is said first and then logged with the code, so a refusal is both shown and recorded.
int Refuse(int Code, const std::string& Text) {
  SayError(Text);
  return Finish(Code);
}

TFinding NewFinding(TCheckedThing Thing, bool IsFine, std::string Text) {
  TFinding Finding;
  Finding.Thing = Thing;
  Finding.Fine = IsFine;
  Finding.Text = std::move(Text);
  return Finding;
}
TFinding Fine(TCheckedThing Thing, std::string Text) { return NewFinding(Thing, true, std::move(Text)); }
TFinding Problem(TCheckedThing Thing, std::string Text) { return NewFinding(Thing, false, std::move(Text)); }

std::string KeyText(const TChange& Change) { return RootKeyName(Change.Root) + "\\" + Change.Path; }

// An empty value name is shown as "(default)", the way the registry's unnamed value is shown.
std::string ValueText(const TChange& Change) {
  return "value \"" + (Change.ValueName.empty() ? std::string("(default)") : Change.ValueName) + "\" of " +
         KeyText(Change);
}

std::string Upper(const std::string& Text) { return plat::AnsiUpper(Text); }

bool EndsWith(const std::string& Text, const std::string& End) {
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

// This matches only under the current user. Upper-casing makes "SearchPath", "searchpath" and
// "Search Path" all match.
bool IsSearchPath(const TChange& Change) {
  const std::string Name = Upper(Change.ValueName);
  return Change.Root == plat::RootKey::CurrentUser && (Name == "SEARCHPATH" || Name == "SEARCH PATH");
}

// The root is not checked, and the path is compared case-insensitively. Any key whose last
// component is PALETTE counts.
bool IsPaletteValue(const TChange& Change) { return EndsWith(Upper(Change.Path), "\\PALETTE"); }

bool IsEntryValue(const TChange& Change) {
  const std::string Key = Upper(kUninstallEntryKey), Path = Upper(Change.Path);
  // The rfind at position 0 tests for a prefix. The added backslash means a sibling key whose name
  // merely starts with the entry key's name is not taken for one of its subkeys.
  return Change.Root == plat::RootKey::LocalMachine && (Path == Key || Path.rfind(Key + "\\", 0) == 0);
}

// The bytes of this program's own uninstaller; empty when they cannot be read.
std::string OwnStub() {
  try {
    return UninstallerBytes();
  } catch (const std::exception&) {
    return {};
  }
}

// The file as its last write left it: the recorded size and CRC-32. First
// is its first write, which says whether a file was there before.
TFinding CheckFile(const TChange& Last, const TChange& First, const std::string& Stub) {
  // The file is judged in a fixed order: missing, then a size or CRC that differs from the
  // recorded one. Only when the file matches its record is it compared with this program's stub.
  TFinding Found = Fine(TCheckedThing::File, Last.Path);
  if (!plat::FileExists(Last.Path)) {
    Found = Problem(TCheckedThing::File, "missing " + Last.Path);
    Found.Missing = true;
  } else if (const auto [Size, Crc] = FileSizeAndCrc(Last.Path); Size != Last.Size || Crc != Last.Crc) {
    Found = Problem(TCheckedThing::File, "changed " + Last.Path + ": " + SizeAndCrc(Size, Crc) + ", recorded " +
                                             SizeAndCrc(Last.Size, Last.Crc));
  } else if (IsUninstallerCopyWrite(Last) && !Stub.empty() && (Stub.size() != Size || CrcOfBytes(Stub) != Crc)) {
    Found.Text += ": the uninstaller of another build of setup, as recorded";
  }
  Found.Written = {Last};
  // MadeNew comes from the first write, not the last, because only the first write knows whether a
  // file existed before the installation.
  Found.MadeNew = !First.Replaced;
  return Found;
}

// A value as the installation's rules judge it: a search path by our element
// in it, whatever else it holds; a palette page by its name; any other value
// (the packages' descriptions among them) by the data written.
TFinding CheckValueState(const TChange& Change) {
  TRegistryWrapper Registry(Change.Root);
  Registry.SelectKey(Change.Path);
  TValueState Now;
  const bool Present = Registry.ReadState(Change.ValueName, Now);
  const TCheckedThing Thing = TCheckedThing::Value;
  // A removal is always fine: the value is either still absent or was written again by something
  // else. Either way nothing of ours is missing.
  if (Change.Kind == TChangeKind::ValueRemoved)
    return Fine(Thing, ValueText(Change) + (Present ? ": removed by the installation, written again since (not ours)"
                                                    : ": removed by the installation, still absent"));
  if (!Present) {
    TFinding Found = Problem(Thing, "missing " + ValueText(Change));
    Found.Missing = true;
    return Found;
  }
  // A palette value counts as fine whenever it is present; its data is not compared.
  if (IsPaletteValue(Change)) return Fine(Thing, ValueText(Change));
  std::string NowText, WrittenText;
  // Texts holds only when both the present and the written data decode as text. Otherwise the
  // comparison falls back to the raw state on the later return.
  const bool Texts = Now.Utf8Text(NowText) && Change.Written.Utf8Text(WrittenText);
  if (IsSearchPath(Change) && Texts) {
    const std::vector<std::string> Elements = SemicolonElements(NowText);
    TFinding Found = Fine(Thing, ValueText(Change));
    // Only the elements we added must be present, compared case-insensitively, and other elements
    // are ignored. With "C:\A;c:\quillet" in the value and ours "C:\Quillet", the finding is fine.
    // The text names the first missing element, while ElementsMissing lists them all.
    for (const std::string& Ours : ElementsAdded(Change)) {
      bool There = false;
      for (const std::string& Element : Elements) There = There || Upper(Element) == Upper(Ours);
      if (!There) Found.ElementsMissing.push_back(Ours);
    }
    if (!Found.ElementsMissing.empty()) {
      Found.Fine = false;
      Found.Text = "missing our element " + Found.ElementsMissing.front() + " in " + ValueText(Change);
    }
    return Found;
  }
  if (Texts ? NowText == WrittenText : Now == Change.Written) return Fine(Thing, ValueText(Change));
  return Problem(Thing, "changed " + ValueText(Change) + ": it no longer holds what the installation wrote");
}

TFinding CheckValue(const TChange& Change) {
  TFinding Found = CheckValueState(Change);
  Found.Written = {Change};
  return Found;
}

// The Add/Remove entry: its key, holding every value as last written.
TFinding CheckEntry(const std::vector<const TChange*>& Values) {
  // Written receives every entry value before the key is tested, so a missing entry still carries
  // everything that was written.
  const std::string Entry = RootKeyName(plat::RootKey::LocalMachine) + "\\" + kUninstallEntryKey;
  TFinding Found = Fine(TCheckedThing::Entry, "the Add/Remove entry " + Entry);
  for (const TChange* Value : Values) Found.Written.push_back(*Value);
  if (!TRegistryWrapper(plat::RootKey::LocalMachine).HasKey(kUninstallEntryKey)) {
    Found.Fine = false;
    Found.Missing = true;
    Found.Text = "missing the Add/Remove entry " + Entry;
    return Found;
  }
  for (const TChange* Value : Values)
    if (const TFinding Checked = CheckValue(*Value); !Checked.Fine) {
      Found.Fine = false;
      Found.Text = "changed the Add/Remove entry " + Entry + ": " + Checked.Text;
      return Found;
    }
  return Found;
}

// Each added contents line, present in its file or missing.
void CheckHelpLines(const TChange& Change, std::set<std::string>& Seen, std::vector<TFinding>& Findings) {
  std::string Content;
  plat::WinError Error = plat::kErrSuccess;
  bool Read = true;
  try {
    Content = ReadWholeFile(Change.Path);
  } catch (const plat::EFOpenError& Refused) {
    Read = false;
    Error = Refused.OSErrorCode;
  }
  std::set<std::string> Lines;
  // Membership is an exact match on the line's text, so a line that differs only in case counts as
  // missing.
  for (const TLineOfFile& Line : LinesWithEndings(Content)) Lines.insert(Line.Text);
  for (std::size_t I = 0; I < Change.Lines.size(); ++I) {
    const std::string& Added = Change.Lines[I];
    // The key is the upper-cased path, a newline and the line. The same line added to the same
    // file more than once, for example by an older installation and by the newest, yields a single
    // finding across the whole check.
    if (!Seen.insert(Upper(Change.Path) + "\n" + Added).second) continue;
    const std::string What = "\"" + Added + "\" in " + Change.Path;
    TFinding Found = Fine(TCheckedThing::HelpLine, What);
    if (!Read || !Lines.count(Added)) {
      Found = Problem(TCheckedThing::HelpLine, "missing " + What);
      Found.Missing = true;
      if (!Read) Found.Text += " (the file cannot be read: " + plat::WinErrorText(Error) + ")";
    }
    Found.Written = {TChange::HelpLines(Change.Path, Change.Line + I, {Added})};
    Findings.push_back(std::move(Found));
  }
}

// The record's changes judged part by part, the last write of each file and
// value counting.
std::vector<TCheckedPart> Check(const std::vector<TChange>& Changes, bool Shared) {
  // The parts are in a fixed order, and RunVerifyCommand's summary reads parts 0 to 2 by index.
  TCheckedPart Files{"files", {}}, Values{"registry values", {}}, Help{"help contents lines", {}}, Entry{"Add/Remove entry", {}};
  std::map<std::string, const TChange*> FirstFile, LastFile, LastValue;
  std::vector<std::string> FileOrder, ValueOrder;
  for (const TChange& Change : Changes) {
    // File keys are upper-cased paths. The first write sets the order and FirstFile, and each
    // later write replaces LastFile, so the last write is the one judged.
    if (Change.Kind == TChangeKind::FileWritten) {
      const std::string Key = Upper(Change.Path);
      if (!LastFile.count(Key)) {
        FileOrder.push_back(Key);
        FirstFile[Key] = &Change;
      }
      LastFile[Key] = &Change;
    } else if (Change.Kind == TChangeKind::ValueSet || Change.Kind == TChangeKind::ValueRemoved) {
      // A value key joins the root, the upper-cased path and the upper-cased name. A removal also
      // counts as a write, so a value set and later removed is judged as removed.
      const std::string Key = RootKeyName(Change.Root) + "\\" + Upper(Change.Path) + "\n" + Upper(Change.ValueName);
      if (!LastValue.count(Key)) ValueOrder.push_back(Key);
      LastValue[Key] = &Change;
    }
  }
  // The stub is read once for all files, not once per file.
  const std::string Stub = OwnStub();
  for (const std::string& Key : FileOrder) Files.Findings.push_back(CheckFile(*LastFile[Key], *FirstFile[Key], Stub));
  std::vector<const TChange*> EntryValues;
  for (const std::string& Key : ValueOrder) {
    const TChange& Change = *LastValue[Key];
    // Entry values are set apart here but are checked only when Shared holds. For an older
    // installation they are left out entirely.
    if (IsEntryValue(Change)) EntryValues.push_back(&Change);
    else Values.Findings.push_back(CheckValue(Change));
  }
  std::set<std::string> Seen;
  // Every help-lines change is checked in record order, not just the last one per file. Seen
  // removes repeats.
  for (const TChange& Change : Changes)
    if (Change.Kind == TChangeKind::HelpLinesAdded) CheckHelpLines(Change, Seen, Help.Findings);
  if (Shared && !EntryValues.empty()) Entry.Findings.push_back(CheckEntry(EntryValues));
  return {Files, Values, Help, Entry};
}

// The shared changes of the older installations that the newest one's record
// names (by the packages it unregistered for them) come first, as the
// uninstall of an older one hands them over: what they wrote and the newest
// did not write again (a palette page, help lines) is the newest's to check.
std::vector<TChange> WithSharedOfOlder(const std::string& DestDir, std::vector<TChange> Changes) {
  std::vector<TChange> Shared;
  // Done starts with the checked folder, so the installation never takes in its own record, and
  // each older installation is read at most once.
  std::set<std::string> Done{Upper(DestDir)};
  for (const TChange& Change : Changes) {
    if (Change.Kind != TChangeKind::ValueRemoved) continue;
    // An older installation is found through a package whose value the newest removed. A package
    // that names no installation, or an installation whose record file is gone, is skipped.
    const std::string Older = InstallationOfPackage(Change.ValueName);
    if (Older.empty() || !Done.insert(Upper(Older)).second) continue;
    if (plat::GetEntryKind(UninstallRecordPath(Older)) == plat::TEntryKind::None) continue;
    try {
      for (TChange& Theirs : CheckedRecordChanges(Older))
        if (!IsOwnChange(Theirs, Older)) Shared.push_back(std::move(Theirs));
    } catch (const ERunRefused& Refusal) {
      SayLine("the older installation in " + plat::AnsiToUtf8(Shown(Older)) +
              " is not taken into account: " + plat::AnsiToUtf8(Refusal.what()));
    }
  }
  // The older changes come first, so a later write by the newest overrides them as the last write
  // in Check. What only the older ones wrote stays and is checked.
  Shared.insert(Shared.end(), std::make_move_iterator(Changes.begin()), std::make_move_iterator(Changes.end()));
  return Shared;
}

// For example, 1 gives "1 file" and 0 gives "0 files".
std::string Counted(std::size_t N, const char* One, const char* Many) {
  return std::to_string(N) + " " + (N == 1 ? One : Many);
}

}  // namespace

std::string SizeAndCrc(std::uint64_t Size, std::uint32_t Crc) {
  return "size " + std::to_string(Size) + ", CRC-32 " + plat::Hex32(Crc);
}

bool WantsVerify(int argc, char** argv) {
  // The mode is found at any position after the program name, and only as the exact word.
  // "--verify=x" does not count.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--verify") == 0) return true;
  return false;
}

int RunVerifyCommand(int argc, char** argv, const char* Usage) {
  std::string DestDir;
  bool Help = false;
  plat::TCommandLine Line;
  // --verify is accepted here with no action, since WantsVerify has already chosen the mode. --dir
  // goes to TakeDirOption, which fills DestDir.
  Line.Final({"--help", "-h"}, [&] { Help = true; })
      .Flag({"--verify"}, [] {})  // the mode itself
      .Value({"--dir"}, [&](const std::string& V) { TakeDirOption(V, "the destination folder to verify", DestDir); });
  if (const std::string Error = ModeArgumentProblem(Line, "--verify", argc, argv); !Error.empty()) {
    SayUsageError(Error);
    return Finish(kExitUsage);
  }
  // Help prints the usage and returns 0 directly, without logging a result.
  if (Help) {
    std::fputs(Usage, stdout);
    return 0;
  }
  if (!plat::CurrentPrefix()) return Refuse(kExitUsage, plat::PrefixError());

  // Read only: a run at work, or one that waits to be taken back, leaves
  // nothing certain to compare with.
  if (std::string Why; plat::PrefixLockTakenByOther(Why))
    return Refuse(kExitRefused, Why + "; nothing was checked. Try again when that run has ended.");
  const std::string Journal = JournalHostPath();
  std::error_code Ignored;
  // symlink_status means a dangling link still counts as present. An error other than not-found
  // leaves a type other than not_found, so an unreadable journal path also refuses. An empty
  // journal path skips the test.
  if (!Journal.empty() && std::filesystem::symlink_status(Journal, Ignored).type() != std::filesystem::file_type::not_found)
    return Refuse(kExitRefused, "an interrupted run of setup waits to be taken back (its journal " + Journal +
                                    " is there); nothing was checked. Run setup or setup --uninstall first, which "
                                    "take it back.");

  try {
    // The folder is resolved here so the opening line can name it. CheckInstallation resolves it
    // again, and a non-empty folder comes back unchanged.
    DestDir = InstallationToCheck(DestDir);
    SayLine("verifying the installation in " + plat::AnsiToUtf8(DestDir) + " (Wine prefix " +
            plat::CurrentPrefix()->Root + "); nothing is changed");
    // This is only a notice: the check goes on reading the hives on disk.
    if (plat::RegistryServerRunning())
      SayLine("the prefix's wineserver runs: the registry is read from the hives on disk, where Wine may not have "
              "written its latest changes yet");
    const TVerification Checked = CheckInstallation(DestDir);
    if (!Checked.IsNewest)
      SayLine("an older installation: only its own folder and its search-path element are checked here; what it "
              "shares (the system folder's packages, the keys, the palette, the help lines, the Add/Remove entry) "
              "is checked with the newest, setup --verify --dir=" + plat::AnsiToUtf8(Checked.Newest));
    std::size_t Problems = 0;
    std::string ProblemText;
    const std::vector<TCheckedPart>& Parts = Checked.Parts;
    for (const TCheckedPart& Part : Parts) {
      if (Part.Findings.empty()) continue;
      std::printf("%s:\n", Part.Heading);
      for (const TFinding& Found : Part.Findings) {
        const std::string Text = plat::AnsiToUtf8(Shown(Found.Text));
        // "%-8s" pads the status to eight columns, so every finding's text starts in the same
        // column.
        std::printf("  %-8s %s\n", Found.Fine ? "ok" : "PROBLEM", Text.c_str());
        LogLine(std::string("verify ") + Part.Heading + ": " + (Found.Fine ? "ok " : "PROBLEM ") + Text);
        if (!Found.Fine) {
          ++Problems;
          // Problem texts are joined with "; " for the single summary line.
          ProblemText += (ProblemText.empty() ? "" : "; ") + Text;
        }
      }
    }
    if (Problems != 0) {
      SayLine(Counted(Problems, "problem", "problems") + ": " + ProblemText);
      return Finish(kExitProblemsFound);
    }
    // This is reached only with no problems. The summary counts the first three parts, while any
    // entry finding appears only in the listing.
    SayLine("intact: " + Counted(Parts[0].Findings.size(), "file", "files") + ", " +
            Counted(Parts[1].Findings.size(), "value", "values") + ", " +
            Counted(Parts[2].Findings.size(), "help line", "help lines"));
    return Finish(kExitDone);
  } catch (const ERunRefused& Refusal) {
    return Refuse(kExitRefused, plat::AnsiToUtf8(Refusal.what()) + ".");
  } catch (const std::exception& Failure) {
    return Refuse(kExitFailed, plat::AnsiToUtf8(Failure.what()));
  }
}

// Counts the findings that are not fine across every part, the entry included.
std::size_t TVerification::Problems() const {
  std::size_t Count = 0;
  for (const TCheckedPart& Part : Parts)
    for (const TFinding& Found : Part.Findings) Count += Found.Fine ? 0 : 1;
  return Count;
}

std::string InstallationToCheck(const std::string& DestDir) {
  if (!DestDir.empty()) return DestDir;
  const std::string Newest = NewestInstallation();
  // With no --dir and no installation named by the list of programs, the default folder is used.
  return Newest.empty() ? std::string("C:\\Quillet") : Newest;
}

TVerification CheckInstallation(const std::string& DestDir) {
  TVerification Checked;
  Checked.DestDir = InstallationToCheck(DestDir);
  Checked.Newest = NewestInstallation();
  // With no newest known, the checked installation is treated as the newest and its shared changes
  // are checked too.
  Checked.IsNewest = Checked.Newest.empty() || SameFolder(Checked.Newest, Checked.DestDir);
  std::vector<TChange> Changes = CheckedRecordChanges(Checked.DestDir);
  if (Checked.IsNewest) Changes = WithSharedOfOlder(Checked.DestDir, std::move(Changes));
  else std::erase_if(Changes, [&](const TChange& Change) { return !IsOwnChange(Change, Checked.DestDir); });
  Checked.Parts = Check(Changes, Checked.IsNewest);
  return Checked;
}

}  // namespace install
