#include "install/repair.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "engine/zip_types.h"
#include "install/change_journal.h"
#include "install/checks.h"
#include "install/exit_status.h"
#include "install/extract_payload.h"
#include "install/file_writes.h"
#include "install/globalstrings.h"
#include "install/help_integration.h"
#include "install/ide_registration.h"
#include "install/install_run.h"
#include "install/installation_scope.h"
#include "install/recovery.h"
#include "install/registry_wrapper.h"
#include "install/run_lock.h"
#include "install/run_log.h"
#include "install/take_back.h"
#include "install/unattended.h"
#include "install/uninstall.h"
#include "install/uninstall_command.h"
#include "install/uninstall_record.h"
#include "install/uninstaller_copy.h"
#include "install/verify.h"
#include "install/whole_file.h"
#include "platform/codepage.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/path_parts.h"
#include "platform/paths.h"
#include "platform/prefix.h"

namespace install {

namespace {

class TQuietRepairView : public TRepairView {
 public:
  bool Confirm(const std::vector<std::string>&) override { return true; }
  void Progress(int, int, const std::string&) override {}
  void ShowResult(int, const std::string&) override {}
};

TRepairView*& RepairViewSlot() {
  static TRepairView* View = nullptr;
  return View;
}

// One thing to put back: what the check found, and for a file where its bytes
// come from (the payload's entry, or this program's own uninstaller).
struct TPutBack {
  const TFinding* Found = nullptr;
  bool UninstallerCopy = false;
  TPayloadSource Source;
};

// The mask that extracts exactly the stored entry.
std::string EntryMask(const std::string& StoredName) {
  std::string Mask = StoredName;
  for (char& C : Mask)
    if (C == '/') C = '\\';
  return Mask;
}

// The nearest folder of Path that is there (the room on its disk counts).
std::string ExistingFolderOf(std::string Folder) {
  while (!Folder.empty() && !plat::DirectoryExists(Folder)) Folder = std::string(plat::FolderPart(Folder));
  return Folder;
}

// What the check found missing or changed, in the order it is put back: the
// files the installation made and someone changed since first (the changed
// file goes without a copy kept), then the rest of the files, the values, the
// help lines and the entry.
std::vector<TPutBack> ThingsToPutBack(const TVerification& Checked) {
  std::vector<TPutBack> First, Rest;
  for (const TCheckedPart& Part : Checked.Parts)
    for (const TFinding& Found : Part.Findings) {
      if (Found.Fine) continue;
      const bool ChangedOwnFile = Found.Thing == TCheckedThing::File && Found.MadeNew && !Found.Missing;
      (ChangedOwnFile ? First : Rest).push_back({&Found, false, {}});
    }
  First.insert(First.end(), Rest.begin(), Rest.end());
  return First;
}

// The line that names a thing to put back (UTF-8).
std::string PutBackText(const TPutBack& Thing) {
  const TFinding& Found = *Thing.Found;
  std::string Text = plat::AnsiToUtf8(Shown(Found.Text));
  if (Found.Thing == TCheckedThing::File && Found.MadeNew && !Found.Missing)
    Text += " (the installation made this file; the changed one is not kept)";
  return Text;
}

// Before any change: every file comes from this setup's payload (or its own
// uninstaller) with the very size and CRC-32 the record gives, each entry
// decodes whole, the help contents files are there, and the disks have room.
// Raises ERunRefused naming the first thing that is not so.
void CheckWhatIsPutBack(std::vector<TPutBack>& Things) {
  const std::string Archive = PayloadArchivePath();
  std::vector<TPayloadRowPlan> Rows;
  try {
    Rows = PayloadRowPlan();
  } catch (const plat::Exception& Failure) {
    throw ERunRefused(Failure.what());
  }
  ar::TArUnZipper Zip;
  std::vector<std::string> Damaged;
  Zip.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType,
                                 ar::TArErrorClass ErrorClass, std::int32_t ErrorCode) {
    Damaged.push_back(Item->GetStoredName() + " (" + PayloadFailureText(ErrorClass, ErrorCode) + ")");
  };
  std::map<std::string, std::uint64_t> BytesPerFolder;
  const std::string NotChanged = "; nothing was changed";
  try {
    for (TPutBack& Thing : Things) {
      const TFinding& Found = *Thing.Found;
      if (Found.Thing == TCheckedThing::HelpLine) {
        const std::string Path = Found.Written.front().Path;
        if (!plat::FileExists(Path))
          throw ERunRefused("The help contents file " + Path +
                            " is gone: it is the IDE's own, which setup does not make" + NotChanged);
        continue;
      }
      if (Found.Thing != TCheckedThing::File) continue;
      const TChange& Last = Found.Written.front();
      std::uint64_t Size = 0;
      std::uint32_t Crc = 0;
      if (IsUninstallerCopyWrite(Last)) {
        const std::string Bytes = UninstallerBytes();
        Thing.UninstallerCopy = true;
        Size = Bytes.size();
        Crc = CrcOfBytes(Bytes);
      } else {
        if (!Zip.Archive()) Zip.SetFileName(Archive);
        if (!Zip.Archive()) throw ERunRefused("The setup files are damaged: " + Archive + " cannot be opened" + NotChanged);
        if (!PayloadSourceOf(*Zip.Archive(), Rows, Last.Path, Thing.Source))
          throw ERunRefused("This setup's payload is not the one the installation in " + st_DestDir +
                            " came from: it carries no file for " + Last.Path + NotChanged);
        Size = Thing.Source.Size;
        Crc = Thing.Source.Crc;
      }
      if (Size != Last.Size || Crc != Last.Crc)
        throw ERunRefused("This setup is of another build than the installation in " + st_DestDir + ": its " +
                          (Thing.UninstallerCopy ? std::string("uninstaller") : Thing.Source.StoredName) + " for " +
                          Last.Path + " has " + SizeAndCrc(Size, Crc) + ", the record " +
                          SizeAndCrc(Last.Size, Last.Crc) + NotChanged);
      BytesPerFolder[ExistingFolderOf(std::string(plat::FolderPart(Last.Path)))] += Size;
      if (!Thing.UninstallerCopy && !PayloadOnRemovableDisks(*Zip.Archive()))
        TestPayloadRow(Zip, EntryMask(Thing.Source.StoredName));
    }
  } catch (const ERunRefused&) {
    Zip.SetFileName("");
    throw;
  } catch (const std::exception& Failure) {
    Zip.SetFileName("");
    throw ERunRefused(std::string("The setup files are damaged: ") + Failure.what() + NotChanged);
  }
  Zip.SetFileName("");
  if (!Damaged.empty()) throw ERunRefused("The setup files are damaged: " + Damaged.front() + NotChanged);
  CheckRoom(BytesPerFolder);
}

// Makes the missing folders of Folder, outermost first. They were the
// installation's (its record takes them back) or were there before it.
void MakeFolders(TRunContext& Run, const std::string& Folder) {
  if (Folder.empty() || plat::DirectoryExists(Folder)) return;
  MakeFolders(Run, std::string(plat::FolderPart(Folder)));
  const TRestoringRecorded AsRecorded(Run);
  Run.Record(TChange::Folder(Folder));
  if (!plat::CreateDirectory(Folder))
    throw plat::EInOutError("Cannot create the folder " + Folder + ": " + plat::WinErrorText(plat::LastError()),
                            plat::LastError());
}

void PutBackFile(TRunContext& Run, const TPutBack& Thing, ar::TArUnZipper& Zip) {
  const TChange& Last = Thing.Found->Written.front();
  MakeFolders(Run, std::string(plat::FolderPart(Last.Path)));
  if (Thing.UninstallerCopy) {
    WriteUninstallerCopy(Run);
    return;
  }
  std::string Failure;
  Zip.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem*, ar::TArProcessType, ar::TArErrorClass ErrorClass,
                                 std::int32_t ErrorCode) { Failure = PayloadFailureText(ErrorClass, ErrorCode); };
  JournalFileWrite(Run, Last.Path, Last.Size, Last.Crc);
  Zip.SetBaseDirectory(Thing.Source.BaseFolder);
  Zip.ExtractByMask(EntryMask(Thing.Source.StoredName));
  if (!Failure.empty()) throw plat::Exception(Last.Path + " could not be put back: " + Failure);
}

