#pragma once
// The installation's footprint: every key and value a run writes, the files
// and folders it writes outside the destination, its folder of kept copies,
// the prefix's own files of setup, and the statuses setup ends with. The
// writing steps take their names from here; the scope check of records and
// journals, the uninstall's ownership rules, discovery, --help and the tests
// read the tables. A new value the installer writes is one row of
// kFootprintRegistry plus the step's call.
#include <span>
#include <string>

#include "platform/prefix_lock.h"
#include "platform/registry.h"
#include "platform/registry_hive_file.h"

namespace install {

struct TChange;

// ---- Keys and values -------------------------------------------------------

// The makers' key and its shared settings (local machine).
inline constexpr const char* kMakerKey = "Software\\Kelverin";
inline constexpr const char* kMakerCommonKey = "Software\\Kelverin\\Common";
inline constexpr const char* kDatabasesValue = "Databases";

// The help files Windows' help finds by name (local machine).
inline constexpr const char* kWindowsHelpKey = "Software\\Microsoft\\Windows\\Help";
inline constexpr const char* kHelpFileName = "QUILLETB.HLP";
inline constexpr const char* kHelpContentsName = "QUILLETB.CNT";

// The product's entry in the prefix's list of programs (local machine).
inline constexpr const char* kUninstallListKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
inline constexpr const char* kUninstallEntryKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Quillet";

// The description data of the product's package value in Known Packages.
inline constexpr const char* kPackageDescription = "Quilmark Edit for the BDE";
// The product's page on the component palette, and its classes.
inline constexpr const char* kPalettePage = "Quillet BDE";

// What the run writes for one IDE (current user), and where discovery finds it
// (local machine, the IDE's key with its "RootDir").
struct TIdeFootprint {
  const char* IdeKey;            // local machine: the IDE is installed when it holds RootDir
  const char* KnownPackagesKey;  // current user, as the rest
  const char* PackageFolder;     // below the destination
  const char* PackageFile;
  const char* LibraryKey;
  const char* SearchPathValue;
  const char* PaletteKey;
  const char* HelpContentsFile;  // below the IDE's folder
};
inline constexpr TIdeFootprint kDelphi3Footprint{"Software\\Borland\\Delphi\\3.0",
                                                 "Software\\Borland\\Delphi\\3.0\\Known Packages",
                                                 "\\D3",
                                                 "\\qub102d3.dpl",
                                                 "Software\\Borland\\Delphi\\3.0\\Library",
                                                 "SearchPath",
                                                 "Software\\Borland\\Delphi\\3.0\\Palette",
                                                 "\\Help\\Delphi3.Cnt"};
inline constexpr TIdeFootprint kDelphi4Footprint{"Software\\Borland\\Delphi\\4.0",
                                                 "Software\\Borland\\Delphi\\4.0\\Known Packages",
                                                 "\\D4",
                                                 "\\qub102d4.bpl",
                                                 "Software\\Borland\\Delphi\\4.0\\Library",
                                                 "Search Path",
                                                 "Software\\Borland\\Delphi\\4.0\\Palette",
                                                 "\\Help\\Delphi4.Cnt"};

// The registry view of every row: the 32-bit view of a win64 prefix (the
// whole registry of a win32 one), the one the platform's registry reads.
enum class TRegistryView { Bits32 };

// How a row names its values.
enum class TNameRule {
  Key,                 // the row is the key itself, created by the step
  Fixed,               // the value named Name
  PackageDescription,  // a value of any name (a package path) whose data, written or replaced, is kPackageDescription
};

// Whom a written value belongs to when installations follow each other: the
// installation itself (taken back with it), or all of them (handed over to the
// newest installation's record, taken back with the last one).
enum class TOwner { Installation, Shared };

struct TFootprintRow {
  plat::RootKey Root;
  TRegistryView View;
  const char* Key;
  TNameRule Rule;
  const char* Name;  // the value's name of a Fixed row, else empty
  TOwner Owner;
  const char* Step;  // the function that writes it
};

// Every key the run may create and every value it writes.
std::span<const TFootprintRow> FootprintRegistry();

// The row a recorded change of a key or value matches; nullptr when none does
// (and for changes of files and folders).
const TFootprintRow* FootprintRowOf(const TChange& Change);

// ---- Files and folders ------------------------------------------------------

// Where the run writes on disk, and what.
enum class TFootprintPlace {
  Destination,     // the chosen folder: the payload, the record, the uninstaller copy, the kept copies
  SystemFolder,    // files directly in the system folder (the runtime packages)
  MakerFolder,     // the makers' folder below the program-files folder, its whole tree
  DatabaseFolder,  // the shared database folder (program-files folder + "Databases" value), its whole tree
  HelpContents,    // two lines added to each chosen IDE's help contents file
};

struct TFootprintFile {
  TFootprintPlace Place;
  const char* What;
  const char* Step;
};
std::span<const TFootprintFile> FootprintFiles();

// The makers' folder below a program-files folder.
std::string MakerFolder(const std::string& ProgramFilesDir);
// An IDE's help contents file, below its folder.
std::string HelpContentsFile(const TIdeFootprint& Ide, const std::string& IdeRoot);

// The destination's folder of the copies kept of the files the run replaced,
// and a kept copy's name: the replaced file's name, then ".2", ".3", ... until
// the name is free.
inline constexpr const char* kBackupFolderName = "Uninstall-backups";
std::string BackupFolderOf(const std::string& DestDir);
std::string BackupCandidate(const std::string& Folder, const std::string& FileName, int Attempt);

// ---- The prefix's own files of setup -------------------------------------------

// Beside the hives, in the prefix's folder: the lock of the prefix held by a
// run, the write-ahead journal of a run, and the copy of a hive saved in place.
// The lock and the hive copy are the platform's, which writes them.
inline constexpr const char* kLockFileName = plat::kPrefixLockFileName;
inline constexpr const char* kJournalFileName = ".quillet-setup.journal";
inline constexpr const char* kHiveCopyName = plat::hive::kHiveCopyName;

struct TPrefixFile {
  const char* Name;
  const char* What;
};
std::span<const TPrefixFile> PrefixFiles();

// ---- Exit statuses ----------------------------------------------------------

struct TExitStatusRow {
  int Status;
  const char* Meaning;           // of an installation (the unattended run, the wizard)
  const char* UninstallMeaning;  // of --uninstall, where it differs; else empty
  const char* Help;              // the line(s) of --help after the number; empty: not listed there
};
std::span<const TExitStatusRow> ExitStatuses();

// The exit statuses as --help lists them, with their heading.
std::string ExitStatusHelp();

}  // namespace install
