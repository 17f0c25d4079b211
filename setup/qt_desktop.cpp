/*
 * Shows a Qt message box for a MessageBox-style call. The style's 0xF0 bits choose the icon, its
 * 0x0F bits choose the button set, and mbDefButton2 chooses the default button. The answer is the
 * plat id of the button that was clicked.
 */
#include "setup/qt_desktop.h"

#include <QMessageBox>
#include <QPushButton>
#include <cstddef>
#include <string>
#include <vector>

#include "setup/qt_support.h"

namespace setup {

int TQtDesktop::MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) {
  QMessageBox Box(QApplication::activeWindow());
  Box.setWindowTitle(FromAnsi(Caption));
  Box.setText(FromAnsi(Text));
  Box.setWindowFlag(Qt::WindowStaysOnTopHint);
  switch (Style & 0xF0) {
    case plat::mbIconError: Box.setIcon(QMessageBox::Critical); break;
    case plat::mbIconQuestion: Box.setIcon(QMessageBox::Question); break;
    case plat::mbIconWarning: Box.setIcon(QMessageBox::Warning); break;
    case plat::mbIconInformation: Box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct TChoice {
    const char* FText;
    int FId;
  };
  std::vector<TChoice> Choices;
  switch (Style & 0x0F) {
    case plat::mbOKCancel: Choices = {{"OK", plat::idOK}, {"Cancel", plat::idCancel}}; break;
    case plat::mbAbortRetryIgnore:
      Choices = {{"&Abort", plat::idAbort}, {"&Retry", plat::idRetry}, {"&Ignore", plat::idIgnore}};
      break;
    case plat::mbYesNoCancel:
      Choices = {{"&Yes", plat::idYes}, {"&No", plat::idNo}, {"Cancel", plat::idCancel}};
      break;
    case plat::mbYesNo: Choices = {{"&Yes", plat::idYes}, {"&No", plat::idNo}}; break;
    case plat::mbRetryCancel: Choices = {{"&Retry", plat::idRetry}, {"Cancel", plat::idCancel}}; break;
    default: Choices = {{"OK", plat::idOK}}; break;
  }
  std::vector<QPushButton*> Buttons;
  // Every button gets the same role; the role does not decide the answer, which is found by
  // comparing clickedButton with each button.
  for (const TChoice& C : Choices) Buttons.push_back(Box.addButton(C.FText, QMessageBox::AcceptRole));
  // mbDefButton2 is ignored for a one-button box, so index 1 is used only when it exists.
  const std::size_t DefaultIndex = (Style & plat::mbDefButton2) && Buttons.size() > 1 ? 1 : 0;
  Box.setDefaultButton(Buttons[DefaultIndex]);
  // Escape answers Cancel where there is one, else the only button.
  for (std::size_t I = 0; I < Choices.size(); ++I)
    if (Choices[I].FId == plat::idCancel || Choices.size() == 1) Box.setEscapeButton(Buttons[I]);
  Box.exec();
  for (std::size_t I = 0; I < Buttons.size(); ++I)
    if (Box.clickedButton() == Buttons[I]) return Choices[I].FId;
  // Reached only when none of the added buttons is reported as clicked. A one-button box then
  // answers its only id, and any other box answers idCancel, even a Yes/No box.
  return Choices.size() == 1 ? Choices[0].FId : plat::idCancel;
}

void TQtDesktop::Beep() { QApplication::beep(); }

}  // namespace setup
