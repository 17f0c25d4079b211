#pragma once
// What the program asks of the desktop: message boxes, the beep and the
// shell's "open". The windows install their own implementation; without one
// (tests, unattended runs) message boxes go to standard error and answer
// their default button, and "open" starts xdg-open.
#include <string>

namespace plat {

// Message box styles and answers, with their classic values.
inline constexpr unsigned mbOK = 0x00;
inline constexpr unsigned mbOKCancel = 0x01;
inline constexpr unsigned mbAbortRetryIgnore = 0x02;
inline constexpr unsigned mbYesNoCancel = 0x03;
inline constexpr unsigned mbYesNo = 0x04;
inline constexpr unsigned mbRetryCancel = 0x05;
inline constexpr unsigned mbIconError = 0x10;
inline constexpr unsigned mbIconQuestion = 0x20;
inline constexpr unsigned mbIconWarning = 0x30;
inline constexpr unsigned mbIconInformation = 0x40;
inline constexpr unsigned mbDefButton2 = 0x100;

inline constexpr int idOK = 1;
inline constexpr int idCancel = 2;
inline constexpr int idAbort = 3;
inline constexpr int idRetry = 4;
inline constexpr int idIgnore = 5;
inline constexpr int idYes = 6;
inline constexpr int idNo = 7;

class Desktop {
 public:
  virtual ~Desktop() = default;
  // Shows a modal message box; returns the button pressed (idOK ...).
  virtual int MessageBox(const std::string& Text, const std::string& Caption, unsigned Style);
  virtual void Beep();
  // Starts the desktop's opener for a file (Windows path) or a URL and does
  // not wait for it. Returns a value above 32 once it is started, 2 for a
  // missing file, 31 when the opener cannot be started.
  virtual int ShellOpen(const std::string& Target);
};

// The desktop in use (the headless one unless another was installed).
Desktop& CurrentDesktop();
// Installs an implementation (not owned); nullptr restores the headless one.
void SetDesktop(Desktop* Implementation);

}  // namespace plat
