#pragma once
// The installation run's view on the windows: the real progress window while
// the payload is extracted, with the wizard hidden meanwhile.
#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "install/install_view.h"
#include "setup/progress.h"

namespace setup {

class TWindowsInstallView : public install::InstallView {
 public:
  // Wizard is hidden during extraction; Owner parents the progress window.
  TWindowsInstallView(QWidget* Wizard, QWidget* Owner);
  ~TWindowsInstallView() override;

  void BeginProgress(const std::string& Title) override;
  void SetProgressStatus(const std::string& Text) override;
  void SetProgressPercent(int Percent) override;
  void EndProgress() override;
  void ProcessMessages() override;
  // Closes every window and stops the message loop with the failure status;
  // the run performs no further step.
  void EndProgram() override;

  TfrmProgress* Progress() const { return FProgress.get(); }
  // Tests replace how the loop is stopped.
  void SetQuit(std::function<void(int)> Quit) { FQuit = std::move(Quit); }

 private:
  QPointer<QWidget> FWizard;
  QPointer<QWidget> FOwner;
  std::unique_ptr<TfrmProgress> FProgress;
  std::function<void(int)> FQuit;
};

}  // namespace setup
