#pragma once
// The windows of a repair started on a display: the list of what it will put
// back with Repair and Cancel buttons, then its progress, and a message box
// with the result. The wait for the prefix's programs is the uninstall's.
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <string>
#include <vector>

#include "install/repair.h"
#include "setup/uninstall_window.h"

namespace setup {

// The question: what will be put back, and whether to go on.
class TRepairConfirmDialog : public QDialog {
  Q_OBJECT
 public:
  TRepairConfirmDialog(const std::vector<std::string>& Lines, QWidget* Parent = nullptr);
  QListWidget* List() const { return FList; }
  QPushButton* RepairButton() const { return FRepair; }
  QPushButton* CancelButton() const { return FCancel; }

 private:
  QListWidget* FList;
  QPushButton* FRepair;
  QPushButton* FCancel;
};

class TRepairWindow : public TUninstallWindow, public install::TRepairView {
  Q_OBJECT
 public:
  explicit TRepairWindow(QWidget* Parent = nullptr);

  QProgressBar* ProgressBar() const { return FBar; }

  // Asks in a TRepairConfirmDialog; true when Repair was pressed.
  bool Confirm(const std::vector<std::string>& Lines) override;
  // The window shows the thing being put back and how far the repair is.
  void Progress(int Done, int Count, const std::string& Text) override;
  // A message box: information when it ended well, a warning otherwise.
  void ShowResult(int ExitCode, const std::string& Text) override;

 protected:
  // A test answers the question instead of the user; the default runs the dialog.
  virtual bool Ask(TRepairConfirmDialog& Dialog);

 private:
  QProgressBar* FBar;
};

}  // namespace setup
