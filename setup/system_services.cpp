#include "setup/system_services.h"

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

void TSystemWizardServices::RecordSourceDir() { install::st_SourceDir = plat::ProgramFolder(); }

bool TSystemWizardServices::RunInstall(const std::string& DestDir, bool Delphi3, bool Delphi4, bool Help, bool Utility,
                                       bool Demo) {
  const bool Done = install::RunInstall(DestDir, Delphi3, Delphi4, Help, Utility, Demo);
  FInstalled = FInstalled || Done;
  return Done;
}

std::string TSystemWizardServices::DestDir() { return install::st_DestDir; }

int TSystemWizardServices::ShellOpen(const std::string& Target) { return plat::CurrentDesktop().ShellOpen(Target); }

void TSystemWizardServices::Beep() { plat::CurrentDesktop().Beep(); }

}  // namespace setup
