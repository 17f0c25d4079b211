#pragma once
// The run log asked for with "--log FILE": a host file that the installation,
// the uninstall and the wizard append to, one time-stamped line per event
// ("YYYY-MM-DD HH:MM:SS text"), so that a support request can carry what a run
// did. A log that cannot be opened or written costs a warning on standard
// error and never the run.
#include <string>

namespace install {

// Takes "--log FILE" or "--log=FILE" out of the arguments (argv stays
// terminated by its null). Path is empty when the option is not given;
// false with the reason in Error when it lacks its file or is given twice.
bool TakeLogOption(int& argc, char** argv, std::string& Path, std::string& Error);

// Opens the log at HostPath for appending (one log at a time: an open one is
// closed first), without waiting for anything: a FIFO without a reader is not
// opened. Warns on standard error when it cannot be opened, and refuses, with
// a warning, a log whose real path lies in PrefixFolder (the host folder of
// the Wine prefix the run changes, through links too) or that has other hard
// links.
void OpenRunLog(const std::string& HostPath, const std::string& PrefixFolder = "");
void CloseRunLog();

// Appends one line of UTF-8 text with the local time in front; nothing
// happens without a log. A line that cannot be written at once (a pipe or
// FIFO whose reader is behind) is left out, with one warning on standard
// error for the whole run; a write that fails otherwise warns, and the log is
// closed.
void LogLine(const std::string& Text);
// Text with Detail (which check an error names, for support) after it in
// brackets; Text alone when Detail is empty.
std::string WithDetail(const std::string& Text, const std::string& Detail);
// The run's result: "result: exit status N (Meaning)". Answers ExitCode, so
// that a run ends with `return LogResult(...)`.
int LogResult(int ExitCode, const std::string& Meaning);

}  // namespace install
