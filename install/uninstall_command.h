#pragma once
// The uninstall entry of setup: "setup --uninstall [--dir=WINDOWS_PATH]
// [--prefix=PATH] [--wait=SECONDS]".
#include <optional>
#include <string>

namespace install {

struct TUninstallReport;

// True when the arguments ask for the uninstall.
bool WantsUninstall(int argc, char** argv);
// The host folder of the Wine prefix a run with these arguments works on,
// known before it starts: what --prefix=PATH names for an uninstall, else the
// prefix WINEPREFIX or $HOME/.wine names; empty when there is none.
std::string PrefixFolderOfRun(int argc, char** argv);
// Runs it on the destination folder given (default "C:\Quillet"), printing
// what was taken back and what was kept; Usage is printed for --help and after
// a bad argument. The prefix is the one --prefix names, else the one the
// environment names (WINEPREFIX, else ~/.wine: what Wine passes to the
// programs it starts), else, when that is no prefix, the one the program
// itself lies in (the uninstaller copy in a destination on drive C).
// While the prefix's wineserver runs (an uninstall started from Wine's list
// of programs), it waits for it to end: up to --wait seconds when given;
// without it, as long as the view waits (until the user cancels, with the
// window) or kDefaultServerWait seconds on the console. It refuses after that. An interrupted run is taken
// back first; when the folder then has no uninstall record, that was all there
// was to do. Returns the exit code: 0 everything taken back, 1 something kept
// or failed, 2 bad arguments or no prefix, 4 refused with nothing changed.
int RunUninstallCommand(int argc, char** argv, const char* Usage);

inline constexpr int kDefaultServerWait = 120;
// Wine's own window of installed programs is one of the programs waited for,
// so the wait names it.
inline constexpr const char* kServerWaitText =
    "Waiting for the programs of this Wine prefix to close: close Add/Remove Programs and every other program of "
    "this Wine prefix; the removal continues by itself.";

// What the uninstall shows besides its console lines: the wait for the
// prefix's programs, and the result. The default shows nothing more (the
// console has it all) and sleeps through the pauses.
class TUninstallView {
 public:
  virtual ~TUninstallView() = default;
  // The wait begins; Text says what it waits for (UTF-8).
  virtual void BeginWaiting(const std::string& Text) = 0;
  // Lets Milliseconds pass; false when the user gave up waiting.
  virtual bool Pause(int Milliseconds) = 0;
  // Whether a wait without --wait goes on until the user gives up (a window
  // with a Cancel button) rather than for kDefaultServerWait seconds.
  virtual bool WaitsUntilCancelled() const { return false; }
  virtual void EndWaiting() = 0;
  // The uninstall ended with this exit code; Text says how (UTF-8).
  virtual void ShowResult(int ExitCode, const std::string& Text) = 0;
};
// Waits, through the view, for the prefix's wineserver to end (it ends a few
// seconds after the last program of the prefix): up to Seconds, or until the
// user gives up when Seconds is empty. True when it is not running; false,
// with the refusal in Refusal, when it still runs after that.
bool WaitedForServer(std::optional<int> Seconds, std::string& Refusal);

// Installs the view (not owned); nullptr restores the default.
void SetUninstallView(TUninstallView* View);

// Writes each line of a report to the run log: "take back done: TEXT".
void LogReport(const TUninstallReport& Report);

}  // namespace install
