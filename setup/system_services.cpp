/*
 * These are the program's implementations of the wizard's service interfaces. Folder queries go to
 * the platform layer, the install run and destination come from the install module, and shell and
 * beep go to the current desktop. TSystemWizardServices keeps an exit status that each RunInstall
 * rewrites, whether the run completes, stops or throws.
 */
#include "setup/system_services.h"

#include <exception>
#include <string>
#include <vector>

#include "install/available_parts.h"
#include "install/exit_status.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace setup {

bool TPrefixFolderSource::FolderExists(const std::string& Path) {
  // The program's folder test: the null device answers inside every folder.
  const std::string Probe = (!Path.empty() && Path.back() == '\\') ? Path + "nul" : Path + "\\nul";
  return plat::GetFileAttributes(Probe) != plat::kInvalidFileAttributes;
}

std::vector<std::string> TPrefixFolderSource::Drives() { return plat::ListDrives(); }

bool TPrefixFolderSource::Subfolders(const std::string& Path, std::vector<std::string>& Names) {
  return plat::ListSubfolders(Path, Names);
}

std::string TPrefixFolderSource::CurrentFolder() { return plat::GetCurrentDirectory(); }

// Stores the program's folder as the source directory that the install run reads.
void TSystemWizardServices::RecordSourceDir() { install::st_SourceDir = plat::ProgramFolder(); }

TComponentOffer TSystemWizardServices::ComponentOffer() {
  install::TAvailableParts Parts;
  try {
    Parts = install::AvailableParts();
  } catch (const std::exception&) {
    // A registry that cannot be read: everything is offered, and Finish
    // shows the checks' refusal, which names what is wrong.
    return {};
  }
  TComponentOffer Offer;
  // Maps each box to its payload part. The array follows TBox order because FCarried is indexed by
  // box.
  const install::TPayloadPart BoxParts[kBoxCount] = {install::TPayloadPart::Delphi3, install::TPayloadPart::Delphi4,
                                                     install::TPayloadPart::Help, install::TPayloadPart::Utility,
                                                     install::TPayloadPart::Demo};
  for (int I = 0; I < kBoxCount; ++I) Offer.FCarried[I] = Parts.Carries(BoxParts[I]);
  Offer.FDelphi3Installed = Parts.FDelphi3Installed;
  Offer.FDelphi4Installed = Parts.FDelphi4Installed;
  return Offer;
}

bool TSystemWizardServices::RunInstall(const install::TInstallChoices& Choices) {
  bool Done = false;
  try {
    Done = install::RunInstall(Choices);
  } catch (const std::exception& Failure) {
    // The error goes on to the window's error handler; the status keeps it.
    FExitStatus = install::FailedRunStatus(Failure);
    throw;
  }
  // A run that returns false without throwing is recorded as the folders not having been made.
  FExitStatus = Done ? install::kExitDone : install::kExitFoldersNotCreated;
  return Done;
}

std::string TSystemWizardServices::DestDir() { return install::st_DestDir; }

int TSystemWizardServices::ShellOpen(const std::string& Target) { return plat::CurrentDesktop().ShellOpen(Target); }

void TSystemWizardServices::Beep() { plat::CurrentDesktop().Beep(); }

}  // namespace setup
