#pragma once
// The headless entry of setup: runs the installation on settings given on the
// command line ("setup --unattended [--dir=PATH] [--components=LIST]").

namespace install {

// True when the arguments ask for the unattended run or for --help.
bool WantsUnattended(int argc, char** argv);
// Runs it; prints progress to standard output and errors to standard error.
// Returns the process exit code (0 on success).
int RunUnattended(int argc, char** argv);

}  // namespace install
