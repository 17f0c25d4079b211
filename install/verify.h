#pragma once
// The check of an installation: "setup --verify [--dir=WINDOWS_PATH]".
// It reads what the uninstall record says the installation wrote and compares
// it with the prefix as it is now, changing nothing. The repair puts back
// what the same check finds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "install/uninstall_record.h"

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

// What the check found of one file, value, help contents line or the entry.
enum class TCheckedThing { File, Value, HelpLine, Entry };
struct TFinding {
  TCheckedThing Thing = TCheckedThing::File;
  bool Fine = true;
  std::string Text;  // the line's text, naming the thing (ANSI)
  // What the installation wrote last: the file's write, the value's, a help
  // line's change holding that line alone at its place, the entry's values.
  std::vector<TChange> Written;
  bool Missing = false;  // absent, rather than changed
  bool MadeNew = false;  // a file no file was there before the installation's first write of
  std::vector<std::string> ElementsMissing;  // a search path present without these elements of ours
};

struct TCheckedPart {
  const char* Heading;
  std::vector<TFinding> Findings;
};

struct TVerification {
  std::string DestDir;  // the installation checked
  std::string Newest;   // the newest installation; empty when the list of programs names none
  bool IsNewest = true;
  // Files, registry values, help contents lines, the Add/Remove entry.
  std::vector<TCheckedPart> Parts;
  std::size_t Problems() const;
};

// The installation a check or repair without --dir is about: DestDir when
// given, else the newest the list of programs names, else C:\Quillet.
std::string InstallationToCheck(const std::string& DestDir);

// Checks the installation in DestDir (empty: the newest, else C:\Quillet),
// reading its record as the uninstall reads it. With the newest, the shared
// things the older installations wrote are checked too; with an older one,
// only its own folder and search-path element. Changes nothing; raises
// ERunRefused as the uninstall refuses the record.
TVerification CheckInstallation(const std::string& DestDir);

// "size N, CRC-32 xxxxxxxx": how a file's recorded or found bytes are named.
std::string SizeAndCrc(std::uint64_t Size, std::uint32_t Crc);

}  // namespace install
