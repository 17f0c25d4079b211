/*
 * Lays out the folder dialog at fixed pixel positions, then forwards each user action to a
 * TFolderSelectModel and redraws from it. FolderListChange rebuilds the list widget and the text
 * from the model after every move, and the drive selector is set back to the model's drive each
 * time. List activations and drive choices run inside Guarded, and they throw std::runtime_error
 * when a folder cannot be read. The typed text, read through FolderText, is the result; the list
 * only helps fill it.
 */
#include "setup/fldrslct.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyle>
#include <stdexcept>
#include <string>

#include "setup/qt_support.h"

namespace setup {

TFolderSelect::TFolderSelect(TFolderSource& Source, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      FModel(Source) {
  setWindowTitle("Select Destination Folder");
  setFont(DialogFont());
  // All child geometry below is absolute, so the size is fixed rather than left to a layout.
  setFixedSize(376, 228);

  auto* Caption = new QLabel("Installation folder", this);
  Caption->move(8, 5);
  Caption->adjustSize();
  FEdit = new QLineEdit(this);
  FEdit->setGeometry(8, 21, 276, 21);
  FList = new QListWidget(this);
  FList->setGeometry(8, 46, 276, 143);
  FList->setUniformItemSizes(true);
  FDrives = new QComboBox(this);
  FDrives->setGeometry(8, 195, 276, 22);
  FOK = new QPushButton("OK", this);
  FOK->setGeometry(294, 21, 75, 25);
  // OK is the default; a focused button takes Enter itself.
  FOK->setDefault(true);
  FCancel = new QPushButton("Cancel", this);
  FCancel->setGeometry(294, 50, 75, 25);

  // Tab order runs text, OK, Cancel, list, drives, which differs from the order the widgets were
  // created in.
  setTabOrder(FEdit, FOK);
  setTabOrder(FOK, FCancel);
  setTabOrder(FCancel, FList);
  setTabOrder(FList, FDrives);

  // done(kOK) makes exec return 1 instead of QDialog::Accepted; Enter reaches this through the
  // default button.
  connect(FOK, &QPushButton::clicked, this, [this] { done(kOK); });
  connect(FCancel, &QPushButton::clicked, this, [this] { done(kCancel); });
  // Passing the row works because FolderListChange adds exactly one item per model entry, in
  // order.
  connect(FList, &QListWidget::itemActivated, this,
          [this](QListWidgetItem* Item) { Guarded([&] { EntryActivated(FList->row(Item)); }); });
  connect(FDrives, &QComboBox::activated, this,
          [this](int Index) { Guarded([&] { DriveChosen(Index); }); });

  // The model is filled before the first show, so the dialog opens on its start folder with the
  // cursor in the text.
  FormCreate();
  FEdit->setFocus();
}

void TFolderSelect::FormCreate() {
  // Must run first: FillDrives and FolderListChange read the drive list and entries that Create
  // fills.
  FModel.Create();
  FillDrives();
  FolderListChange();
  FEdit->setText(FromAnsi(FModel.Text()));
}

void TFolderSelect::FillDrives() {
  FDrives->clear();
  const QIcon Icon = style()->standardIcon(QStyle::SP_DriveHDIcon);
  for (const std::string& Drive : FModel.Drives()) FDrives->addItem(Icon, FromAnsi(Drive));
  // Drive names in the combo and the model's Drive() are both lower-case ("c:"), so they match.
  // findText gives -1 when the current folder has no drive, which leaves no drive selected.
  FDrives->setCurrentIndex(FDrives->findText(FromAnsi(FModel.Drive())));
}

void TFolderSelect::FolderListChange() {
  FList->clear();
  const QIcon Open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  const QIcon Closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  for (const TFolderEntry& Entry : FModel.Entries()) {
    auto* Item = new QListWidgetItem(Entry.FOpen ? Open : Closed, FromAnsi(Entry.FText));
    // Every row is 17 pixels high; a width of 0 leaves the width to the view.
    Item->setSizeHint(QSize(0, 17));
    // The level is kept on the item so the second pass below can indent it.
    Item->setData(Qt::UserRole, Entry.FLevel);
    if (!Entry.FUsable) {
      // Shown, so that nothing seems missing, but it cannot be chosen.
      Item->setFlags(Item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
      Item->setToolTip("This folder's name has characters that Windows programs cannot use.");
    }
    FList->addItem(Item);
  }
  // The classic list shows the tree by indenting each level.
  for (int Row = 0; Row < FList->count(); ++Row) {
    QListWidgetItem* Item = FList->item(Row);
    const int Level = Item->data(Qt::UserRole).toInt();
    // Each level adds two spaces, e.g. level 3 gets a prefix of 6 spaces.
    Item->setText(QString(Level * 2, QChar(' ')) + Item->text());
  }
  // CurrentEntry stays -1 only when no move has succeeded yet; then no row is selected.
  if (FModel.CurrentEntry() >= 0) FList->setCurrentRow(FModel.CurrentEntry());
  // Each move replaces whatever was typed with the model's text, which MoveTo has set to the new
  // folder.
  FEdit->setText(FromAnsi(FModel.Text()));
}

void TFolderSelect::EntryActivated(int Row) {
  // QListWidget::row gives -1 for an item not in the list; such rows, and out-of-range ones, are
  // ignored silently.
  if (Row < 0 || Row >= static_cast<int>(FModel.Entries().size())) return;
  // Copied by value because OpenEntry's MoveTo clears the entries, which would leave a reference
  // dangling.
  const std::string Path = FModel.Entries()[Row].FPath;
  if (!FModel.OpenEntry(Row)) throw std::runtime_error("Cannot read the folder " + Path);
  FolderListChange();
  FDrives->setCurrentIndex(FDrives->findText(FromAnsi(FModel.Drive())));
}

void TFolderSelect::DriveChosen(int Index) {
  // The item text, e.g. "d:", is converted back; ChooseDrive then moves to "D:\" after Normalise.
  const std::string Drive = ToAnsi(FDrives->itemText(Index));
  if (!FModel.ChooseDrive(Drive)) {
    // The list stays where it was; the selector follows it again.
    FDrives->setCurrentIndex(FDrives->findText(FromAnsi(FModel.Drive())));
    // Thrown only after the selector has been reset, so the widgets agree with the model when the
    // error is reported.
    throw std::runtime_error("Cannot read drive " + Drive);
  }
  FolderListChange();
}

// Read from the edit at call time; typing never updates the model's FText.
std::string TFolderSelect::FolderText() const { return ToAnsi(FEdit->text()); }

// Escape and the close box arrive here; done(kCancel) returns 2 instead of QDialog::Rejected.
void TFolderSelect::reject() { done(kCancel); }

void TFolderSelect::showEvent(QShowEvent* Event) {
  // Runs on every show, before the base class handles the event.
  CentreOnScreen(this);
  QDialog::showEvent(Event);
}

}  // namespace setup