// A value as the installation last wrote it. A search path that is there
// only gets our missing elements back, after whatever it holds now: that is
// a change of its own, which the record keeps.
void PutBackValue(TRunContext& Run, const TFinding& Found) {
  const TChange& Last = Found.Written.front();
  TRegistryWrapper Registry(Last.Root, Run);
  Registry.SelectKey(Last.Path);
  if (!Found.ElementsMissing.empty()) {
    std::string Path = Registry.ReadUnicodeText(Last.ValueName, "");
    for (const std::string& Ours : Found.ElementsMissing) Path = AppendSemicolon(Path) + Ours;
    Registry.WriteUnicodeText(Last.ValueName, Path);
    return;
  }
  const TRestoringRecorded AsRecorded(Run);
  Registry.WriteState(Last.ValueName, Last.Written);
}

// The entry's key and every value of it as last written.
void PutBackEntry(TRunContext& Run, const TFinding& Found) {
  const TRestoringRecorded AsRecorded(Run);
  for (const TChange& Value : Found.Written) {
    TRegistryWrapper Registry(Value.Root, Run);
    Registry.SelectKey(Value.Path);
    TValueState Now;
    if (!Registry.ReadState(Value.ValueName, Now) || Now != Value.Written) Registry.WriteState(Value.ValueName, Value.Written);
  }
}

