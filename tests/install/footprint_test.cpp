// The footprint table against a real installation: every part installed on
// the demo prefix, then every record line and every difference of the hives
// and of the files must match a row of the table and lie within the scope
// check. A write added to a step without its row fails here.
#include "install/footprint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "install/exit_status.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/installation_scope.h"
#include "install/uninstall_record.h"
#include "install_support.h"
#include "platform/codepage.h"
#include "platform/registry_hive.h"

namespace {

namespace fs = std::filesystem;
using namespace install;
using plat::RootKey;

// Destination of the full installation; PlaceOf counts any path within it as the Destination
// place, and the test's scope is computed from it.
const std::string kDest = "C:\\Quillet";

std::string Narrow(std::u16string_view Text) {
  std::string Out;
  for (const char16_t C : Text) Out += C < 0x80 ? static_cast<char>(C) : '?';
  return Out;
}

// One key or value of a hive, as the 32-bit view names it.
struct THiveItem {
  // Which hive the item came from: system.reg gives LocalMachine, user.reg gives CurrentUser.
  RootKey Root;
  std::string Key;
  // False for the entry of a key itself, whose Value then stays empty.
  bool IsValue;
  plat::RegValue Value;
  // Renders the item as the snapshot map's key: "HKLM\Software\X" for a key, with ' "Name"'
  // appended for a value.
  std::string Text() const {
    return std::string(Root == RootKey::LocalMachine ? "HKLM" : "HKCU") + "\\" + Key +
           (IsValue ? " \"" + Value.Name + "\"" : "");
  }
};

// Walks a parsed key depth-first, adding one entry for the key and one for each of its values. A
// value's map text also carries its type and raw data, so a value rewritten with other data shows
// up after installation as a new entry, not only a value that was added.
void Collect(const plat::hive::HiveKey& Key, RootKey Root, std::map<std::string, THiveItem>& Out) {
  std::string Path = Narrow(Key.Path());
  // The 32-bit view of a win64 prefix's machine hive.
  const std::string Redirected = "Software\\Wow6432Node\\";
  // Only the machine hive is renamed: "Software\Wow6432Node\Kelverin" becomes "Software\Kelverin",
  // which is the name the footprint table and the record use.
  if (Root == RootKey::LocalMachine && Path.rfind(Redirected, 0) == 0)
    Path = "Software\\" + Path.substr(Redirected.size());
  const THiveItem Item{Root, Path, false, {}};
  // emplace keeps the first item when a text repeats, so a later key that renames to the same text
  // does not overwrite it.
  Out.emplace(Item.Text(), Item);
  for (const plat::hive::HiveValue& Value : Key.Values) {
    plat::RegValue Reg;
    Reg.Name = Narrow(Value.Name);
    Reg.Type = Value.Type;
    Reg.Data = Value.Data;
    const THiveItem ValueItem{Root, Path, true, Reg};
    Out.emplace(
        ValueItem.Text() + " " + std::to_string(Value.Type) + " " + std::string(Value.Data.begin(), Value.Data.end()),
        ValueItem);
  }
  // Subkeys are collected after the key's own values, with the same root and renaming rule.
  for (const auto& Sub : Key.SubKeys) Collect(*Sub, Root, Out);
}

class FootprintTest : public itest::PrefixTest {
 protected:
  // Merges both hive files of the prefix into one map. A parse failure is only an expectation, so
  // Collect still runs on whatever Tree holds.
  std::map<std::string, THiveItem> Hives() const {
    std::map<std::string, THiveItem> Items;
    for (const auto& [Name, Root] :
         {std::pair{"system.reg", RootKey::LocalMachine}, {"user.reg", RootKey::CurrentUser}}) {
      plat::hive::Hive Tree;
      std::string Error;
      EXPECT_TRUE(plat::hive::ParseHive(testsupport::ReadHostFile(PrefixRoot() + "/" + Name), 0, Tree, Error))
          << Name << ": " << Error;
      Collect(Tree.Root, Root, Items);
    }
    return Items;
  }

