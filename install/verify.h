#pragma once
// The check of an installation: "setup --verify [--dir=WINDOWS_PATH]".
// It reads what the uninstall record says the installation wrote and compares
// it with the prefix as it is now, changing nothing.

namespace install {

// True when the arguments ask for the check.
bool WantsVerify(int argc, char** argv);

// Checks the installation named by --dir, else the newest one the list of
// installed programs names, else the one in C:\Quillet. Prints one line per
// file, value, help contents line and the Add/Remove entry, grouped by part,
// then a summary. Takes no lock and recovers nothing: another run holding the
// prefix, or the journal of an interrupted run, ends it at once. Returns the
// exit code: 0 intact, 7 problems found, 2 bad arguments or no prefix, 4
// refused (the prefix is busy, a journal waits, the record is missing or is
// not one the uninstall would take back), 1 the prefix could not be read.
int RunVerifyCommand(int argc, char** argv, const char* Usage);

}  // namespace install
