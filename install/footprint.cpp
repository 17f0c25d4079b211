/*
 * Holds the installation's footprint as constant tables and hands them out as read-only spans:
 * registry rows, the places written on disk, the prefix's own setup files, and the exit statuses.
 * FootprintRowOf maps a recorded key or value change to the registry row it belongs to. It
 * compares the root and the key path without regard to case, then applies the row's naming rule.
 * ExitStatusHelp builds the --help listing from the status table. A few small helpers build the
 * folder and file paths that the steps and the uninstall share.
 */
#include "install/footprint.h"

#include <span>
#include <string>

#include "install/uninstall_record.h"
#include "platform/codepage.h"

namespace install {

namespace {

using plat::RootKey;
// One constant serves every row because Bits32 is the only view, so Matches never needs to compare
// views.
constexpr TRegistryView kView = TRegistryView::Bits32;

// clang-format off
constexpr TFootprintRow kRegistry[] = {
    // Root                  View   Key                                   Rule                            Name                                 Owner                  Step
    {RootKey::LocalMachine, kView, kMakerKey,                            TNameRule::Key,                 "",                                  TOwner::Shared,        "RecordDatabasePath"},
    {RootKey::LocalMachine, kView, kMakerCommonKey,                      TNameRule::Key,                 "",                                  TOwner::Shared,        "RecordDatabasePath"},
    {RootKey::LocalMachine, kView, kMakerCommonKey,                      TNameRule::Fixed,               kDatabasesValue,                     TOwner::Shared,        "RecordDatabasePath"},
    {RootKey::LocalMachine, kView, kWindowsHelpKey,                      TNameRule::Fixed,               kHelpFileName,                       TOwner::Shared,        "IntegrateHelp"},
    {RootKey::LocalMachine, kView, kWindowsHelpKey,                      TNameRule::Fixed,               kHelpContentsName,                   TOwner::Shared,        "IntegrateHelp"},
    {RootKey::LocalMachine, kView, kUninstallListKey,                    TNameRule::Key,                 "",                                  TOwner::Shared,        "WriteUninstallEntry"},
    {RootKey::LocalMachine, kView, kUninstallEntryKey,                   TNameRule::Key,                 "",                                  TOwner::Shared,        "WriteUninstallEntry"},
    {RootKey::LocalMachine, kView, kUninstallEntryKey,                   TNameRule::Fixed,               "DisplayName",                       TOwner::Shared,        "WriteUninstallEntry"},
    {RootKey::LocalMachine, kView, kUninstallEntryKey,                   TNameRule::Fixed,               "DisplayVersion",                    TOwner::Shared,        "WriteUninstallEntry"},
    {RootKey::LocalMachine, kView, kUninstallEntryKey,                   TNameRule::Fixed,               "Publisher",                         TOwner::Shared,        "WriteUninstallEntry"},
    {RootKey::LocalMachine, kView, kUninstallEntryKey,                   TNameRule::Fixed,               "InstallLocation",                   TOwner::Shared,        "WriteUninstallEntry"},
    {RootKey::LocalMachine, kView, kUninstallEntryKey,                   TNameRule::Fixed,               "EstimatedSize",                     TOwner::Shared,        "WriteUninstallEntry"},
    {RootKey::LocalMachine, kView, kUninstallEntryKey,                   TNameRule::Fixed,               "NoModify",                          TOwner::Shared,        "WriteUninstallEntry"},
    {RootKey::LocalMachine, kView, kUninstallEntryKey,                   TNameRule::Fixed,               "NoRepair",                          TOwner::Shared,        "WriteUninstallEntry"},
    {RootKey::LocalMachine, kView, kUninstallEntryKey,                   TNameRule::Fixed,               "UninstallString",                   TOwner::Shared,        "WriteUninstallEntry"},
    {RootKey::CurrentUser,  kView, kDelphi3Footprint.KnownPackagesKey,   TNameRule::Key,                 "",                                  TOwner::Shared,        "RegisterPackages"},
    {RootKey::CurrentUser,  kView, kDelphi3Footprint.KnownPackagesKey,   TNameRule::PackageDescription,  "",                                  TOwner::Shared,        "RegisterPackages"},
    {RootKey::CurrentUser,  kView, kDelphi3Footprint.LibraryKey,         TNameRule::Key,                 "",                                  TOwner::Shared,        "RegisterPackages"},
    {RootKey::CurrentUser,  kView, kDelphi3Footprint.LibraryKey,         TNameRule::Fixed,               kDelphi3Footprint.SearchPathValue,   TOwner::Installation,  "RegisterPackages"},
    {RootKey::CurrentUser,  kView, kDelphi3Footprint.PaletteKey,         TNameRule::Key,                 "",                                  TOwner::Shared,        "RegisterPalette"},
    {RootKey::CurrentUser,  kView, kDelphi3Footprint.PaletteKey,         TNameRule::Fixed,               kPalettePage,                        TOwner::Shared,        "RegisterPalette"},
    {RootKey::CurrentUser,  kView, kDelphi4Footprint.KnownPackagesKey,   TNameRule::Key,                 "",                                  TOwner::Shared,        "RegisterPackages"},
    {RootKey::CurrentUser,  kView, kDelphi4Footprint.KnownPackagesKey,   TNameRule::PackageDescription,  "",                                  TOwner::Shared,        "RegisterPackages"},
    {RootKey::CurrentUser,  kView, kDelphi4Footprint.LibraryKey,         TNameRule::Key,                 "",                                  TOwner::Shared,        "RegisterPackages"},
    {RootKey::CurrentUser,  kView, kDelphi4Footprint.LibraryKey,         TNameRule::Fixed,               kDelphi4Footprint.SearchPathValue,   TOwner::Installation,  "RegisterPackages"},
    {RootKey::CurrentUser,  kView, kDelphi4Footprint.PaletteKey,         TNameRule::Key,                 "",                                  TOwner::Shared,        "RegisterPalette"},
    {RootKey::CurrentUser,  kView, kDelphi4Footprint.PaletteKey,         TNameRule::Fixed,               kPalettePage,                        TOwner::Shared,        "RegisterPalette"},
};

// The What and Step texts are descriptive strings for readers of the table. A Step that several
// functions share lists them separated by commas.
constexpr TFootprintFile kFiles[] = {
    {TFootprintPlace::Destination,    "the payload's folders and files, the record Uninstall.txt, the uninstaller copy, the folder of kept copies", "ExtractPayload, CommitRecord, CopyUninstaller"},
    {TFootprintPlace::SystemFolder,   "the runtime packages, directly in the system folder",                                                      "ExtractPayload"},
    {TFootprintPlace::MakerFolder,    "the makers' folders (Kelverin, Common)",                                                                     "CreateFolders"},
    {TFootprintPlace::DatabaseFolder, "the shared database tables",                                                                                 "ExtractPayload"},
    {TFootprintPlace::HelpContents,   "\":Link QUILLETB.HLP\" and \":Include QUILLETB.CNT\" before the last line of Delphi3.Cnt and Delphi4.Cnt",    "AddHelpContents"},
};

// The names come from the header's constants, two of which are the platform's own file names, so
// this table and the writers cannot disagree.
constexpr TPrefixFile kPrefixFiles[] = {
    {kLockFileName, "held by the run that changes the prefix; one run at a time"},
    {kJournalFileName, "the write-ahead journal of a run, taken back by the next run when it was interrupted"},
    {kHiveCopyName, "the copy of a hive kept while that hive is written in place, put back after a kill"},
};

// Each status from 0 to 7 appears once. UninstallMeaning is empty where --uninstall means the same
// as an installation. A multi-line Help continues with five spaces, which lines each following
// line up after the "  N  " that ExitStatusHelp puts before the first.
constexpr TExitStatusRow kStatuses[] = {
    {0, "done", "everything taken back",
     "done (the wizard: it installed)"},
    {1, "the installation failed and was taken back", "something was kept or could not be taken back",
     "the installation failed and was taken back; of --uninstall: something\n"
     "     was kept or could not be taken back (it stays in the record)"},
    {2, "bad arguments, or no prefix", "",
     "bad arguments, or no prefix"},
    {3, "the destination folders could not be created", "",
     "the destination folders could not be created"},
    {4, "refused with nothing changed", "",
     "refused with nothing changed: a check failed, another run holds the\n"
     "     prefix, its wineserver runs"},
    {5, "the installation failed and something could not be taken back", "",
     "the installation failed and something could not be taken back (named)"},
    {6, "the wizard was closed with nothing installed", "",
     "the wizard was closed with nothing installed"},
    {7, "the check found problems", "",
     "of --verify: problems were found (0: the installation is intact; 4:\n"
     "     refused, another run holds the prefix, a journal waits to be taken\n"
     "     back, or the record is missing or refused as the uninstall refuses it);\n"
     "     of --repair: problems are left that it could not put back (0: put\n"
     "     back, or nothing to put back; 4: refused with nothing changed, the\n"
     "     payload of another build among the reasons; 1 and 5 as an installation's)"},
};
// clang-format on

bool HoldsDescription(const TValueState& State) {
  // Matches only a value that is present, whose data reads as UTF-8 text, and whose text equals
  // the description exactly. An absent value or data that is not text never counts.
  std::string Text;
  return State.Present && State.Utf8Text(Text) && Text == kPackageDescription;
}

// No row has the same key and the same kind of match as another, so a change matches at most one
// row and table order never decides between two.
bool Matches(const TFootprintRow& Row, const TChange& Change) {
  if (Change.Root != Row.Root || plat::AnsiUpper(Change.Path) != plat::AnsiUpper(Row.Key)) return false;
  switch (Row.Rule) {
    // A Key row claims only the creation of its key, never a value written in it.
    case TNameRule::Key: return Change.Kind == TChangeKind::KeyCreated;
    case TNameRule::Fixed:
      // Value names compare without regard to case, as the registry treats them.
      return Change.Kind != TChangeKind::KeyCreated && plat::AnsiUpper(Change.ValueName) == plat::AnsiUpper(Row.Name);
    case TNameRule::PackageDescription:
      // Previous is checked as well, so removing an old package entry whose data was the
      // description matches too. For example, removing "C:\Old\D3\qub102d3.dpl" with that
      // description in Previous matches the Known Packages row.
      return Change.Kind != TChangeKind::KeyCreated &&
             (HoldsDescription(Change.Written) || HoldsDescription(Change.Previous));
  }
  // Reached only for a Rule value outside the enumerators.
  return false;
}

}  // namespace

// The arrays are static constexpr, so the spans stay valid for the whole program.
std::span<const TFootprintRow> FootprintRegistry() { return kRegistry; }
std::span<const TFootprintFile> FootprintFiles() { return kFiles; }
std::span<const TPrefixFile> PrefixFiles() { return kPrefixFiles; }
std::span<const TExitStatusRow> ExitStatuses() { return kStatuses; }

// File, folder and help-line changes return nullptr at once, without scanning the table.
const TFootprintRow* FootprintRowOf(const TChange& Change) {
  if (Change.Kind != TChangeKind::KeyCreated && Change.Kind != TChangeKind::ValueSet &&
      Change.Kind != TChangeKind::ValueRemoved)
    return nullptr;
  for (const TFootprintRow& Row : kRegistry)
    if (Matches(Row, Change)) return &Row;
  return nullptr;
}

std::string ExitStatusHelp() {
  std::string Text = "Exit status (of the wizard: what its last run did):\n";
  // A row with empty Help is left out. For example, status 2 gives "  2  bad arguments, or no
  // prefix" followed by a newline.
  for (const TExitStatusRow& Row : kStatuses)
    if (*Row.Help) Text += "  " + std::to_string(Row.Status) + "  " + Row.Help + "\n";
  return Text;
}

std::string MakerFolder(const std::string& ProgramFilesDir) { return ProgramFilesDir + "\\Kelverin"; }

// The file part begins with a backslash, so IdeRoot must have no trailing one. A root of "C:\IDE"
// gives "C:\IDE\Help\Delphi3.Cnt".
std::string HelpContentsFile(const TIdeFootprint& Ide, const std::string& IdeRoot) {
  return IdeRoot + Ide.HelpContentsFile;
}

std::string BackupFolderOf(const std::string& DestDir) { return DestDir + "\\" + kBackupFolderName; }

// Attempt 1 gives the bare name, and attempt n gives the name plus ".n". For example, "a.dll" at
// attempt 3 becomes Folder + "\a.dll.3". The caller raises Attempt until it reaches a free name.
std::string BackupCandidate(const std::string& Folder, const std::string& FileName, int Attempt) {
  return Folder + "\\" + FileName + (Attempt == 1 ? "" : "." + std::to_string(Attempt));
}

}  // namespace install
