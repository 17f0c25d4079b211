#pragma once
// The uninstall entry of setup: "setup --uninstall [--dir=WINDOWS_PATH]".
#include <string>

namespace install {

struct TUninstallReport;

// True when the arguments ask for the uninstall.
bool WantsUninstall(int argc, char** argv);
// Runs it on the destination folder given (default "C:\Quillet"), printing
// what was taken back and what was kept; Usage is printed for --help and after
// a bad argument. An interrupted run is taken back first; when the folder then
// has no uninstall record, that was all there was to do. Returns the exit
// code: 0 everything taken back, 1 something kept or failed, 2 bad arguments
// or no prefix, 4 refused with nothing changed.
int RunUninstallCommand(int argc, char** argv, const char* Usage);

// Writes each line of a report to the run log: "take back done: TEXT".
void LogReport(const TUninstallReport& Report);

}  // namespace install
