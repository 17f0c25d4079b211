#pragma once
// The exit statuses of setup, for the unattended run and the wizard alike
// (--uninstall has its own meanings for 0 and 1, --verify for 0), and the status of a run
// that failed with an error.
#include <exception>

#include "install/install_view.h"

namespace install {

inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitFoldersNotCreated = kEndProgramExitCode;
inline constexpr int kExitRefused = 4;
inline constexpr int kExitNotTakenBack = 5;
// The wizard was closed, and it installed nothing (no run, or none completed).
inline constexpr int kExitNothingInstalled = 6;
// --verify found files, values, help lines or the entry missing or changed.
inline constexpr int kExitProblemsFound = 7;

// A run that raised Failure: refused with nothing changed (ERunRefused),
// failed with something not taken back (ERunNotTakenBack), or failed and
// taken back (anything else).
int FailedRunStatus(const std::exception& Failure);

// What an exit status of an installation means, for the log.
const char* ExitStatusMeaning(int Status);

}  // namespace install
