#pragma once
// The headless entry of setup: runs the installation on settings given on the
// command line ("setup --unattended [--dir=PATH] [--components=LIST]").

#include <string>

namespace install {

// True when the arguments ask for the unattended run or for --help.
bool WantsUnattended(int argc, char** argv);
// Runs it (or prints the help); prints progress to standard output and errors
// to standard error. Returns the process exit code: 0 on success, 1 when the
// run failed, 2 for bad arguments or a missing prefix (3 when the folder tree
// could not be made, through the headless view's end of the program).
int RunUnattended(int argc, char** argv);

}  // namespace install