// Puts everything back in one run, its changes journaled; a failure takes
// them back before it passes on (ERunNotTakenBack when not everything was).
void PutBack(const std::vector<TPutBack>& Things, TRepairView& View) {
  TRunContext Run(UninstallRecordPath(st_DestDir));
  Run.Journal().RecordAsRepair();
  try {
    ar::TArUnZipper Zip;
    Zip.SetExtractOptions(0);
    // A point of the run where a file is written but not yet complete.
    bool BytesReported = false;
    Zip.OnConfirmProcessItem = [&](ar::TObject*, ar::TArArchiveItem*, ar::TArProcessType, bool&) {
      BytesReported = false;
    };
    Zip.OnArchiveItemProgress = [&](ar::TObject*, ar::TArArchiveItem*, std::uint8_t, bool&) {
      if (!BytesReported) RunPoint("entry bytes");
      BytesReported = true;
    };
    Zip.SetFileName(PayloadArchivePath());
    int Done = 0;
    for (const TPutBack& Thing : Things) {
      const std::string Text = PutBackText(Thing);
      View.Progress(++Done, static_cast<int>(Things.size()), Text);
      LogLine("putting back: " + Text);
      switch (Thing.Found->Thing) {
        case TCheckedThing::File: PutBackFile(Run, Thing, Zip); break;
        case TCheckedThing::Value: PutBackValue(Run, *Thing.Found); break;
        case TCheckedThing::HelpLine: {
          const TChange& Line = Thing.Found->Written.front();
          PutBackHelpLine(Run, Line.Path, Line.Line, Line.Lines.front());
          break;
        }
        case TCheckedThing::Entry: PutBackEntry(Run, *Thing.Found); break;
      }
    }
    Zip.SetFileName("");
    CommitRecord(Run);
  } catch (const std::exception& Failure) {
    TakeBackFailedRun(Failure, "the repair failed, taking its changes back: " + plat::AnsiToUtf8(Failure.what()));
  }
}

// The parts the repair may draw from: every one, as discovery finds the
// IDEs; the record says which of them the installation chose.
void UseSettingsOf(const std::string& DestDir) {
  UseChoices({.DestDir = DestDir, .Delphi3 = true, .Delphi4 = true, .Help = true, .Utility = true, .Demo = true});
  ReadEnvironment();
}

}  // namespace

bool WantsRepair(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--repair") == 0) return true;
  return false;
}

void SetRepairView(TRepairView* View) { RepairViewSlot() = View; }

