#pragma once
// The headless entry of setup: runs the installation on settings given on the
// command line ("setup --unattended [--dir=PATH] [--components=LIST]").

#include <string>

namespace plat {
class TCommandLine;
}

namespace install {

// True when the arguments ask for the unattended run or for --help.
bool WantsUnattended(int argc, char** argv);
// Runs it (or prints the help); prints progress to standard output and errors
// to standard error. Returns the process exit code: 0 on success, 1 when the
// run failed and was taken back, 2 for bad arguments or a missing prefix, 3
// when the folder tree could not be made (through the headless view's end of
// the program), 4 when the run was refused with nothing changed, 5 when it
// failed and something could not be taken back. After a completed run the
// last lines say where the files are on the host and how to uninstall them.
int RunUnattended(int argc, char** argv);

struct TUninstallReport;
// Says a line of the run (UTF-8 text) on standard output as
// "Quillet Setup: TEXT" and writes it to the run log.
void SayLine(const std::string& Text);
// Says on standard output that an interrupted run was found and what became
// of it, and writes it to the run log with the lines of its report.
void SayRecovered(const TUninstallReport& Report);
// Says an error (UTF-8 text) on standard error as "setup: TEXT" and writes it
// to the run log.
void SayError(const std::string& Text);

// Reads the arguments of a mode of setup (argv[1] on) with the options of
// Line; any other argument is refused as not going with Mode ("--uninstall").
// Empty text when they are fine, else what is wrong.
std::string ModeArgumentProblem(plat::TCommandLine& Line, const char* Mode, int argc, char** argv);
// Says a wrong command line (UTF-8 text) as SayError does, in the one style
// of the programs: "setup: PROBLEM; see setup --help".
void SayUsageError(const std::string& Problem);
// DirOptionProblem's answer as a wrong command line (plat::EUsage).
void TakeDirOption(const std::string& Folder, const char* Needs, std::string& DestDir);

// The folder of a --dir=FOLDER option, given in UTF-8 as arguments come, into
// DestDir in the system's ANSI code page. Empty text when it is fine, else
// what is wrong; Needs ends "--dir needs ..." for an empty folder.
std::string DirOptionProblem(const std::string& Folder, const char* Needs, std::string& DestDir);

// The shell command that takes an installation in DestDir back, ready to be
// pasted: "WINEPREFIX=PREFIX PROGRAM --uninstall --dir='DESTDIR'", each part
// quoted for the shell where it needs it.
std::string UninstallCommandLine(const std::string& PrefixRoot, const std::string& Program,
                                 const std::string& DestDir);

}  // namespace install
