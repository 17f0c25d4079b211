#pragma once
// The folder dialog opened by Browse: a free folder text (the result), a
// folder list of the current drive in the classic style and a drive selector.
// Returns 1 for OK (Enter) and 2 for Cancel, Escape or the close box.
#include <string>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "setup/folder_model.h"

namespace setup {

class TFolderSelect : public QDialog {
  Q_OBJECT
 public:
  explicit TFolderSelect(TFolderSource& Source, QWidget* Parent = nullptr);

  static constexpr int kOK = 1;
  static constexpr int kCancel = 2;

  // The folder text as typed: the dialog's result.
  std::string FolderText() const;

  const TFolderSelectModel& Model() const { return FModel; }
  QLineEdit* FolderEdit() const { return FEdit; }
  QListWidget* FolderList() const { return FList; }
  QComboBox* DriveList() const { return FDrives; }
  QPushButton* OKButton() const { return FOK; }
  QPushButton* CancelButton() const { return FCancel; }

  void reject() override;

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  void FormCreate();
  void FolderListChange();  // shows the model's list and copies the folder into the text
  void FillDrives();
  void EntryActivated(int Row);
  void DriveChosen(int Index);

  TFolderSelectModel FModel;
  QLineEdit* FEdit;
  QListWidget* FList;
  QComboBox* FDrives;
  QPushButton* FOK;
  QPushButton* FCancel;
};

}  // namespace setup
