/*
 * The repair front end is built on the uninstall window. Confirm runs a modal list dialog through
 * the overridable Ask. Progress turns the waiting window into a progress display by hiding Cancel
 * and showing a bar, and ShowResult hides that window before the inherited result box.
 */
#include "setup/repair_window.h"

#include <string>
#include <vector>

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "setup/qt_support.h"

namespace setup {

TRepairConfirmDialog::TRepairConfirmDialog(const std::vector<std::string>& Lines, QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle("Quillet Setup");
  setFont(DialogFont());
  resize(520, 300);
  auto* Layout = new QVBoxLayout(this);
  auto* Label = new QLabel("The repair puts back what is missing or changed:", this);
  Label->setWordWrap(true);
  Layout->addWidget(Label);
  FList = new QListWidget(this);
  for (const std::string& Line : Lines) FList->addItem(QString::fromStdString(Line));
  Layout->addWidget(FList);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  FRepair = new QPushButton("Repair", this);
  FCancel = new QPushButton("Cancel", this);
  Buttons->addWidget(FRepair);
  Buttons->addWidget(FCancel);
  Layout->addLayout(Buttons);
  FRepair->setDefault(true);
  connect(FRepair, &QPushButton::clicked, this, &QDialog::accept);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TRepairWindow::TRepairWindow(QWidget* Parent) : TUninstallWindow(Parent) {
  FBar = new QProgressBar(this);
  // The bar sits in the Cancel button's row, to its left, and stays hidden until the first
  // Progress call.
  FBar->setGeometry(9, 89, 190, 25);
  FBar->hide();
}

bool TRepairWindow::Ask(TRepairConfirmDialog& Dialog) {
  CentreOnScreen(&Dialog);
  return Dialog.exec() == QDialog::Accepted;
}

bool TRepairWindow::Confirm(const std::vector<std::string>& Lines) {
  TRepairConfirmDialog Dialog(Lines, this);
  return Ask(Dialog);
}

void TRepairWindow::Progress(int Done, int Count, const std::string& Text) {
  // The first call shows and centres the window in case no wait came before it; later calls leave
  // its position alone.
  if (!isVisible()) {
    show();
    CentreOnScreen(this);
  }
  CancelButton()->hide();
  FBar->show();
  FBar->setRange(0, Count);
  FBar->setValue(Done);
  Label()->setText(QString::fromStdString("Putting back: " + Text));
  // Pending paint and input events are handled here between steps; without this, the bar and label
  // would not update while the caller keeps this thread busy.
  QApplication::processEvents();
}

void TRepairWindow::ShowResult(int ExitCode, const std::string& Text) {
  hide();
  TUninstallWindow::ShowResult(ExitCode, Text);
}

}  // namespace setup
