/*
 * This is a waiting window driven by the uninstall command. BeginWaiting shows it and clears the
 * cancel flag, Pause runs a nested event loop that Cancel can end early, EndWaiting hides it, and
 * ShowResult reports through a message box. reject is overridden so the dialog never closes
 * itself; it only sets the flag.
 */
#include "setup/uninstall_window.h"

#include <string>

#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

#include "setup/qt_support.h"

namespace setup {

TUninstallWindow::TUninstallWindow(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
  setWindowTitle("Quillet Setup");
  setFont(DialogFont());
  // Room for the wait's text, which names the windows to close, on five lines.
  setFixedSize(289, 124);
  FLabel = new QLabel(this);
  FLabel->setWordWrap(true);
  FLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  FLabel->setGeometry(9, 9, 271, 72);
  FCancel = new QPushButton("Cancel", this);
  FCancel->setGeometry(207, 89, 75, 25);
  connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TUninstallWindow::reject() {
  FCancelled = true;
  // Ending a pause in progress makes Pause return false at once, not when its timer runs out.
  if (FPauseLoop) FPauseLoop->quit();
}

void TUninstallWindow::BeginWaiting(const std::string& Text) {
  FCancelled = false;
  FLabel->setText(QString::fromStdString(Text));
  show();
  CentreOnScreen(this);
  FCancel->setFocus();
}

bool TUninstallWindow::Pause(int Milliseconds) {
  // The window stays answerable meanwhile; Cancel ends the pause at once.
  if (FCancelled) return false;
  QEventLoop Loop;
  // The loop is the timer's context, so when a loop that ended early is destroyed, its pending
  // timeout goes with it.
  QTimer::singleShot(Milliseconds, &Loop, &QEventLoop::quit);
  FPauseLoop = &Loop;
  Loop.exec();
  FPauseLoop = nullptr;
  return !FCancelled;
}

void TUninstallWindow::EndWaiting() { hide(); }

void TUninstallWindow::ShowResult(int ExitCode, const std::string& Text) {
  QMessageBox Box(ExitCode == 0 ? QMessageBox::Information : QMessageBox::Warning, "Quillet Setup",
                  QString::fromStdString(Text), QMessageBox::Ok);
  Box.exec();
}

}  // namespace setup
