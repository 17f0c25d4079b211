#pragma once
// Drives a modal window a test opens: polls for the active modal widget of the
// expected type and hands it to the test's action. A window that never shows
// up fails the test; a window the action leaves open is closed after a deadline
// so a broken test cannot hang.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>
#include <memory>

namespace setup_test {

template <typename Dialog>
class ModalDriver {
 public:
  explicit ModalDriver(std::function<void(Dialog*)> Action) : FAction(std::move(Action)) {
    FTimer.setInterval(10);
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
    FTimer.start();
  }
  ~ModalDriver() { FTimer.stop(); }
  bool Seen() const { return FSeen; }

 private:
  void Poll() {
    QWidget* Modal = QApplication::activeModalWidget();
    if (!Modal) {
      if (++FTicks > 300) FTimer.stop();
      return;
    }
    auto* Target = qobject_cast<Dialog*>(Modal);
    if (!Target) {
      ADD_FAILURE() << "unexpected modal window " << Modal->metaObject()->className();
      if (auto* D = qobject_cast<QDialog*>(Modal)) D->done(99);
      FTimer.stop();
      return;
    }
    FTimer.stop();
    FSeen = true;
    FAction(Target);
    // Safety net: a dialog still open after its action is closed.
    QTimer::singleShot(3000, Target, [Target] {
      if (Target->isVisible()) {
        ADD_FAILURE() << "modal window left open";
        Target->done(98);
      }
    });
  }

  std::function<void(Dialog*)> FAction;
  QTimer FTimer;
  int FTicks = 0;
  bool FSeen = false;
};

// Drives the next message box: notes what it shows, then presses its button
// labelled Press, or its OK button when Press is empty.
class MessageBoxDriver {
 public:
  explicit MessageBoxDriver(const QString& Press = {})
      : FDriver([this, Press](QMessageBox* Box) {
          Caption = Box->windowTitle();
          Text = Box->text();
          Icon = Box->icon();
          Buttons = static_cast<int>(Box->buttons().size());
          if (Press.isEmpty()) {
            Box->button(QMessageBox::Ok)->click();
            return;
          }
          for (QAbstractButton* B : Box->buttons())
            if (B->text() == Press) B->click();
        }) {}
  bool Seen() const { return FDriver.Seen(); }

  QString Caption, Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  int Buttons = 0;

 private:
  ModalDriver<QMessageBox> FDriver;
};

}  // namespace setup_test
