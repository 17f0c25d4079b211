// The program block of setup: the unattended entry first (it needs no
// display), then the windows in their start-up order.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <string>
#include <vector>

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

#include "install/exit_status.h"
#include "install/install_view.h"
#include "install/repair.h"
#include "install/run_lock.h"
#include "install/uninstall_command.h"
#include "install/uninstall.h"
#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "setup/backgrnd.h"
#include "setup/display.h"
#include "setup/install_view_qt.h"
#include "setup/main_form.h"
#include "setup/qt_desktop.h"
#include "setup/qt_support.h"
#include "setup/repair_window.h"
#include "setup/system_services.h"
#include "setup/uninstall_window.h"
#include "setup/wizard_arguments.h"

namespace {

// An error before the wizard's pages: on standard error, and in a message
// box too when the application object exists (which logs it).
int RefusedBeforeTheWizard(const std::string& Text, int Status, bool InABox = false) {
  std::fprintf(stderr, "setup: %s\n", Text.c_str());
  if (InABox)
    setup::ShowException(plat::Utf8ToAnsi(Text));
  else
    install::LogLine("error: " + Text);
  install::LogResult(Status, install::ExitStatusMeaning(Status));
  return Status;
}

bool HasArgument(int argc, char** argv, const char* Name) {
  for (int I = 1; I < argc; ++I)
    if (std::strcmp(argv[I], Name) == 0) return true;
  return false;
}

// An uninstall on a display (started from Wine's list of programs, which has
// no console to show): its wait and its result in windows, its lines on the
// console as well. A repair on a display likewise, which asks before it
// begins and shows its progress.
bool WantsUninstallWindows(int argc, char** argv) {
  return (install::WantsUninstall(argc, argv) || install::WantsRepair(argc, argv)) && setup::HaveDisplay(setup::CurrentDisplayEnvironment(argc, argv)) &&
         !HasArgument(argc, argv, "--unattended") && !HasArgument(argc, argv, "--help") &&
         !HasArgument(argc, argv, "-h");
}

int UninstallWithWindows(int argc, char** argv) {
  setup::TApplication Application(argc, argv);
  setup::TQtDesktop Desktop;
  plat::SetDesktop(&Desktop);
  setup::SetApplicationTitle("Quillet Setup");
  setup::TRepairWindow Window;
  install::SetUninstallView(&Window);
  install::SetRepairView(&Window);
  const int Code = install::RunUnattended(argc, argv);
  install::SetRepairView(nullptr);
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
  // The wizard takes the toolkit's options alone; anything else is refused
  // before a window opens.
  const std::vector<std::string> Arguments(argv + 1, argv + argc);
  if (const std::string Problem = setup::WizardArgumentProblem(Arguments); !Problem.empty())
    return RefusedBeforeTheWizard(Problem + "; see setup --help", install::kExitUsage);
  if (!setup::HaveDisplay(setup::CurrentDisplayEnvironment(argc, argv)))
    return RefusedBeforeTheWizard(
        "no display to show the windows on (neither DISPLAY nor WAYLAND_DISPLAY is set, or Qt's platform is one "
        "that shows nothing).\nRun it on a desktop, or install without windows: setup --unattended (see setup "
        "--help).",
        install::kExitUsage);

  // 1. The application object.
  setup::TApplication Application(argc, argv);
  setup::TQtDesktop Desktop;
  plat::SetDesktop(&Desktop);

  if (!plat::CurrentPrefix()) {
    const int Status = RefusedBeforeTheWizard(plat::PrefixError(), install::kExitUsage, true);
    plat::SetDesktop(nullptr);
    return Status;
  }
  // The program's own folder must have a Windows name: the wizard records it
  // and the payload is read from it.
  if (const std::string Problem = plat::ProgramPathProblem(); !Problem.empty()) {
    const int Status = RefusedBeforeTheWizard(Problem, install::kExitUsage, true);
    plat::SetDesktop(nullptr);
    return Status;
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

  // 5. The message loop. The exit status says what the last run did.
  const int Code = Application.exec();
  install::SetInstallView(nullptr);
  plat::SetDesktop(nullptr);
  const int Status = Code == install::kExitFoldersNotCreated ? Code : Services.ExitStatus();
  install::LogResult(Status, install::ExitStatusMeaning(Status));
  return Status;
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
