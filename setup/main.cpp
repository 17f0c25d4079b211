// The program block of setup: the unattended entry first (it needs no
// display), then the windows in their start-up order.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "install/run_log.h"
#include "install/unattended.h"
#include "install/uninstall_command.h"

namespace {

// A closed console (a broken pipe) or a file-size limit must not kill a run
// between two changes: the write fails instead, and the run is taken back.
void IgnoreSignalsThatEndRuns() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

// --version alone prints the version and nothing else happens.
bool PrintedVersion(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--version") != 0) return false;
  std::printf("Quillet Setup %s\n", QUILLET_VERSION);
  return true;
}

// --log FILE, in every mode: takes it out of the arguments and opens the log.
// False after a bad --log, which has been reported.
bool OpenedLog(int& argc, char** argv) {
  std::string Path, Error;
  if (!install::TakeLogOption(argc, argv, Path, Error)) {
    std::fprintf(stderr, "setup: %s; see setup --help\n", Error.c_str());
    return false;
  }
  if (Path.empty()) return true;
  // The prefix is known first: a log that would land in it is refused before
  // its first line.
  install::OpenRunLog(Path, install::PrefixFolderOfRun(argc, argv));
  std::string CommandLine = "setup";
  for (int I = 1; I < argc; ++I) CommandLine += std::string(" ") + argv[I];
  install::LogLine("Quillet Setup " QUILLET_VERSION " started: " + CommandLine);
  return true;
}

}  // namespace

#ifdef QUILLET_WITH_WINDOWS
#include <QMessageBox>

#include "install/install_view.h"
#include "install/run_lock.h"
#include "install/uninstall_command.h"
#include "install/uninstall.h"
#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "setup/backgrnd.h"
#include "setup/install_view_qt.h"
#include "setup/main_form.h"
#include "setup/qt_desktop.h"
#include "setup/qt_support.h"
#include "setup/system_services.h"
#include "setup/uninstall_window.h"

namespace {

bool Set(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value && *Value;
}

// What the wizard's exit status means, for the log.
std::string WizardResult(int Code, bool Installed) {
  if (Code == install::kEndProgramExitCode) return "the destination folders could not be created";
  if (Code != 0) return "the wizard ended with an error";
  return Installed ? "done" : "the wizard was closed without installing";
}

// Without a display the toolkit would abort with a message about platform
// plugins; say what is missing and what works instead.
bool HaveDisplay() { return Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM"); }

bool HasArgument(int argc, char** argv, const char* Name) {
  for (int I = 1; I < argc; ++I)
    if (std::strcmp(argv[I], Name) == 0) return true;
  return false;
}

// An uninstall on a display (started from Wine's list of programs, which has
// no console to show): its wait and its result in windows, its lines on the
// console as well.
bool WantsUninstallWindows(int argc, char** argv) {
  return install::WantsUninstall(argc, argv) && Set("DISPLAY") && !HasArgument(argc, argv, "--unattended") &&
         !HasArgument(argc, argv, "--help") && !HasArgument(argc, argv, "-h");
}

int UninstallWithWindows(int argc, char** argv) {
  setup::TApplication Application(argc, argv);
  setup::TQtDesktop Desktop;
  plat::SetDesktop(&Desktop);
  setup::SetApplicationTitle("Quillet Setup");
  setup::TUninstallWindow Window;
  install::SetUninstallView(&Window);
  const int Code = install::RunUnattended(argc, argv);
  install::SetUninstallView(nullptr);
  plat::SetDesktop(nullptr);
  return Code;
}

}  // namespace

int main(int argc, char** argv) {
  IgnoreSignalsThatEndRuns();
  if (!OpenedLog(argc, argv)) return 2;
  if (PrintedVersion(argc, argv)) return 0;
  if (WantsUninstallWindows(argc, argv)) return UninstallWithWindows(argc, argv);
  if (install::WantsUnattended(argc, argv)) return install::RunUnattended(argc, argv);
  if (!HaveDisplay()) {
    std::fprintf(stderr,
                 "setup: no display to show the windows on (neither DISPLAY nor WAYLAND_DISPLAY is "
                 "set).\nRun it on a desktop, or install without windows: setup --unattended "
                 "(see setup --help).\n");
    return 2;
  }

  // 1. The application object.
  setup::TApplication Application(argc, argv);
  setup::TQtDesktop Desktop;
  plat::SetDesktop(&Desktop);

  if (!plat::CurrentPrefix()) {
    const std::string Error = plat::PrefixError();
    std::fprintf(stderr, "setup: %s\n", Error.c_str());
    setup::ShowException(Error);
    plat::SetDesktop(nullptr);
    install::LogResult(1, "no prefix");
    return 1;
  }
  // The program's own folder must have a Windows name: the wizard records it
  // and the payload is read from it.
  if (const std::string Problem = plat::ProgramPathProblem(); !Problem.empty()) {
    std::fprintf(stderr, "setup: %s\n", Problem.c_str());
    setup::ShowException(plat::Utf8ToAnsi(Problem));
    plat::SetDesktop(nullptr);
    install::LogResult(1, "the program's folder has no Windows name");
    return 1;
  }

  // A run that was interrupted is taken back before the first page. When
  // another run holds the prefix, Finish says so.
  try {
    const install::TRunLock Lock;
    if (const auto Recovered = install::RecoverInterruptedRun()) {
      install::LogLine(plat::AnsiToUtf8(install::RecoveryText(*Recovered)));
      install::LogReport(*Recovered);
      Desktop.MessageBox(install::RecoveryText(*Recovered), "Quillet Setup", plat::mbOK | plat::mbIconInformation);
    }
  } catch (const install::ERunRefused&) {
  } catch (const std::exception& Failure) {
    setup::ShowException(Failure.what());
  }

  // 2. The background window, shown and painted at once.
  setup::TForm1 Background;
  Background.ShowMaximised();
  Background.repaint();

  // 3. The application title.
  setup::SetApplicationTitle("Quillet Setup");
  Application.setApplicationName("Quillet Setup");

  // 4. The wizard, the main window; it stays in front of the background.
  setup::TSystemWizardServices Services;
  setup::TMainForm Wizard(Services, &Background);
  setup::TWindowsInstallView View(&Wizard, &Background);
  install::SetInstallView(&View);
  Wizard.show();

  // 5. The message loop.
  const int Code = Application.exec();
  install::SetInstallView(nullptr);
  plat::SetDesktop(nullptr);
  install::LogResult(Code, WizardResult(Code, Services.Installed()));
  return Code;
}

#else

int main(int argc, char** argv) {
  IgnoreSignalsThatEndRuns();
  if (!OpenedLog(argc, argv)) return 2;
  if (PrintedVersion(argc, argv)) return 0;
  if (install::WantsUnattended(argc, argv)) return install::RunUnattended(argc, argv);
  std::fprintf(stderr, "setup: built without windows; use --unattended (see --help)\n");
  return 2;
}

#endif
