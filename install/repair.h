#pragma once
// The repair of an installation: "setup --repair [--dir=WINDOWS_PATH]
// [--unattended]". It puts back, from this setup's own payload, what the
// check of --verify finds missing or changed, as a run of its own: under the
// prefix's lock, after the interrupted run is taken back, journaled change by
// change, taken back when it fails. Its changes join the uninstall record so
// that the uninstall still leaves the prefix as it was before the first
// installation.
#include <string>
#include <vector>

namespace install {

// True when the arguments ask for the repair.
bool WantsRepair(int argc, char** argv);

// Runs it; Usage is printed for --help and after a bad argument. While the
// prefix's wineserver runs it waits for it as the uninstall does. Returns the
// exit code: 0 put back, or nothing to put back; 1 it failed and was taken
// back; 2 bad arguments or no prefix; 4 refused with nothing changed (the
// record refused, the payload of another build, a check failed, the user
// declined); 5 it failed and something could not be taken back; 7 problems
// are left that it cannot put back.
int RunRepairCommand(int argc, char** argv, const char* Usage);

// What a repair shows besides its console lines; the wait for the prefix's
// programs goes through the uninstall's view. The default asks nothing and
// shows nothing more.
class TRepairView {
 public:
  virtual ~TRepairView() = default;
  // Whether to go on and put back what Lines name (UTF-8, one thing each,
  // the files the installation made that were changed since first).
  virtual bool Confirm(const std::vector<std::string>& Lines) = 0;
  // The Done'th of Count things is being put back; Text names it (UTF-8).
  virtual void Progress(int Done, int Count, const std::string& Text) = 0;
  // The repair ended with this exit code; Text says how (UTF-8).
  virtual void ShowResult(int ExitCode, const std::string& Text) = 0;
};
// Installs the view (not owned); nullptr restores the default. With
// --unattended the view is not asked.
void SetRepairView(TRepairView* View);

}  // namespace install
