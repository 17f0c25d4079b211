/*
 * The exit confirmation is three wrapped labels in fixed positions and two buttons, each of which
 * ends the modal run with kExit or kResume. Every other way of dismissing the dialog resumes.
 */
#include "setup/quitdlg.h"

#include "setup/qt_support.h"

namespace setup {

namespace {
const char* const kFirstLabel =
    "Setup is not complete.  If you quit the Setup program now, the Quillet Component will not "
    "be installed.";
}

TWannaQuit::TWannaQuit(QWidget* Parent)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setWindowTitle("Exit Setup");
  setFont(DialogFont());
  setFixedSize(289, 164);

  const char* const Texts[3] = {
      kFirstLabel,
      "You may run the Setup program at a later time to complete the installtion.  ",
      "To continue installing the program, click Resume.  To quit the Setup program, click Exit "
      "Setup."};
  // Each label is 36 pixels high and starts 39 pixels below the one before, which leaves a 3-pixel
  // gap between them.
  const int Tops[3] = {9, 48, 87};
  for (int I = 0; I < 3; ++I) {
    FLabels[I] = new QLabel(QString::fromLatin1(Texts[I]), this);
    FLabels[I]->setWordWrap(true);
    FLabels[I]->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    FLabels[I]->setGeometry(6, Tops[I], 276, 36);
  }
  // FormCreate sets the first text again, to the same words.
  FLabels[0]->setText(QString::fromLatin1(kFirstLabel));

  FExit = new QPushButton("E&xit Setup", this);
  FExit->setGeometry(207, 129, 75, 25);
  FResume = new QPushButton("&Resume", this);
  FResume->setGeometry(122, 129, 75, 25);
  setTabOrder(FExit, FResume);
  FExit->setFocus();

  connect(FExit, &QPushButton::clicked, this, [this] { done(kExit); });
  connect(FResume, &QPushButton::clicked, this, [this] { done(kResume); });
}

void TWannaQuit::reject() { done(kResume); }

// Focus goes back to Exit on each show, not only at construction, so a dialog shown a second time
// starts the same way. Centring uses the size fixed in the constructor.
void TWannaQuit::showEvent(QShowEvent* Event) {
  CentreOnScreen(this);
  FExit->setFocus();
  QDialog::showEvent(Event);
}

}  // namespace setup
