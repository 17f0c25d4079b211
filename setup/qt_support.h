#pragma once
// What every window of setup shares: the fonts, centring on the screen, the
// application title and the application's default error handler.
#include <QApplication>
#include <QFont>
#include <QString>
#include <QWidget>
#include <exception>
#include <string>

namespace setup {

// "MS Sans Serif 8 point", falling back to the system's sans-serif.
QFont DialogFont();
// Arial (or a metric-compatible face) with a character height in pixels.
QFont ArialFont(int PixelHeight, bool Bold = false, bool Italic = false);

// Text of the Windows side (ANSI code page) to and from the toolkit's text.
QString FromAnsi(const std::string& Ansi);
std::string ToAnsi(const QString& Text);

// Centres a top-level window on the screen it is on.
void CentreOnScreen(QWidget* Window);

// The application title: the caption of the default error message box.
const std::string& ApplicationTitle();
void SetApplicationTitle(const std::string& Title);

// The default error handler: a modal message box captioned with the
// application title, with an error icon and one "OK" button, showing the
// message with a full stop appended when it has none.
void ShowException(const std::string& Message);

// Runs an event handler; an error leaving it goes to the default error handler.
template <typename F>
void Guarded(F&& Handler) {
  try {
    Handler();
  } catch (const std::exception& E) {
    ShowException(E.what());
  } catch (...) {
    ShowException("Unknown error");
  }
}

// The application object: routes errors that escape any event handler to the
// default error handler instead of ending the program.
class TApplication : public QApplication {
 public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* Receiver, QEvent* Event) override;
};

}  // namespace setup