  // Every folder and file of the prefix but the hives, with the file contents.
  std::map<std::string, std::string> Files() const {
    // The three .reg files are left out here because the hive snapshot compares them key by key,
    // not as whole bytes.
    std::map<std::string, std::string> Entries;
    for (auto It = fs::recursive_directory_iterator(PrefixRoot()); It != fs::recursive_directory_iterator(); ++It) {
      const std::string Rel = fs::relative(It->path(), PrefixRoot()).generic_string();
      if (Rel == "system.reg" || Rel == "user.reg" || Rel == "userdef.reg") continue;
      // A link is stored as the word "link" and is not descended into, so only its appearing or
      // vanishing counts, never changes in what it points at.
      if (It->is_symlink()) {
        It.disable_recursion_pending();
        Entries[Rel] = "link";
      } else {
        // A folder is stored as "folder", so it compares equal before and after. A file is stored
        // with its full contents, so any byte change counts as a change.
        Entries[Rel] = It->is_directory() ? "folder" : testsupport::ReadHostFile(It->path());
      }
    }
    return Entries;
  }

  // Reads the uninstall record from the destination. Lines that are not change lines, and the
  // destination lines, are skipped. A line that fails to parse is reported, but its Change is
  // still pushed.
  std::vector<TChange> RecordChanges() const {
    std::vector<TChange> Changes;
    const std::string Text = testsupport::ReadHostFile(PrefixRoot() + "/drive_c/Quillet/Uninstall.txt");
    for (const std::string_view View : plat::SplitLines(Text)) {
      const std::string Line(View);
      std::string Owner;
      if (!IsChangeLine(Line) || IsDestinationLine(Line, Owner)) continue;
      TChange Change;
      std::string Error;
      EXPECT_TRUE(ParseChange(Line, Change, Error)) << Line << ": " << Error;
      Changes.push_back(Change);
    }
    return Changes;
  }
};

// The place of the footprint a Windows path lies in, or none.
std::optional<TFootprintPlace> PlaceOf(const std::string& Path) {
  // The order matters. The destination comes first, then the maker folder, where the database
  // sub-path is its own place. Next comes a file lying directly in the system folder. Last come
  // the help contents files.
  if (WithinFolder(Path, kDest, true)) return TFootprintPlace::Destination;
  if (WithinFolder(Path, MakerFolder(st_ProgramFilesDir), true))
    return WithinFolder(Path, st_ProgramFilesDir + st_DatabaseSubPath, true) ? TFootprintPlace::DatabaseFolder
                                                                             : TFootprintPlace::MakerFolder;
  // The folder part is everything before the last backslash: "C:\Windows\System\x.dll" gives
  // "C:\Windows\System". A path with no backslash is kept whole.
  const std::string Folder = Path.substr(0, Path.find_last_of('\\'));
  if (SameFolder(Folder, GetSystemFolder())) return TFootprintPlace::SystemFolder;
  // Tries all four pairings of the two IDE footprints with the two Delphi roots.
  for (const auto* Ide : {&kDelphi3Footprint, &kDelphi4Footprint})
    for (const std::string& Root : {st_Delphi3Root, st_Delphi4Root})
      if (SameFolder(Path, HelpContentsFile(*Ide, Root))) return TFootprintPlace::HelpContents;
  return std::nullopt;
}

// True when at least one row of FootprintFiles has this place; a place no row names counts as
// unlisted.
bool PlaceListed(TFootprintPlace Place) {
  for (const TFootprintFile& Row : FootprintFiles())
    if (Row.Place == Place) return true;
  return false;
}

TEST_F(FootprintTest, EveryWriteOfAFullInstallationIsARowOfTheTableAndWithinScope) {
  // Both snapshots are taken before RunInstall, and the scope is taken only after the run and
  // ReadEnvironment.
  UseDemoPrefixAndPayload();
  const std::map<std::string, THiveItem> HivesBefore = Hives();
  const std::map<std::string, std::string> FilesBefore = Files();
  RunInstall(itest::Everything(kDest));
  ReadEnvironment();
  const TInstallationScope Scope = ScopeOf(kDest);

  // Every record line: a row when it is a key or value, and within the scope.
  const std::vector<TChange> Record = RecordChanges();
  // An empty record would let every check below pass without testing anything, so the test stops
  // here.
  ASSERT_FALSE(Record.empty());
  std::set<const TFootprintRow*> RowsSeen;
  for (const TChange& Change : Record) {
    const std::string Line = FormatChange(Change);
    // OutsideScope returns "" for a change inside the scope; any other text is printed together
    // with the formatted line.
    EXPECT_EQ(OutsideScope(Change, Scope), "") << Line;
    // The three registry kinds are matched against the table's rows; every other kind is checked
    // by the place its Path lies in.
    if (Change.Kind == TChangeKind::KeyCreated || Change.Kind == TChangeKind::ValueSet ||
        Change.Kind == TChangeKind::ValueRemoved) {
      const TFootprintRow* Row = FootprintRowOf(Change);
      EXPECT_NE(Row, nullptr) << "no row of the footprint for " << Line;
      RowsSeen.insert(Row);
    } else {
      const std::optional<TFootprintPlace> Place = PlaceOf(Change.Path);
      EXPECT_TRUE(Place && PlaceListed(*Place)) << "no place of the footprint for " << Line;
    }
  }

  // Every key and value that came or changed in the hives: a row, and its
  // recorded change within the scope.
  const std::map<std::string, THiveItem> HivesAfter = Hives();
  // Counts map entries that are new after the run. Because value entries embed their data, a value
  // rewritten with different data counts too, while one rewritten with the same bytes does not.
  int HiveChanges = 0;
  for (const auto& [Text, Item] : HivesAfter) {
    if (HivesBefore.count(Text)) continue;
    ++HiveChanges;
    TChange Change;
    Change.Root = Item.Root;
    Change.Path = Item.Key;
    if (Item.IsValue) {
      // The hive difference is rebuilt as the change the record would carry, with the written
      // state derived from the stored type and data.
      Change.Kind = TChangeKind::ValueSet;
      Change.ValueName = Item.Value.Name;
      Change.Written = TValueState::OfStored(Item.Value);
    } else {
      Change.Kind = TChangeKind::KeyCreated;
    }
    EXPECT_NE(FootprintRowOf(Change), nullptr) << "no row of the footprint for the hives' " << Text;
    EXPECT_EQ(OutsideScope(Change, Scope), "") << Text;
  }
  // Guards against the loop above checking nothing.
  EXPECT_GT(HiveChanges, 0);

  // Every file and folder that came or changed: a place of the footprint, or
  // one of the prefix's own files of setup.
  const std::map<std::string, std::string> FilesAfter = Files();
  for (const auto& [Rel, Content] : FilesAfter) {
    const auto Before = FilesBefore.find(Rel);
    // Files that are unchanged are skipped; new files and files whose contents differ go on to the
    // checks.
    if (Before != FilesBefore.end() && Before->second == Content) continue;
    // Outside drive_c, only names that PrefixFiles lists may appear, such as
    // ".quillet-setup.lock".
    if (Rel.rfind("drive_c/", 0) != 0) {
      const bool Own = std::any_of(PrefixFiles().begin(), PrefixFiles().end(),
                                   [&](const TPrefixFile& File) { return Rel == File.Name; });
      EXPECT_TRUE(Own) << "a file of the prefix's folder setup does not name: " << Rel;
      continue;
    }
    // The system folder of a win64 prefix's 32-bit view lies elsewhere on the host.
    const bool InSystemFolder =
        fs::path(PrefixRoot() + "/" + Rel).parent_path() == fs::path(itest::HostPath(GetSystemFolder()));
    // "drive_c/Quillet/Help/a.hlp" becomes "C:\Quillet\Help\a.hlp".
    std::string Windows = "C:\\" + Rel.substr(std::string("drive_c/").size());
    std::replace(Windows.begin(), Windows.end(), '/', '\\');
    // A file directly in the host's system folder is placed without PlaceOf, because its Windows
    // path would not reach that folder.
    const std::optional<TFootprintPlace> Place = InSystemFolder ? TFootprintPlace::SystemFolder : PlaceOf(Windows);
    EXPECT_TRUE(Place && PlaceListed(*Place)) << "no place of the footprint for " << Windows;
  }
  // Nothing the prefix had is gone.
  for (const auto& [Rel, Content] : FilesBefore) EXPECT_TRUE(FilesAfter.count(Rel)) << Rel;
}

// Each row needs one of the two roots, a non-empty key and step, and a name exactly when its rule
// is Fixed. No two rows may agree in root, key, rule and name.
TEST(FootprintTableTest, RowsNameTheirKeyTheirRuleAndTheirStep) {
  std::set<std::string> Seen;
  for (const TFootprintRow& Row : FootprintRegistry()) {
    EXPECT_TRUE(Row.Root == RootKey::LocalMachine || Row.Root == RootKey::CurrentUser) << Row.Key;
    EXPECT_NE(std::string(Row.Key), "");
    EXPECT_NE(std::string(Row.Step), "") << Row.Key;
    // Name is a C string: the rule is Fixed exactly when its first character is not the
    // terminator.
    EXPECT_EQ(Row.Rule == TNameRule::Fixed, *Row.Name != '\0') << Row.Key;
    // The id joins root, key, rule and name, so a second insert fails only for a row identical in
    // all four.
    const std::string Id = std::to_string(static_cast<int>(Row.Root)) + Row.Key + "|" +
                           std::to_string(static_cast<int>(Row.Rule)) + Row.Name;
    EXPECT_TRUE(Seen.insert(Id).second) << "twice: " << Id;
  }
  // Only the search-path elements belong to each installation.
  for (const TFootprintRow& Row : FootprintRegistry())
    EXPECT_EQ(Row.Owner == TOwner::Installation, Row.Name == std::string(kDelphi3Footprint.SearchPathValue) ||
                                                     Row.Name == std::string(kDelphi4Footprint.SearchPathValue))
        << Row.Key << " " << Row.Name;
}

// Statuses must run 0, 1, 2 and so on in table order with no gap, eight in all. ExitStatusMeaning
// must return each row's own meaning.
TEST(FootprintTableTest, ExitStatusesAreDefinedOnceWithTheirMeanings) {
  int Expected = 0;
  for (const TExitStatusRow& Row : ExitStatuses()) {
    EXPECT_EQ(Row.Status, Expected++);
    EXPECT_STREQ(ExitStatusMeaning(Row.Status), Row.Meaning);
  }
  EXPECT_EQ(Expected, 8);
  // Three meanings are pinned by their constants, so renumbering the table cannot silently change
  // them.
  EXPECT_STREQ(ExitStatusMeaning(kExitFoldersNotCreated), "the destination folders could not be created");
  EXPECT_STREQ(ExitStatusMeaning(kExitNothingInstalled), "the wizard was closed with nothing installed");
  EXPECT_STREQ(ExitStatusMeaning(kExitProblemsFound), "the check found problems");
}

TEST(FootprintTableTest, HelpListsTheStatusesOfTheTableThatHaveAnOption) {
  std::string Out;
  // Setup with --help must exit with 0 and print the status listing.
  EXPECT_EQ(itest::RunSetup({"--help"}, &Out), 0);
  const std::string Listed = ExitStatusHelp();
  EXPECT_NE(Out.find(Listed), std::string::npos) << Out;
  // With a 500-byte output whose listing starts at byte 420, the listing must be 80 bytes long, so
  // nothing follows it.
  EXPECT_EQ(Out.size() - Out.find(Listed), Listed.size()) << "the statuses end the text";
  for (const TExitStatusRow& Row : ExitStatuses())
    EXPECT_EQ(Listed.find("\n  " + std::to_string(Row.Status) + "  ") != std::string::npos, *Row.Help != '\0')
        << Row.Status;
  EXPECT_NE(Listed.find("  3  the destination folders could not be created\n"), std::string::npos);
}

TEST(FootprintTableTest, PrefixFilesAndKeptCopiesHaveTheirNames) {
  std::vector<std::string> Names;
  for (const TPrefixFile& File : PrefixFiles()) Names.push_back(File.Name);
  // The order of PrefixFiles is fixed too, not only its names.
  EXPECT_EQ(Names,
            (std::vector<std::string>{".quillet-setup.lock", ".quillet-setup.journal", ".quillet-setup.hive-copy"}));
  EXPECT_EQ(BackupFolderOf("C:\\Q"), "C:\\Q\\Uninstall-backups");
  // The first candidate is the bare file name; candidate 3 gets ".3" appended.
  EXPECT_EQ(BackupCandidate("C:\\Q\\Uninstall-backups", "a.dll", 1), "C:\\Q\\Uninstall-backups\\a.dll");
  EXPECT_EQ(BackupCandidate("C:\\Q\\Uninstall-backups", "a.dll", 3), "C:\\Q\\Uninstall-backups\\a.dll.3");
}

}  // namespace
