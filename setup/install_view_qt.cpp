/*
 * Connects the installer's progress calls to a TfrmProgress window that exists only between
 * BeginProgress and EndProgress. Outside that span, the calls only keep events flowing. The wizard
 * and owner are held through QPointer, so a destroyed window reads as null and is skipped.
 */
#include "setup/install_view_qt.h"

#include <memory>
#include <string>

#include <QApplication>

#include "setup/qt_support.h"

namespace setup {

TWindowsInstallView::TWindowsInstallView(QWidget* Wizard, QWidget* Owner)
    : FWizard(Wizard), FOwner(Owner), FQuit([](int Code) { QCoreApplication::exit(Code); }) {}

TWindowsInstallView::~TWindowsInstallView() = default;

void TWindowsInstallView::BeginProgress(const std::string& Title) {
  // A new window replaces any earlier one, which the unique_ptr deletes.
  FProgress = std::make_unique<TfrmProgress>(FOwner.data());
  // The wizard goes first: setting the percentage processes pending input,
  // and a click still queued for Finish must not start the run again.
  if (FWizard) FWizard->hide();
  FProgress->SetTitle(FromAnsi(Title));
  FProgress->SetPercent(0);
  FProgress->show();
}

void TWindowsInstallView::SetProgressStatus(const std::string& Text) {
  if (FProgress) FProgress->SetStatus(FromAnsi(Text));
}

void TWindowsInstallView::SetProgressPercent(int Percent) {
  if (FProgress)
    FProgress->SetPercent(Percent);
  else
    QCoreApplication::processEvents();
}

void TWindowsInstallView::EndProgress() {
  if (FProgress) FProgress->hide();
  if (FWizard) FWizard->show();
  FProgress.reset();
}

void TWindowsInstallView::ProcessMessages() { QCoreApplication::processEvents(); }

void TWindowsInstallView::EndProgram() {
  // The progress window is destroyed; the other top-level windows are only hidden before the loop
  // is told to stop.
  FProgress.reset();
  for (QWidget* Window : QApplication::topLevelWidgets()) Window->hide();
  FQuit(install::kEndProgramExitCode);
}

}  // namespace setup
