#pragma once
// The uninstall entry of setup: "setup --uninstall [--dir=WINDOWS_PATH]".

namespace install {

// True when the arguments ask for the uninstall.
bool WantsUninstall(int argc, char** argv);
// Runs it on the destination folder given (default "C:\Quillet"), printing
// what was taken back and what was kept; Usage is printed for --help and after
// a bad argument. Returns the exit code: 0 everything taken back, 1 something
// kept or failed, 2 bad arguments or no prefix, 4 refused with nothing changed.
int RunUninstallCommand(int argc, char** argv, const char* Usage);

}  // namespace install
