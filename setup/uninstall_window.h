#pragma once
// The windows of an uninstall started on a display (from Wine's list of
// programs, say): a small window while it waits for the prefix's programs to
// close, with a Cancel button, and a message box with the result.
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <string>

#include "install/uninstall_command.h"

namespace setup {

class TUninstallWindow : public QDialog, public install::TUninstallView {
  Q_OBJECT
 public:
  explicit TUninstallWindow(QWidget* Parent = nullptr);

  QLabel* Label() const { return FLabel; }
  QPushButton* CancelButton() const { return FCancel; }
  bool Cancelled() const { return FCancelled; }

  void BeginWaiting(const std::string& Text) override;
  bool Pause(int Milliseconds) override;
  // The window waits until the programs close or Cancel is pressed.
  bool WaitsUntilCancelled() const override { return true; }
  void EndWaiting() override;
  // A message box captioned "Quillet Setup": information when everything
  // was taken back, a warning otherwise.
  void ShowResult(int ExitCode, const std::string& Text) override;

  void reject() override;  // Escape and the close box cancel as the button does

 private:
  QLabel* FLabel;
  QPushButton* FCancel;
  bool FCancelled = false;
  QEventLoop* FPauseLoop = nullptr;  // the pause in progress
};

}  // namespace setup
