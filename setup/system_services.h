#pragma once
// The wizard's services in the program: the installation run and settings,
// the platform's desktop, and the Windows view of the prefix's folders.
#include <string>
#include <vector>

#include "install/exit_status.h"
#include "setup/wizard_services.h"

namespace setup {

class TPrefixFolderSource : public TFolderSource {
 public:
  bool FolderExists(const std::string& Path) override;
  std::vector<std::string> Drives() override;
  bool Subfolders(const std::string& Path, std::vector<std::string>& Names) override;
  std::string CurrentFolder() override;
};

class TSystemWizardServices : public TWizardServices {
 public:
  void RecordSourceDir() override;
  TComponentOffer ComponentOffer() override;
  bool RunInstall(const install::TInstallChoices& Choices) override;
  std::string DestDir() override;
  int ShellOpen(const std::string& Target) override;
  void Beep() override;
  TFolderSource& Folders() override { return FFolders; }
  // The wizard's exit status: what its last run did (0 installed, 1 failed
  // and taken back, 3 the folders could not be made, 4 refused, 5 failed with
  // something not taken back), 6 before any run.
  int ExitStatus() const { return FExitStatus; }

 private:
  TPrefixFolderSource FFolders;
  int FExitStatus = install::kExitNothingInstalled;
};

}  // namespace setup
