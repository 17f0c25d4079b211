// The installation run, environment discovery and the system folder lookup.
#include "install/install_run.h"

#include <exception>
#include <string>
#include <utility>

#include "engine/errors.h"
#include "install/exit_status.h"
#include "install/extract_payload.h"
#include "install/footprint.h"
#include "install/globalstrings.h"
#include "install/help_integration.h"
#include "install/ide_registration.h"
#include "install/registry_wrapper.h"
#include "install/run_log.h"
#include "install/run_lock.h"
#include "install/uninstall.h"
#include "install/uninstall_command.h"
#include "install/uninstall_entry.h"
#include "install/uninstall_record.h"
#include "install/uninstaller_copy.h"
#include "platform/codepage.h"
#include "platform/files.h"

namespace install {

namespace {

// The default of every registry read in discovery.
constexpr const char* kEmpty = "Empty";

// Reads one IDE's install folder: whether the IDE is there.
bool FindIde(TRegistryWrapper& Registry, TDelphiVersion Version, std::string& Root) {
  const std::string KeyPath = DelphiKey(Version);
  // A missing key means the IDE is absent, so SelectKey is reached only for a key that exists.
  if (!Registry.HasKey(KeyPath)) return false;
  Registry.SelectKey(KeyPath);
  Root = Registry.ReadText("RootDir", kEmpty);
  // A missing RootDir reads back the "Empty" default and counts as not installed.
  return Root != kEmpty;
}

// Reads one IDE's install folder; clears its flag when the IDE is not there.
void DiscoverIde(TRegistryWrapper& Registry, TDelphiVersion Version, bool& Chosen, std::string& Root) {
  // An unchosen version is never looked up, so its flag stays false and its Root stays as it was;
  // a chosen one loses its flag when not found.
  if (Chosen) Chosen = FindIde(Registry, Version, Root);
}

// The parts the run installs, as the log names them.
std::string ChosenParts() {
  std::string Parts;
  // Array order sets the output order: d3 and help chosen give "d3,help", and nothing chosen gives
  // "none". It runs after discovery, so an IDE that was chosen but not found is not listed.
  const std::pair<bool, const char*> Flags[] = {
      {b_Delphi3, "d3"}, {b_Delphi4, "d4"}, {b_Help, "help"}, {b_Utility, "utility"}, {b_Demo, "demo"}};
  for (const auto& [Chosen, Name] : Flags)
    if (Chosen) Parts += (Parts.empty() ? "" : ",") + std::string(Name);
  return Parts.empty() ? "none" : Parts;
}

// The checks, with what became of them in the log.
bool CheckedBeforeChanges(const TInstallChoices& Choices) {
  LogLine("checks: running");
  try {
    if (!CheckBeforeChanges(Choices)) {
      LogLine("checks: the destination folders cannot be created");
      return false;
    }
  } catch (const std::exception& Refusal) {
    // The refusal text is converted from ANSI to UTF-8 for the log.
    LogLine("checks: refused: " + plat::AnsiToUtf8(Refusal.what()));
    // A bare throw keeps the refusal's type, so FailedRunStatus can still map ERunRefused.
    throw;
  }
  LogLine("checks: passed (the destination, the prefix, the folders, the payload archive, write access and the room "
          "on the disks)");
  return true;
}

}  // namespace

void ReadEnvironment() {
  TRegistryWrapper Registry("MACHINE");
  DiscoverIde(Registry, TDelphiVersion::Delphi3, b_Delphi3, st_Delphi3Root);
  DiscoverIde(Registry, TDelphiVersion::Delphi4, b_Delphi4, st_Delphi4Root);
  if (Registry.HasKey("Common")) {
    Registry.SelectKey("Common");
    // Without the "Common" key the sub-path keeps its earlier value; with the key but no value it
    // becomes "Empty".
    st_DatabaseSubPath = Registry.ReadText(kDatabasesValue, kEmpty);
  }
  if (Registry.HasKey("Software\\Microsoft\\Windows\\CurrentVersion")) {
    Registry.SelectKey("Software\\Microsoft\\Windows\\CurrentVersion");
    st_ProgramFilesDir = Registry.ReadText("ProgramFilesDir", kEmpty);
  }
}

std::string DelphiKey(TDelphiVersion Version) {
  // Any version other than Delphi3 maps to the Delphi 4 footprint.
  return Version == TDelphiVersion::Delphi3 ? kDelphi3Footprint.IdeKey : kDelphi4Footprint.IdeKey;
}

bool DelphiInstalled(TDelphiVersion Version, std::string& Root) {
  TRegistryWrapper Registry("MACHINE");
  // Uses its own wrapper and touches no flags.
  return FindIde(Registry, Version, Root);
}

std::string GetSystemFolder() {
  // Trailing backslashes go, but never below three characters: "C:\WINDOWS\" becomes "C:\WINDOWS",
  // while "C:\" keeps its backslash.
  std::string Folder = plat::GetSystemDirectory(250);
  while (Folder.size() > 3 && Folder.back() == '\\') Folder.pop_back();
  return Folder;
}

bool RunInstall(const std::string& DestDir, bool Delphi3, bool Delphi4, bool Help, bool Utility,
                bool Demo) {
  // Both Require flags stay false, so a version that is not found is skipped rather than refused.
  return RunInstall(
      {.DestDir = DestDir, .Delphi3 = Delphi3, .Delphi4 = Delphi4, .Help = Help, .Utility = Utility, .Demo = Demo});
}

int FailedRunStatus(const std::exception& Failure) {
  // A pointer dynamic_cast yields null on a mismatch instead of throwing; anything unmatched gives
  // kExitFailed.
  if (dynamic_cast<const ERunRefused*>(&Failure)) return kExitRefused;
  if (dynamic_cast<const ERunNotTakenBack*>(&Failure)) return kExitNotTakenBack;
  return kExitFailed;
}

const char* ExitStatusMeaning(int Status) {
  for (const TExitStatusRow& Row : ExitStatuses())
    if (Row.Status == Status) return Row.Meaning;
  return "";
}

ERunNotTakenBack::ERunNotTakenBack(const std::string& Failure, TUninstallReport Report)
    : plat::Exception(Failure + "\nThe run was taken back, except: " + Report.NotTakenBack()),
      FReport(std::move(Report)) {}

void TakeBackFailedRun(const std::exception& Failure, const std::string& Said) {
  LogLine(Said);
  TUninstallReport Report = TakeBackJournal();
  LogReport(Report);
  // A bare throw is valid only inside a handler; when the record is gone, the original error
  // passes on with its own type.
  if (!Report.RecordRemoved) throw ERunNotTakenBack(Failure.what(), std::move(Report));
  throw;
}

bool RunInstall(const TInstallChoices& Choices) {
  UseChoices(Choices);

  // The lock is held until the function leaves, on every path.
  const TRunLock Lock;
  // Runs before discovery and checks, so a refusal here has changed nothing.
  if (const auto Recovered = RecoverInterruptedRun(); Recovered && !Recovered->RecordRemoved && !Recovered->RolledForward)
    throw ERunRefused("An interrupted run could not be taken back: " + Recovered->NotTakenBack());
  ReadEnvironment();
  LogLine("installation into " + plat::AnsiToUtf8(st_DestDir) + ", parts: " + ChosenParts());
  // Checks come before the journal exists; false returns with no change made.
  if (!CheckedBeforeChanges(Choices)) return false;

  // The run's context, and with it the run's journal: every step records its
  // changes there before it makes them.
  TRunContext Run(UninstallRecordPath(st_DestDir));
  try {
    // A false answer returns normally and bypasses the catch.
    if (!CreateFolders(Run)) return false;
    ExtractPayload(Run);
    RecordDatabasePath(Run);
    if (b_Delphi3) {
      RegisterPackages(Run, TDelphiVersion::Delphi3);
      RegisterPalette(Run, PaletteKey(TDelphiVersion::Delphi3));
    }
    if (b_Delphi4) {
      RegisterPackages(Run, TDelphiVersion::Delphi4);
      RegisterPalette(Run, PaletteKey(TDelphiVersion::Delphi4));
    }
    if (b_Help) IntegrateHelp(Run);
    // The uninstaller and the entry that starts it, in the prefix's list of
    // installed programs.
    WriteUninstallerCopy(Run);
    WriteUninstallEntry(Run);
    // Last step: any failure before it reaches the catch and is taken back.
    CommitRecord(Run);
  } catch (const std::exception& Failure) {
    TakeBackFailedRun(Failure,
                      WithDetail("installation failed, taking its changes back: " + plat::AnsiToUtf8(Failure.what()),
                                 ar::ArErrorDetail(Failure)));
  }
  // Reached only after CommitRecord.
  LogLine("installation completed");
  return true;
}

}  // namespace install
