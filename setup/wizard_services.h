#pragma once
// What the wizard window needs of the program besides its own dialogs: the
// installation run and its settings, the desktop, and the folders the folder
// dialog shows. The program passes the real ones; tests pass fakes.
#include <string>

#include "setup/folder_model.h"
#include "setup/wizard_model.h"

namespace setup {

class TWizardServices {
 public:
  virtual ~TWizardServices() = default;
  // FormCreate: records the program's own folder (st_SourceDir).
  virtual void RecordSourceDir() = 0;
  // What the components page offers, asked after RecordSourceDir: the parts
  // the payload carries and the Delphi versions the prefix has.
  virtual TComponentOffer ComponentOffer() { return {}; }
  // False when the run ended the program instead of completing.
  virtual bool RunInstall(const install::TInstallChoices& Choices) = 0;
  virtual std::string DestDir() = 0;
  virtual int ShellOpen(const std::string& Target) = 0;
  virtual void Beep() = 0;
  virtual TFolderSource& Folders() = 0;
};

}  // namespace setup
