#pragma once
// The wizard's services in the program: the installation run and settings,
// the platform's desktop, and the Windows view of the prefix's folders.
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
  bool RunInstall(const std::string& DestDir, bool Delphi3, bool Delphi4, bool Help, bool Utility,
                  bool Demo) override;
  std::string DestDir() override;
  int ShellOpen(const std::string& Target) override;
  void Beep() override;
  TFolderSource& Folders() override { return FFolders; }
  // Whether an installation run completed.
  bool Installed() const { return FInstalled; }

 private:
  TPrefixFolderSource FFolders;
  bool FInstalled = false;
};

}  // namespace setup
