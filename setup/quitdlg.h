#pragma once
// The quit confirmation shown when Cancel is pressed in the wizard: returns 1
// for "Exit Setup" (which has the focus, so Enter exits) and 2 for "Resume",
// Escape or the close box.
#include <QDialog>
#include <QLabel>
#include <QPushButton>

namespace setup {

class TWannaQuit : public QDialog {
  Q_OBJECT
 public:
  explicit TWannaQuit(QWidget* Parent = nullptr);

  static constexpr int kExit = 1;
  static constexpr int kResume = 2;

  QLabel* Label(int Index) const { return FLabels[Index]; }
  QPushButton* ExitButton() const { return FExit; }
  QPushButton* ResumeButton() const { return FResume; }

  void reject() override;  // Escape and the close box resume

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QLabel* FLabels[3];
  QPushButton* FExit;
  QPushButton* FResume;
};

}  // namespace setup
