/*
 * Shared helpers for setup's windows: fonts, conversion between ANSI-code-page text and Qt strings
 * through UTF-8, centring, a process-wide title, and the error path. TApplication::notify runs
 * every event dispatch inside Guarded, so an exception from any handler reaches ShowException.
 * ShowException logs the message and shows a modal box captioned with the current title.
 */
#include "setup/qt_support.h"

#include <string>

#include <QMessageBox>
#include <QScreen>

#include "install/run_log.h"
#include "platform/codepage.h"
#include "setup/error_text.h"

namespace setup {

QFont DialogFont() {
  QFont Font;
  Font.setFamilies({"MS Sans Serif", "Liberation Sans", "Arial", "Sans Serif"});
  Font.setPointSize(8);
  return Font;
}

QFont ArialFont(int PixelHeight, bool Bold, bool Italic) {
  QFont Font;
  Font.setFamilies({"Arial", "Liberation Sans", "Sans Serif"});
  Font.setPixelSize(PixelHeight);
  Font.setBold(Bold);
  Font.setItalic(Italic);
  return Font;
}

QString FromAnsi(const std::string& Ansi) { return QString::fromStdString(plat::AnsiToUtf8(Ansi)); }

std::string ToAnsi(const QString& Text) { return plat::Utf8ToAnsi(Text.toStdString()); }

void CentreOnScreen(QWidget* Window) {
  QScreen* Screen = Window->screen();
  // A window that has not been placed yet may have no screen, so the primary screen is used
  // instead; with no screen at all the window stays where it is.
  if (!Screen) Screen = QGuiApplication::primaryScreen();
  if (!Screen) return;
  const QRect Area = Screen->geometry();
  Window->move(Area.x() + (Area.width() - Window->width()) / 2,
               Area.y() + (Area.height() - Window->height()) / 2);
}

namespace {
// A function-local static is set on first use, whatever order the other files' statics start in.
std::string& TitleStore() {
  static std::string Title = kApplicationTitle;
  return Title;
}
}  // namespace

const std::string& ApplicationTitle() { return TitleStore(); }
void SetApplicationTitle(const std::string& Title) { TitleStore() = Title; }

void ShowException(const std::string& Message) {
  install::LogLine("error: " + plat::AnsiToUtf8(ErrorMessageText(Message)));
  QMessageBox Box(QMessageBox::Critical, FromAnsi(ApplicationTitle()),
                  FromAnsi(ErrorMessageText(Message)), QMessageBox::Ok,
                  QApplication::activeWindow());
  Box.setWindowFlag(Qt::WindowStaysOnTopHint);
  Box.exec();
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* Receiver, QEvent* Event) {
  bool Result = false;
  Guarded([&] { Result = QApplication::notify(Receiver, Event); });
  return Result;
}

}  // namespace setup
