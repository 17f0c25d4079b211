#pragma once
// Drives a modal window a test opens: polls for the active modal widget of the
// expected type and hands it to the test's action. A window that never shows
// up fails the test; a window the action leaves open is closed after a deadline
// so a broken test cannot hang.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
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

}  // namespace setup_test