int RunRepairCommand(int argc, char** argv, const char* Usage) {
  std::string DestDir;
  bool Unattended = false;
  bool Help = false;
  plat::TCommandLine Line;
  Line.Final({"--help", "-h"}, [&] { Help = true; })
      .Flag({"--repair"}, [] {})  // the mode itself
      .Flag({"--unattended"}, [&] { Unattended = true; })
      .Value({"--dir"}, [&](const std::string& V) { TakeDirOption(V, "the destination folder to repair", DestDir); });
  if (const std::string Error = ModeArgumentProblem(Line, "--repair", argc, argv); !Error.empty()) {
    SayUsageError(Error);
    return LogResult(kExitUsage, ExitStatusMeaning(kExitUsage));
  }
  if (Help) {
    std::fputs(Usage, stdout);
    return 0;
  }
  TQuietRepairView Quiet;
  TRepairView& View = Unattended || !RepairViewSlot() ? Quiet : *RepairViewSlot();
  const auto End = [&](int Code, const std::string& Text, bool Error) {
    if (Error) SayError(Text);
    else SayLine(Text);
    View.ShowResult(Code, Text);
    return LogResult(Code, Text);
  };
  if (!plat::CurrentPrefix()) return End(kExitUsage, plat::PrefixError(), true);
  // The payload is the program's own (or the archive beside it), unless the
  // caller named the folder that holds it already.
  if (st_SourceDir.empty()) {
    if (const std::string Problem = plat::ProgramPathProblem(); !Problem.empty()) return End(kExitUsage, Problem, true);
    st_SourceDir = plat::ProgramFolder();
  }

  // The window waits until the programs close or the user gives up.
  const std::optional<int> Wait = &View == &Quiet ? std::optional<int>(kDefaultServerWait) : std::nullopt;
  if (std::string Refusal; !WaitedForServer(Wait, Refusal)) return End(kExitRefused, Refusal, true);
  try {
    // The lock before anything is read; then what an interrupted run left.
    const TRunLock Lock;
    if (const auto Recovered = RecoverInterruptedRun()) {
      SayRecovered(*Recovered);
      if (!Recovered->RecordRemoved && !Recovered->RolledForward)
        throw ERunRefused("An interrupted run could not be taken back: " + Recovered->NotTakenBack());
    }
    DestDir = InstallationToCheck(DestDir);
    SayLine("repairing the installation in " + plat::AnsiToUtf8(DestDir) + " (Wine prefix " +
            plat::CurrentPrefix()->Root + ")");
    const TVerification Checked = CheckInstallation(DestDir);
    if (!Checked.IsNewest)
      SayLine("an older installation: only its own folder and its search-path element are put back here; what it "
              "shares is put back with the newest, setup --repair --dir=" + plat::AnsiToUtf8(Checked.Newest));
    std::vector<TPutBack> Things = ThingsToPutBack(Checked);
    if (Things.empty()) return End(kExitDone, "nothing to put back: the installation is intact", false);

    UseSettingsOf(DestDir);
    CheckPrefix();
    CheckWhatIsPutBack(Things);
    std::vector<std::string> Lines;
    SayLine("to put back:");
    for (const TPutBack& Thing : Things) {
      Lines.push_back(PutBackText(Thing));
      std::printf("  %s\n", Lines.back().c_str());
      LogLine("to put back: " + Lines.back());
    }
    if (!View.Confirm(Lines)) return End(kExitRefused, "the repair was not confirmed; nothing was changed", true);
    PutBack(Things, View);

    const TVerification After = CheckInstallation(DestDir);
    if (const std::size_t Left = After.Problems(); Left != 0)
      return End(kExitProblemsFound,
                 std::to_string(Left) + (Left == 1 ? " problem is" : " problems are") +
                     " left after the repair; setup --verify names them",
                 true);
    return End(kExitDone,
               "put back " + std::to_string(Things.size()) + (Things.size() == 1 ? " thing" : " things") +
                   "; the installation in " + plat::AnsiToUtf8(DestDir) + " is whole again",
               false);
  } catch (const ERunRefused& Refusal) {
    return End(kExitRefused, plat::AnsiToUtf8(Refusal.what()) + ".", true);
  } catch (const ERunNotTakenBack& Failure) {
    return End(kExitNotTakenBack, plat::AnsiToUtf8(Failure.what()), true);
  } catch (const ERegistryError& Failure) {
    return End(kExitFailed,
               plat::AnsiToUtf8(Failure.what()) + " (" + plat::AnsiToUtf8(Failure.KeyName) +
                   "); every change of the repair was taken back.",
               true);
  } catch (const std::exception& Failure) {
    return End(kExitFailed, plat::AnsiToUtf8(Failure.what()) + "; every change of the repair was taken back.", true);
  }
}

}  // namespace install
