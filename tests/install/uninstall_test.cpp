// The uninstall record and the uninstall: what an installation records, how
// the record reads back, and installations taken back on the demo prefix.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fake_wineserver.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/unattended.h"
#include "install/installation_scope.h"
#include "install/registry_wrapper.h"
#include "install/repair.h"
#include "install/run_journal.h"
#include "install/uninstall.h"
#include "install/uninstall_entry.h"
#include "install/uninstall_record.h"
#include "install_support.h"
#include "platform/codepage.h"
#include "platform/files.h"
#include "platform/registry_hive.h"
#include "support/fixtures.h"
#include "support/wine_prefix.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using namespace install;
using itest::RunSetup;
using plat::RootKey;

const std::string kD3 = "Software\\Borland\\Delphi\\3.0\\";
const std::string kD4 = "Software\\Borland\\Delphi\\4.0\\";
const char kD3Help[] = "Program Files (x86)/Borland/Delphi 3/Help/Delphi3.Cnt";
const char kD4Help[] = "Program Files (x86)/Borland/Delphi4/Help/Delphi4.Cnt";

std::string Printable(std::u16string_view Text) {
  std::string Out;
  for (char16_t C : Text) {
    if (C >= 0x20 && C < 0x7F) Out += static_cast<char>(C);
    else Out += "\\u" + std::to_string(static_cast<unsigned>(C));
  }
  return Out;
}

void DescribeKeys(const plat::hive::HiveKey& Key, const std::string& Hive, std::vector<std::string>& Out) {
  const std::string Path = Hive + ":[" + Printable(Key.Path()) + "]";
  Out.push_back(Path + (Key.IsLink ? " link" : ""));
  for (const plat::hive::HiveValue& Value : Key.Values) {
    std::string Data;
    for (std::uint8_t Byte : Value.Data) Data += std::to_string(Byte) + ",";
    Out.push_back(Path + " \"" + Printable(Value.Name) + "\" " + std::to_string(Value.Type) + " " + Data);
  }
  for (const auto& Sub : Key.SubKeys) DescribeKeys(*Sub, Hive, Out);
}

// The lines of one snapshot missing from the other, marked - and +.
std::string Differences(const std::vector<std::string>& Before, const std::vector<std::string>& After) {
  std::vector<std::string> Gone, Came;
  std::set_difference(Before.begin(), Before.end(), After.begin(), After.end(), std::back_inserter(Gone));
  std::set_difference(After.begin(), After.end(), Before.begin(), Before.end(), std::back_inserter(Came));
  std::string Text;
  for (const std::string& Line : Gone) Text += "- " + Line + "\n";
  for (const std::string& Line : Came) Text += "+ " + Line + "\n";
  return Text;
}

// The record's line for a new file of that content.
std::string NewFile(const std::string& Path, const std::string& Content) {
  return FormatChange(TChange::File(Path, Content.size(), testsupport::Crc32(testsupport::ToBytes(Content)), false));
}

// Folders outside the ANSI code page in a search path and class names in a
// palette page that the run edits.
const std::u16string kForeignPath = u"$(DELPHI)\\Lib;C:\\Пути;C:\\文件;C:\\\U0001D518";
const std::u16string kForeignPage = u"TDBQuilletBDE;TКнопка;T按钮";

class UninstallTest : public itest::PrefixTest {
 protected:
  std::string Host(const std::string& Rest) const { return PrefixRoot() + "/drive_c/" + Rest; }

  // The prefix as the uninstall must leave it: the registry trees of its
  // hives (keys, values, types, data; Wine's times aside) and every folder,
  // file and link below it apart from the hive files, with their contents.
  std::vector<std::string> Snapshot() const {
    std::vector<std::string> Lines;
    for (const char* Name : {"system.reg", "user.reg", "userdef.reg"}) {
      plat::hive::Hive Tree;
      std::string Error;
      if (!plat::hive::ParseHive(testsupport::ReadHostFile(PrefixRoot() + "/" + Name), 0, Tree, Error))
        ADD_FAILURE() << Name << ": " << Error;
      DescribeKeys(Tree.Root, Name, Lines);
    }
    for (auto It = fs::recursive_directory_iterator(PrefixRoot()); It != fs::recursive_directory_iterator(); ++It) {
      const std::string Rel = fs::relative(It->path(), PrefixRoot()).string();
      if (Rel == "system.reg" || Rel == "user.reg" || Rel == "userdef.reg") continue;
      if (It->is_symlink()) Lines.push_back(Rel + " -> " + fs::read_symlink(It->path()).string());
      else if (It->is_directory()) Lines.push_back(Rel + "/");
      else Lines.push_back(Rel + " = " + testsupport::ReadHostFile(It->path()));
    }
    std::sort(Lines.begin(), Lines.end());
    return Lines;
  }

  // The demo prefix with the small payload, and every part installed into
  // DestDir; answers the prefix as it was before the installation.
  std::vector<std::string> InstallOnDemoPrefix(const std::string& DestDir = "C:\\Quillet") {
    UseDemoPrefixAndPayload();
    std::vector<std::string> Before = Snapshot();
    RunInstall(itest::Everything(DestDir));
    return Before;
  }

  // The foreign texts in Delphi 3's search path and palette page, then Delphi
  // 3's part installed into C:\Quillet, which adds its folder to the path;
  // answers the prefix as it was before the installation.
  std::vector<std::string> InstallOverForeignText() {
    itest::WriteStoredText(RootKey::CurrentUser, kD3 + "Library", "SearchPath", kForeignPath);
    itest::WriteStoredText(RootKey::CurrentUser, kD3 + "Palette", "Quillet BDE", kForeignPage);
    std::vector<std::string> Before = Snapshot();
    RunInstall({.DestDir = "C:\\Quillet", .Delphi3 = true});
    EXPECT_EQ(itest::StoredData(RootKey::CurrentUser, kD3 + "Library", "SearchPath"),
              itest::StoredTextData(kForeignPath + u";C:\\Quillet\\D3"));
    return Before;
  }

  // "setup Args" takes everything back: it succeeds and leaves the prefix as
  // in Before. Answers what it printed on standard output.
  std::string ExpectTakenBack(const std::vector<std::string>& Before,
                              const std::vector<std::string>& Args = {"--uninstall"}) {
    std::string Out, Err;
    EXPECT_EQ(RunSetup(Args, &Out, &Err), 0) << Out << Err;
    EXPECT_EQ(Differences(Before, Snapshot()), "");
    return Out;
  }

  // A win64 prefix holding copies of the real hives in Hives, made current.
  void UseCopyOfRealHives(const std::string& Hives) {
    testsupport::PrefixLayout Layout;
    Layout.Win64 = true;
    testsupport::WriteWinePrefix(PrefixRoot(), Layout);
    for (const char* Name : {"system.reg", "user.reg", "userdef.reg"})
      fs::copy_file(Hives + "/" + Name, PrefixRoot() + "/" + Name, fs::copy_options::overwrite_existing);
    fs::create_directories(Host("Program Files"));
    fs::create_directories(Host("Program Files (x86)"));
    plat::UsePrefix(PrefixRoot());
  }

  std::vector<std::string> RecordLines(const std::string& Folder = "Quillet") const {
    std::vector<std::string> Lines;
    std::string Text = testsupport::ReadHostFile(Host(Folder + "/Uninstall.txt"));
    for (const std::string_view View : plat::SplitLines(Text)) {
      const std::string Line(View);
      std::string Owner;
      if (IsChangeLine(Line) && !IsDestinationLine(Line, Owner)) Lines.push_back(Line);
    }
    return Lines;
  }
};

TEST_F(UninstallTest, InstallThenUninstallLeavesTheDemoPrefixAsItWas) {
  const std::vector<std::string> Before = InstallOnDemoPrefix();
  const std::vector<std::string> Record = RecordLines();
  // Each kind of change is there as it was made, oldest first.
  ASSERT_FALSE(Record.empty());
  EXPECT_EQ(Record.front(), "created folder \"C:\\Quillet\"");
  for (const std::string& Line :
       {std::string("created key HKEY_LOCAL_MACHINE \"Software\\Kelverin\""),
        "set value HKEY_CURRENT_USER \"" + kD3 + "Library\" \"SearchPath\" to sz "
        "\"$(DELPHI)\\Lib;$(DELPHI)\\Bin;$(DELPHI)\\Imports;C:\\Quillet\\D3\" was sz "
        "\"$(DELPHI)\\Lib;$(DELPHI)\\Bin;$(DELPHI)\\Imports\"",
        "set value HKEY_CURRENT_USER \"" + kD4 + "Palette\" \"Quillet BDE\" to sz \"TQuilletBDE;TDBQuilletBDE\" was absent",
        NewFile("C:\\Quillet\\D3\\qub102d3.dpl", "content of d3/qub102d3.dpl"),
        NewFile("C:\\windows\\system32\\qub102r4.bpl", "content of windows/system/d4/qub102r4.bpl")})
    EXPECT_NE(std::find(Record.begin(), Record.end(), Line), Record.end()) << Line;
  // The help lines are the last step's; the uninstaller copy and the entry
  // in the list of programs follow them.
  const std::string HelpLines = "added lines \"C:\\Program Files (x86)\\Borland\\Delphi4\\Help\\Delphi4.Cnt\" at 13 "
                                "\":Link QUILLETB.HLP\" \":Include QUILLETB.CNT\"";
  const auto Help = std::find(Record.begin(), Record.end(), HelpLines);
  ASSERT_NE(Help, Record.end());
  ASSERT_NE(Help + 1, Record.end());
  EXPECT_EQ(Help[1].rfind("wrote file \"C:\\Quillet\\Uninstall-Quillet\"", 0), 0u) << Help[1];
  EXPECT_EQ(Record.back().rfind("set value HKEY_LOCAL_MACHINE \"" + std::string(kUninstallEntryKey) + "\" \"UninstallString\"", 0),
            0u) << Record.back();

  const std::string Out = ExpectTakenBack(Before);
  EXPECT_NE(Out.find("restored value \"SearchPath\" of HKEY_CURRENT_USER\\" + kD3 + "Library"), std::string::npos) << Out;
  EXPECT_NE(Out.find("everything taken back"), std::string::npos) << Out;
}

// The same on a copy of the hives of each Wine release.
class RealHivesUninstallTest : public UninstallTest, public ::testing::WithParamInterface<testsupport::THiveSet> {};
INSTANTIATE_TEST_SUITE_P(Wine, RealHivesUninstallTest, ::testing::ValuesIn(testsupport::kWineHiveSets),
                         testsupport::THiveSetName());

TEST_P(RealHivesUninstallTest, HivesComeBackAsTheyWere) {
  const std::string Hives = testsupport::HiveSetFolder(GetParam());
  if (Hives.empty()) GTEST_SKIP() << testsupport::HiveSetAbsent(GetParam()) << " to install into";
  UseCopyOfRealHives(Hives);
  ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
  UsePayloadArchive(itest::SmallPayload());
  const std::vector<std::string> Before = Snapshot();
  // No Delphi in this prefix: the shared tables and the maker's key are installed.
  RunInstall(itest::Everything());
  const std::vector<std::string> Record = RecordLines();
  EXPECT_NE(std::find(Record.begin(), Record.end(), "created key HKEY_LOCAL_MACHINE \"Software\\Kelverin\""),
            Record.end());
  ExpectTakenBack(Before);
}

TEST_F(UninstallTest, ADestinationWithATrailingBackslashIsItsFolderForTheRunAndTheUninstall) {
  // The folders are joined to it as typed, with a doubled backslash, which
  // names the same folder; the uninstall finds it by either spelling.
  const char* const Spellings[] = {"--dir=C:\\Quillet Test\\", "--dir=C:\\Quillet Test", "--dir=c:\\quillet test\\\\"};
  for (const char* Dir : Spellings) {
    SCOPED_TRACE(Dir);
    TearDown();
    fs::remove_all(PrefixRoot());
    SetUp();
    const std::vector<std::string> Before = InstallOnDemoPrefix("C:\\Quillet Test\\");
    EXPECT_EQ(itest::FolderEntries(Host("Quillet Test")),
              (std::vector<std::string>{"D3", "D4", "Demo", "Help", "Redist", "Uninstall-Quillet", "Uninstall.txt"}));
    EXPECT_TRUE(fs::exists(Host("Quillet Test/D3/qub102d3.dpl")));
    EXPECT_FALSE(RecordLines("Quillet Test").empty());
    ExpectTakenBack(Before, {"--uninstall", Dir});
  }
}

TEST_F(UninstallTest, TwoInstallationsAreTakenBackTogether) {
  const std::vector<std::string> Before = InstallOnDemoPrefix();
  const std::size_t FirstRun = RecordLines().size();
  RunInstall(itest::Everything());
  // The second run appended: its known-package entries were removed and written again.
  const std::vector<std::string> Record = RecordLines();
  ASSERT_GT(Record.size(), FirstRun);
  const std::string Removal = "removed value HKEY_CURRENT_USER \"" + kD3 + "Known Packages\"";
  EXPECT_NE(std::find_if(Record.begin() + static_cast<std::ptrdiff_t>(FirstRun), Record.end(),
                         [&](const std::string& Line) { return Line.rfind(Removal, 0) == 0; }),
            Record.end());
  ExpectTakenBack(Before);
}

TEST_F(UninstallTest, CustomDestinationAndDatabaseOverride) {
  UseDemoPrefixAndPayload();
  fs::create_directories(Host("Apps"));
  itest::WriteString(RootKey::LocalMachine, "Common", "Databases", "\\Kelverin\\Shared Tables");
  // An overridden database folder must exist: the tables are extracted into it.
  fs::create_directories(Host("Program Files (x86)/Kelverin/Shared Tables"));
  const std::vector<std::string> Before = Snapshot();
  const std::string Program = itest::BuiltSetup();
  if (Program.empty()) GTEST_SKIP() << "setup is not built";
  // A whole unattended run extracts the payload appended to the program itself.
  std::string Printed;
  EXPECT_EQ(itest::RunProgram(Program, {"--unattended", "--dir=C:\\Apps\\Q", "--components=d3,help,demo"},
                              PrefixRoot(), Printed),
            0)
      << Printed;
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases"),
            "C:\\Program Files (x86)\\Kelverin\\Shared Tables");
  EXPECT_TRUE(fs::exists(Host("Program Files (x86)/Kelverin/Shared Tables/ZIPCODES.DBF")));
  std::string Out, Err;
  // The record is found through the destination only.
  EXPECT_EQ(RunSetup({"--uninstall"}, &Out, &Err), 4);
  EXPECT_NE(Err.find("There is no uninstall record in C:\\Quillet"), std::string::npos) << Err;
  ExpectTakenBack(Before, {"--uninstall", "--dir=C:\\Apps\\Q"});
}

TEST_F(UninstallTest, AFailedRunLeavesThePrefixAsItWasAndNoRecord) {
  // An entry whose data fails its check is found before the first change; a
  // contents file that cannot be read ends the run at its last step, and the
  // run takes back what it did.
  struct Failure {
    const char* What;
    bool CorruptEntry;
  };
  for (const Failure& F : {Failure{"corrupt entry", true}, Failure{"missing contents file", false}}) {
    SCOPED_TRACE(F.What);
    TearDown();
    fs::remove_all(PrefixRoot());
    SetUp();
    UseDemoPrefix();
    std::vector<testsupport::ZipEntry> Entries = itest::SmallPayloadEntries();
    for (testsupport::ZipEntry& E : Entries)
      if (F.CorruptEntry && E.Name == "help/QUILLETB.HLP") E.Crc ^= 1;
    UsePayloadArchive(testsupport::BuildZip(Entries));
    if (!F.CorruptEntry) fs::remove(Host(kD4Help));
    const std::vector<std::string> Before = Snapshot();
    EXPECT_ANY_THROW(RunInstall(itest::Everything()));
    EXPECT_TRUE(RecordLines().empty());
    EXPECT_EQ(Differences(Before, Snapshot()), "");
    std::string Err;
    EXPECT_EQ(RunSetup({"--uninstall"}, nullptr, &Err), 4);
    EXPECT_NE(Err.find("There is no uninstall record"), std::string::npos) << Err;
  }
}

TEST_F(UninstallTest, AnEditedPayloadFileIsKeptAndEverythingElseTakenBack) {
  const std::vector<std::string> Before = InstallOnDemoPrefix();
  testsupport::WriteHostFile(Host("Quillet/Help/QUILLETB.HLP"), "my own notes");

  std::string Out, Err;
  EXPECT_EQ(RunSetup({"--uninstall"}, &Out, &Err), 1);
  EXPECT_NE(Out.find("kept file C:\\Quillet\\Help\\QUILLETB.HLP: changed since the installation"), std::string::npos)
      << Out;
  EXPECT_NE(Err.find("C:\\Quillet\\Uninstall.txt keeps what is left"), std::string::npos) << Err;
  // Only the file, the folders that hold it and the record are left.
  std::vector<std::string> Left = Before;
  const std::string Record = testsupport::ReadHostFile(Host("Quillet/Uninstall.txt"));
  for (const std::string& Line : {std::string("drive_c/Quillet/"), std::string("drive_c/Quillet/Help/"),
                                  std::string("drive_c/Quillet/Help/QUILLETB.HLP = my own notes"),
                                  "drive_c/Quillet/Uninstall.txt = " + Record})
    Left.push_back(Line);
  std::sort(Left.begin(), Left.end());
  EXPECT_EQ(Differences(Left, Snapshot()), "");
  EXPECT_EQ(RecordLines().size(), 3u);

  // Once the user has removed the file, a second uninstall finishes.
  fs::remove(Host("Quillet/Help/QUILLETB.HLP"));
  ExpectTakenBack(Before);
}

TEST_F(UninstallTest, OnlyOurPartOfWhatWasChangedSinceIsTakenOut) {
  UseDemoPrefixAndPayload();
  const std::vector<std::string> Before = Snapshot();
  const std::string D3Contents = testsupport::ReadHostFile(Host(kD3Help));
  const std::string SearchPath = *itest::ReadString(RootKey::CurrentUser, kD3 + "Library", "SearchPath");
  RunInstall(itest::Everything());

  // Another folder appended to the search path, another class put on our
  // palette page, a line added at the end of a contents file.
  itest::WriteString(RootKey::CurrentUser, kD3 + "Library", "SearchPath",
                     *itest::ReadString(RootKey::CurrentUser, kD3 + "Library", "SearchPath") + ";C:\\Other\\Lib");
  itest::WriteString(RootKey::CurrentUser, kD4 + "Palette", "Quillet BDE", "TQuilletBDE;TDBQuilletBDE;TOther");
  testsupport::WriteHostFile(Host(kD3Help), testsupport::ReadHostFile(Host(kD3Help)) + "1 Other=other.hlp\r\n");

  std::string Out;
  EXPECT_EQ(RunSetup({"--uninstall"}, &Out), 0) << Out;
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kD3 + "Library", "SearchPath"), SearchPath + ";C:\\Other\\Lib");
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kD4 + "Palette", "Quillet BDE"), "TOther");
  EXPECT_EQ(testsupport::ReadHostFile(Host(kD3Help)), D3Contents + "1 Other=other.hlp\r\n");
  EXPECT_NE(Out.find("took our part out of value \"SearchPath\""), std::string::npos) << Out;

  // Apart from those edits, everything is as it was.
  itest::WriteString(RootKey::CurrentUser, kD3 + "Library", "SearchPath", SearchPath);
  plat::RegistryKey Palette;
  ASSERT_EQ(plat::RegOpenKey(RootKey::CurrentUser, kD4 + "Palette", true, Palette), plat::kErrSuccess);
  ASSERT_EQ(Palette.DeleteValue("Quillet BDE"), plat::kErrSuccess);
  testsupport::WriteHostFile(Host(kD3Help), D3Contents);
  EXPECT_EQ(Differences(Before, Snapshot()), "");
}

TEST_F(UninstallTest, AKeyThatGotOtherValuesIsKeptUntilTheyGo) {
  const std::vector<std::string> Before = InstallOnDemoPrefix();
  itest::WriteString(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Mine", "kept");

  std::string Out, Err;
  EXPECT_EQ(RunSetup({"--uninstall"}, &Out, &Err), 1);
  EXPECT_NE(Out.find("kept key HKEY_LOCAL_MACHINE\\Software\\Kelverin\\Common: it holds values or keys added since"),
            std::string::npos) << Out;
  EXPECT_NE(Out.find("kept key HKEY_LOCAL_MACHINE\\Software\\Kelverin: it holds"), std::string::npos) << Out;
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases"), std::nullopt);
  EXPECT_EQ(RecordLines(), (std::vector<std::string>{"created folder \"C:\\Quillet\"",
                                                     "created key HKEY_LOCAL_MACHINE \"Software\\Kelverin\"",
                                                     "created key HKEY_LOCAL_MACHINE \"Software\\Kelverin\\Common\""}));

  plat::RegistryKey Common;
  ASSERT_EQ(plat::RegOpenKey(RootKey::LocalMachine, "Software\\Kelverin\\Common", true, Common), plat::kErrSuccess);
  ASSERT_EQ(Common.DeleteValue("Mine"), plat::kErrSuccess);
  ExpectTakenBack(Before);
}

TEST_F(UninstallTest, ARecordThatCannotBeWrittenEndsTheRunNamingIt) {
  UseDemoPrefixAndPayload();
  // A folder where the record should be: neither the run nor the uninstall can use it.
  fs::create_directories(Host("Quillet/Uninstall.txt"));
  try {
    RunInstall(itest::Everything());
    FAIL() << "the run went on without recording its changes";
  } catch (const plat::EFOpenError& E) {
    EXPECT_EQ(E.Message(), "Cannot open file C:\\Quillet\\Uninstall.txt\nAccess is denied.");
  }
  // The run could not join its changes to the record, so it took them back.
  EXPECT_EQ(itest::FolderEntries(Host("Quillet")), (std::vector<std::string>{"Uninstall.txt"}));
  std::string Err;
  EXPECT_EQ(RunSetup({"--uninstall"}, nullptr, &Err), 4);
  EXPECT_NE(Err.find("Cannot open file C:\\Quillet\\Uninstall.txt"), std::string::npos) << Err;
}

std::uint32_t CrcOf(const std::string& Data) { return testsupport::Crc32(testsupport::ToBytes(Data)); }

TEST_F(UninstallTest, ChangedFilesAreKeptAndReplacedOnesReported) {
  UseDemoPrefix();
  // A run-time package of another product's in the system folder.
  testsupport::WriteHostFile(Host("windows/syswow64/qub102r3.dpl"), "earlier");
  {
    // Files as the extraction writes them: two new in a new folder, one over a file that was there.
    TRunContext Run(UninstallRecordPath("C:\\Q"));
    ASSERT_TRUE(plat::CreateDirectory("C:\\Q"));
    Run.Record(TChange::Folder("C:\\Q"));
    for (const char* Name : {"a.dpl", "b.dpl"}) {
      testsupport::WriteHostFile(Host(std::string("Q/") + Name), std::string("package ") + Name);
      Run.Record(TChange::File(std::string("C:\\Q\\") + Name, 13, CrcOf(std::string("package ") + Name), false));
    }
    testsupport::WriteHostFile(Host("windows/syswow64/qub102r3.dpl"), "ours");
    Run.Record(TChange::File("C:\\windows\\system32\\qub102r3.dpl", 4, CrcOf("ours"), true));
    CommitRecord(Run);
  }
  testsupport::WriteHostFile(Host("Q/b.dpl"), "package b.dpX");  // same size, other bytes

  std::string Out, Err;
  EXPECT_EQ(RunSetup({"--uninstall", "--dir=C:\\Q"}, &Out, &Err), 1);
  EXPECT_NE(Out.find("file C:\\windows\\system32\\qub102r3.dpl: replaced, not restored"), std::string::npos) << Out;
  EXPECT_NE(Out.find("kept file C:\\Q\\b.dpl: changed since the installation"), std::string::npos) << Out;
  EXPECT_NE(Out.find("kept folder C:\\Q: it holds"), std::string::npos) << Out;
  EXPECT_NE(Err.find("3 changes kept"), std::string::npos) << Err;
  EXPECT_FALSE(fs::exists(Host("Q/a.dpl")));
  EXPECT_EQ(testsupport::ReadHostFile(Host("windows/syswow64/qub102r3.dpl")), "ours");
  // What a later uninstall can still take back stays in the record.
  EXPECT_EQ(RecordLines("Q"), (std::vector<std::string>{"created folder \"C:\\Q\"",
                                                       FormatChange(TChange::File("C:\\Q\\b.dpl", 13,
                                                                                  CrcOf("package b.dpl"), false))}));

  fs::remove(Host("Q/b.dpl"));
  EXPECT_EQ(RunSetup({"--uninstall", "--dir=C:\\Q"}, &Out, &Err), 0) << Out << Err;
  EXPECT_FALSE(fs::exists(Host("Q")));
}

TEST_F(UninstallTest, RecordLinesReadBackWhatWasWrittenForEveryValueType) {
  const auto Value = [](std::uint32_t Type, std::vector<std::uint8_t> Data) {
    return TValueState{true, Type, std::move(Data)};
  };
  const auto Text = [](std::uint32_t Type, const std::string& S) {
    std::vector<std::uint8_t> Data(S.begin(), S.end());
    Data.push_back(0);
    return TValueState{true, Type, Data};
  };
  std::string AllBytes;
  for (int B = 1; B < 256; ++B) AllBytes += static_cast<char>(B);
  const TValueState Absent;
  const std::vector<TValueState> States = {
      Text(plat::kRegSz, "C:\\Quillet\\D3"),
      Text(plat::kRegSz, ""),
      Text(plat::kRegSz, AllBytes),  // quotes, %, tabs, line breaks, every ANSI letter
      Text(plat::kRegExpandSz, "%SystemRoot%\\Help"),
      Text(plat::kRegMultiSz, std::string("one\0two\0", 8)),
      Value(plat::kRegSz, {'n', 'o', 'N', 'U', 'L'}),  // unterminated text
      Value(plat::kRegDword, {0x78, 0x56, 0x34, 0x12}),
      Value(plat::kRegDword, {1, 2}),  // the wrong size for its type
      Value(plat::kRegQword, {1, 2, 3, 4, 5, 6, 7, 0xFF}),
      Value(plat::kRegBinary, {0x00, 0xFF, 0x10}),
      Value(plat::kRegBinary, {}),
      Value(plat::kRegNone, {7}),
      Value(plat::kRegDwordBigEndian, {0, 0, 0, 1}),
      Value(plat::kRegLink, {'\\', 0}),
      Value(12, {9, 9}),
  };
  std::vector<TChange> Changes = {
      TChange::Folder("C:\\Program Files (x86)\\Kelverin \"Common\" 100%"),
      TChange::File("C:\\windows\\system32\\qub102r3.dpl", 123456789012ULL, 0x89ABCDEFu, true),
      TChange::File("C:\\Q\\empty", 0, 0, false),
      TChange::Key(RootKey::LocalMachine, "Software\\Kelverin"),
      TChange::Key(RootKey::Users, ".Default\\Software"),
      TChange::ValueRemoved(RootKey::CurrentUser, kD3 + "Known Packages", "C:\\Old\\qub102d3.dpl",
                            Text(plat::kRegSz, "Quilmark Edit for the BDE")),
      TChange::HelpLines("C:\\D3\\Help\\Delphi3.Cnt", 57, {":Link QUILLETB.HLP", ":Include QUILLETB.CNT"}),
  };
  for (const TValueState& State : States) {
    Changes.push_back(TChange::ValueSet(RootKey::ClassesRoot, "Key\twith tab", "", State, Absent));
    Changes.push_back(TChange::ValueSet(RootKey::CurrentUser, "K", "Name \"quoted\"", Text(plat::kRegSz, "x"), State));
  }
  for (const TChange& Change : Changes) {
    const std::string Line = FormatChange(Change);
    SCOPED_TRACE(Line);
    EXPECT_EQ(Line.find('\n'), std::string::npos);
    EXPECT_EQ(plat::AnsiToUtf8(plat::Utf8ToAnsi(Line)), Line) << "not UTF-8 text";
    TChange Back;
    std::string Error;
    ASSERT_TRUE(ParseChange(Line, Back, Error)) << Error;
    EXPECT_TRUE(Back == Change);
  }
}

TEST_F(UninstallTest, ADamagedRecordIsRefusedNamingTheLineAndNothingChanges) {
  InstallOnDemoPrefix();
  const std::string Record = testsupport::ReadHostFile(Host("Quillet/Uninstall.txt"));
  const std::vector<std::string> Installed = Snapshot();
  // The header's comment lines and the run's come first; the damaged line goes
  // after the first change.
  const std::size_t First = Record.find("created folder");
  const std::size_t Fifth = Record.find('\n', First) + 1;
  const std::size_t DamagedLine = static_cast<std::size_t>(std::count(Record.begin(), Record.begin() + Fifth, '\n')) + 1;
  struct Damage {
    std::string Line;
    const char* Reason;
  };
  const Damage Damages[] = {
      {"created folder \"C:\\Quillet", "the closing quote is missing"},
      {"created directory \"C:\\Quillet\"", "unknown change \"created directory\""},
      {"created key HKEY_LOCAL \"Software\"", "unknown root key \"HKEY_LOCAL\""},
      {"created folder \"C:\\Quillet\" and more", "unexpected text after the change"},
      {"created folder \"C:\\Q%4\"", "a % is not followed by two hexadecimal digits"},
      {"set value HKEY_CURRENT_USER \"K\" \"N\" to dword 4294967296 was absent", "does not fit its type"},
      {"wrote file \"C:\\Q\\a\" size 12 crc 123 new", "is not a CRC-32"},
      {"created folder \"C:\\\xC3\"", "not UTF-8"},
  };
  for (const Damage& D : Damages) {
    SCOPED_TRACE(D.Line);
    const std::string Damaged = Record.substr(0, Fifth) + D.Line + "\n" + Record.substr(Fifth);
    testsupport::WriteHostFile(Host("Quillet/Uninstall.txt"), Damaged);
    std::string Err;
    EXPECT_EQ(RunSetup({"--uninstall"}, nullptr, &Err), 4);
    EXPECT_NE(Err.find("C:\\Quillet\\Uninstall.txt cannot be read: line " + std::to_string(DamagedLine) + ": "),
              std::string::npos)
        << Err;
    EXPECT_NE(Err.find(D.Reason), std::string::npos) << Err;
    EXPECT_EQ(testsupport::ReadHostFile(Host("Quillet/Uninstall.txt")), Damaged);
  }
  testsupport::WriteHostFile(Host("Quillet/Uninstall.txt"), Record);
  EXPECT_EQ(Differences(Installed, Snapshot()), "");
}

TEST_F(UninstallTest, RefusedWithoutARecordAndWhileTheWineserverRuns) {
  UseDemoPrefix();
  std::string Err;
  EXPECT_EQ(RunSetup({"--uninstall", "--dir=C:\\Nothing"}, nullptr, &Err), 4);
  EXPECT_NE(Err.find("There is no uninstall record in C:\\Nothing"), std::string::npos) << Err;

  UsePayloadArchive(itest::SmallPayload());
  RunInstall(itest::Everything());
  const std::vector<std::string> Installed = Snapshot();
  {
    itest::FakeWineserver Server(PrefixRoot(), FDir.Path() + "/wine-server");
    ASSERT_TRUE(Server.Locked());
    // --wait=0: refused at once rather than after waiting for the server.
    EXPECT_EQ(RunSetup({"--uninstall", "--wait=0"}, nullptr, &Err), 4);
    EXPECT_NE(Err.find("wineserver is running"), std::string::npos) << Err;
  }
  fs::remove(PrefixRoot() + "/wineserver");
  EXPECT_EQ(Differences(Installed, Snapshot()), "");

  EXPECT_EQ(RunSetup({"--uninstall", "--components=d3"}, nullptr, &Err), 2);
  EXPECT_NE(Err.find("\"--components=d3\" does not go with --uninstall"), std::string::npos) << Err;
}

TEST_F(UninstallTest, TextOutsideTheCodePageComesBackExactly) {
  UseDemoPrefixAndPayload();
  const std::vector<std::string> Before = InstallOverForeignText();
  EXPECT_EQ(itest::StoredData(RootKey::CurrentUser, kD3 + "Palette", "Quillet BDE"),
            itest::StoredTextData(u"TQuilletBDE;" + kForeignPage));
  // The record holds the characters themselves.
  const std::vector<std::string> Record = RecordLines();
  const std::string Line = "set value HKEY_CURRENT_USER \"" + kD3 + "Library\" \"SearchPath\" to sz "
                           "\"$(DELPHI)\\Lib;C:\\Пути;C:\\文件;C:\\\U0001D518;C:\\Quillet\\D3\" was sz "
                           "\"$(DELPHI)\\Lib;C:\\Пути;C:\\文件;C:\\\U0001D518\"";
  EXPECT_NE(std::find(Record.begin(), Record.end(), Line), Record.end()) << Line;
  ExpectTakenBack(Before);

  // Extended since: only our folder comes out, every other character stays.
  RunInstall({.DestDir = "C:\\Quillet", .Delphi3 = true});
  itest::WriteStoredText(RootKey::CurrentUser, kD3 + "Library", "SearchPath",
                         kForeignPath + u";C:\\Quillet\\D3;C:\\Ещё");
  std::string Out;
  EXPECT_EQ(RunSetup({"--uninstall"}, &Out), 0) << Out;
  EXPECT_EQ(itest::StoredData(RootKey::CurrentUser, kD3 + "Library", "SearchPath"),
            itest::StoredTextData(kForeignPath + u";C:\\Ещё"));
  EXPECT_EQ(itest::StoredData(RootKey::CurrentUser, kD3 + "Palette", "Quillet BDE"),
            itest::StoredTextData(kForeignPage));
}

TEST_P(RealHivesUninstallTest, TextOutsideTheCodePageComesBackExactly) {
  const std::string Hives = testsupport::HiveSetFolder(GetParam());
  if (Hives.empty()) GTEST_SKIP() << testsupport::HiveSetAbsent(GetParam()) << " to install into";
  UseCopyOfRealHives(Hives);
  ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
  UsePayloadArchive(itest::SmallPayload());
  // Delphi 3 as its installation leaves the registry, with the user's folders.
  itest::WriteString(RootKey::LocalMachine, "Software\\Borland\\Delphi\\3.0", "RootDir",
                     "C:\\Program Files (x86)\\Borland\\Delphi 3");
  ExpectTakenBack(InstallOverForeignText());
}

TEST_F(UninstallTest, RecordLinesKeepTextOutsideTheCodePage) {
  const auto Stored = [](std::uint32_t Type, std::vector<std::uint8_t> Data) {
    return TValueState::OfStored(plat::RegValue{"", Type, std::move(Data)});
  };
  const auto Units = [](std::u16string_view Text) { return plat::hive::Utf16LeBytes(Text); };
  struct Case {
    const char* What;
    TValueState State;
    std::string Data;  // as the line writes it
    bool Stored;       // kept as the hive stores it
  } Cases[] = {
      {"Cyrillic, CJK, beyond the BMP", Stored(plat::kRegSz, itest::StoredTextData(u"C:\\Пути;C:\\文件;\U0001D518")),
       "sz \"C:\\Пути;C:\\文件;\U0001D518\"", true},
      {"a quote, a tab, a percent sign", Stored(plat::kRegExpandSz, itest::StoredTextData(u"\"Пу\"\t100%")),
       "expand_sz \"%22Пу%22%09100%25\"", true},
      {"several texts", Stored(plat::kRegMultiSz, Units(std::u16string(u"один\0два\0\0", 10))),
       "multi_sz \"один%00два%00\"", true},
      {"half of a surrogate pair", Stored(plat::kRegSz, Units(std::u16string(u"a\xD800" u"b\0", 4))),
       "sz utf16:610000d862000000", true},
      {"no terminating NUL", Stored(plat::kRegSz, Units(u"Пу")), "sz utf16:1f044304", true},
      {"an odd last byte", Stored(plat::kRegSz, {0x1F, 0x04, 0x41}), "sz utf16:1f0441", true},
      {"ANSI text keeps its form", Stored(plat::kRegSz, itest::StoredTextData(u"Café")), "sz \"Café\"", false},
      {"ANSI text without its NUL", Stored(plat::kRegSz, Units(u"Café")), "sz hex:436166e9", false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    EXPECT_EQ(C.State.Stored, C.Stored);
    const TChange Change = TChange::ValueSet(RootKey::CurrentUser, kD3 + "Library", "SearchPath", C.State, C.State);
    const std::string Line = FormatChange(Change);
    EXPECT_EQ(Line, "set value HKEY_CURRENT_USER \"" + kD3 + "Library\" \"SearchPath\" to " + C.Data + " was " +
                        C.Data);
    TChange Back;
    std::string Error;
    ASSERT_TRUE(ParseChange(Line, Back, Error)) << Error;
    EXPECT_TRUE(Back == Change);
    // What goes back into the hive is the data it stored.
    EXPECT_EQ(Back.Previous.StoredValue("SearchPath").Data, C.State.StoredValue("SearchPath").Data);
  }
  EXPECT_EQ(Cases[0].State.StoredValue("").Data, itest::StoredTextData(u"C:\\Пути;C:\\文件;\U0001D518"));
}

TEST_F(UninstallTest, RecordLinesOfEarlierInstallationsStillRead) {
  // ANSI text in quotes (é written as UTF-8), and ANSI bytes in hex.
  const std::string Set = "set value HKEY_CURRENT_USER \"" + kD3 + "Library\" \"SearchPath\" to sz "
                          "\"C:\\Caf\xc3\xa9;C:\\Quillet\\D3\" was sz \"C:\\Caf\xc3\xa9\"";
  const std::string Removed = "removed value HKEY_CURRENT_USER \"K\" \"Caf\xc3\xa9\" was expand_sz hex:43e9";
  const auto Ansi = [](std::uint32_t Type, const std::string& Text) {
    return TValueState{true, Type, std::vector<std::uint8_t>(Text.begin(), Text.end())};
  };
  TChange Change;
  std::string Error;
  ASSERT_TRUE(ParseChange(Set, Change, Error)) << Error;
  EXPECT_TRUE(Change == TChange::ValueSet(RootKey::CurrentUser, kD3 + "Library", "SearchPath",
                                          Ansi(plat::kRegSz, std::string("C:\\Caf\xe9;C:\\Quillet\\D3") + '\0'),
                                          Ansi(plat::kRegSz, std::string("C:\\Caf\xe9") + '\0')));
  EXPECT_EQ(Change.Previous.StoredValue("SearchPath").Data, itest::StoredTextData(u"C:\\Café"));
  EXPECT_EQ(FormatChange(Change), Set);
  ASSERT_TRUE(ParseChange(Removed, Change, Error)) << Error;
  EXPECT_TRUE(Change == TChange::ValueRemoved(RootKey::CurrentUser, "K", "Caf\xe9", Ansi(plat::kRegExpandSz, "C\xe9")));
  EXPECT_EQ(Change.Previous.StoredValue("").Data, plat::hive::Utf16LeBytes(u"Cé"));
  EXPECT_EQ(FormatChange(Change), Removed);
}

}  // namespace

namespace {

TEST_F(UninstallTest, AForgedRecordIsRefusedWholeNamingItsLine) {
  InstallOnDemoPrefix();
  const std::string Record = testsupport::ReadHostFile(Host("Quillet/Uninstall.txt"));
  const std::vector<std::string> Installed = Snapshot();
  testsupport::WriteHostFile(PrefixRoot() + "/../victim.txt", "host file");
  const std::string Victim = "Z:" + std::string(fs::canonical(PrefixRoot() + "/..").string() + "/victim.txt");
  const std::string Forged[] = {
      NewFile(Victim, "host file"),
      NewFile("C:\\windows\\win.ini", testsupport::ReadHostFile(Host("windows/win.ini"))),
      NewFile("C:\\Quillet\\..\\windows\\win.ini", testsupport::ReadHostFile(Host("windows/win.ini"))),
      "created folder \"C:\\Other\"",
      "created key HKEY_LOCAL_MACHINE \"Software\\Wine\\Quillet\"",
      "set value HKEY_LOCAL_MACHINE \"Software\\Wine\" \"Version\" to sz \"x\" was absent",
      "set value HKEY_CURRENT_USER \"Software\\Borland\\Delphi\\3.0\\Known Packages\" \"C:\\x.dpl\" to sz \"other\" "
      "was absent",
      "added lines \"C:\\windows\\win.ini\" at 1 \":Link QUILLETB.HLP\"",
  };
  for (const std::string& Line : Forged) {
    SCOPED_TRACE(Line);
    std::string Slashes = Line;
    for (char& C : Slashes)
      if (C == '/') C = '\\';
    testsupport::WriteHostFile(Host("Quillet/Uninstall.txt"), Record + Slashes + "\n");
    std::string Out, Err;
    EXPECT_EQ(RunSetup({"--uninstall"}, &Out, &Err), 4) << Out;
    const std::size_t LineNumber = static_cast<std::size_t>(std::count(Record.begin(), Record.end(), '\n')) + 1;
    EXPECT_NE(Err.find("cannot be taken back: line " + std::to_string(LineNumber) + ": "), std::string::npos) << Err;
    EXPECT_EQ(testsupport::ReadHostFile(PrefixRoot() + "/../victim.txt"), "host file");
  }
  testsupport::WriteHostFile(Host("Quillet/Uninstall.txt"), Record);
  EXPECT_EQ(Differences(Installed, Snapshot()), "");
  fs::remove(PrefixRoot() + "/../victim.txt");
}

TEST_F(UninstallTest, ARecordCopiedToAnotherFolderIsRefused) {
  InstallOnDemoPrefix();
  fs::copy(Host("Quillet"), Host("Backup"), fs::copy_options::recursive);
  const std::vector<std::string> Installed = Snapshot();
  std::string Out, Err;
  EXPECT_EQ(RunSetup({"--uninstall", "--dir=C:\\Backup"}, &Out, &Err), 4) << Out;
  EXPECT_NE(Err.find("belongs to the installation in C:\\Quillet, not to C:\\Backup"), std::string::npos) << Err;
  EXPECT_EQ(Differences(Installed, Snapshot()), "");
}

TEST_F(UninstallTest, ControlCharactersOfARecordAreShownEscaped) {
  InstallOnDemoPrefix();
  // A recorded name that carries an escape sequence for the terminal.
  const std::string Record = testsupport::ReadHostFile(Host("Quillet/Uninstall.txt"));
  testsupport::WriteHostFile(Host("Quillet/Uninstall.txt"),
                             Record + "wrote file \"C:\\Quillet\\x%1B[2Jy\" size 1 crc 00000000 new\n");
  std::string Out, Err;
  EXPECT_EQ(RunSetup({"--uninstall"}, &Out, &Err), 4) << Out << Err;
  EXPECT_EQ((Out + Err).find('\x1B'), std::string::npos);
  EXPECT_NE(Err.find("C:\\Quillet\\x\\x1B[2Jy"), std::string::npos) << Err;
}

// Two installations into two folders: each one's uninstall, in either order,
// leaves the other working, and after both the prefix is as it was.
TEST_F(UninstallTest, TwoInstallationsComeOffInEitherOrder) {
  for (const bool OlderFirst : {true, false}) {
    SCOPED_TRACE(OlderFirst ? "older first" : "newer first");
    TearDown();
    fs::remove_all(PrefixRoot());
    SetUp();
    const std::vector<std::string> Before = InstallOnDemoPrefix("C:\\A");
    RunInstall(itest::Everything("C:\\B"));
    std::string Out, Err;
    ASSERT_EQ(RunSetup({"--uninstall", OlderFirst ? "--dir=C:\\A" : "--dir=C:\\B"}, &Out, &Err), 0) << Out << Err;
    const std::string Left = OlderFirst ? "B" : "A";
    // What the other installation uses is all there.
    EXPECT_TRUE(fs::exists(Host("windows/syswow64/qub102r3.dpl")));
    EXPECT_TRUE(fs::exists(Host("Program Files (x86)/Kelverin/Common/Databases/ZIPCODES.DBF")));
    EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases"),
              "C:\\Program Files (x86)\\Kelverin\\Common\\Databases");
    EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kD3 + "Known Packages", "C:\\" + Left + "\\D3\\qub102d3.dpl"),
              "Quilmark Edit for the BDE");
    EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kD3 + "Palette", "Quillet BDE"), "TQuilletBDE;TDBQuilletBDE");
    EXPECT_NE(testsupport::ReadHostFile(Host(kD3Help)).find(":Link QUILLETB.HLP"), std::string::npos);
    const std::string SearchPath = *itest::ReadString(RootKey::CurrentUser, kD3 + "Library", "SearchPath");
    EXPECT_NE(SearchPath.find("C:\\" + Left + "\\D3"), std::string::npos) << SearchPath;
    EXPECT_EQ(SearchPath.find(OlderFirst ? "C:\\A\\D3" : "C:\\B\\D3"), std::string::npos) << SearchPath;

    ASSERT_EQ(RunSetup({"--uninstall", "--dir=C:\\" + Left}, &Out, &Err), 0) << Out << Err;
    EXPECT_EQ(Differences(Before, Snapshot()), "");
  }
}

// Whatever a journal says, recovery acts only inside what an installation
// into the destination its header names can have changed, kept copies
// included, in the branch of a run that completed too.
TEST_F(UninstallTest, AJournalReachingOutsideItsDestinationIsRefusedWhole) {
  InstallOnDemoPrefix();
  const std::string Scratch = fs::canonical(PrefixRoot() + "/..").string();
  testsupport::WriteHostFile(Scratch + "/victim", "victim");
  testsupport::WriteHostFile(Scratch + "/victim2", "victim2");
  testsupport::WriteHostFile(Scratch + "/evil", "evil");
  testsupport::WriteHostFile(Host("Quillet/kept.bin"), "kept");
  const auto Z = [&Scratch](const char* Name) {
    std::string Path = "Z:" + Scratch + "/" + Name;
    for (char& C : Path)
      if (C == '/') C = '\\';
    return Path;
  };
  const std::string Record = testsupport::ReadHostFile(Host("Quillet/Uninstall.txt"));
  const std::size_t RunAt = Record.rfind("# run ");
  const std::string Token = Record.substr(RunAt + 6, Record.find('\n', RunAt) - RunAt - 6);
  const std::vector<std::string> Installed = Snapshot();
  const struct {
    const char* Name;
    std::string Token;
    std::vector<TChange> Lines;
  } Cases[] = {
      {"a replaced file and its copy outside", "0123456789abcdef",
       {TChange::FileOverBackup(Z("victim"), 6, 0, Z("evil"), 4, testsupport::Crc32(testsupport::ToBytes("evil"))),
        TChange::File(Z("victim2"), 7, testsupport::Crc32(testsupport::ToBytes("victim2")), false)}},
      {"a kept copy outside the folder of kept copies", "0123456789abcdef",
       {TChange::FileOverBackup("C:\\Quillet\\D3\\qub102d3.dpl", 1, 0, "C:\\Quillet\\kept.bin", 4, 0)}},
      {"a completed run's kept copy outside", Token,
       {TChange::FileOverBackup("C:\\Quillet\\D3\\qub102d3.dpl", 1, 0, Z("victim2"), 7, 0)}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TJournalContent Journal;
    Journal.DestDir = "C:\\Quillet";
    Journal.Token = C.Token;
    std::string Text = JournalHeaderText(Journal);
    for (const TChange& Line : C.Lines) Text += JournalLine(FormatChange(Line));
    testsupport::WriteHostFile(JournalHostPath(), Text);
    for (const char* Mode : {"--uninstall", "--unattended"}) {
      std::string Out, Err;
      EXPECT_EQ(RunSetup({Mode}, &Out, &Err), 4) << Out;
      EXPECT_NE(Err.find("cannot be taken back: line "), std::string::npos) << Err;
      EXPECT_EQ(testsupport::ReadHostFile(Scratch + "/victim"), "victim");
      EXPECT_EQ(testsupport::ReadHostFile(Scratch + "/victim2"), "victim2");
      EXPECT_EQ(testsupport::ReadHostFile(Scratch + "/evil"), "evil");
    }
    fs::remove(JournalHostPath());
    EXPECT_EQ(Differences(Installed, Snapshot()), "");
  }
  for (const char* Name : {"victim", "victim2", "evil"}) fs::remove(Scratch + "/" + Name);
}

// The list of installed programs names another installation only when that
// folder's record is a record of an installation there; otherwise the
// uninstall says so and takes back everything of its own.
TEST_F(UninstallTest, AnEntryNamingNoInstallationIsIgnored) {
  const struct {
    const char* Name;
    std::string Text;
  } Cases[] = {
      {"any text file", "private notes\nsecond line\n"},
      {"a record of another folder", "destination \"C:\\Quillet\"\n"},
      {"a record without the folder it belongs to", "created folder \"C:\\Host2\"\n"},
      {"a record reaching outside", "destination \"C:\\Host2\"\ncreated folder \"C:\\Other\"\n"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    TearDown();
    fs::remove_all(PrefixRoot());
    SetUp();
    UseDemoPrefixAndPayload();
    fs::create_directories(Host("Host2"));
    testsupport::WriteHostFile(Host("Host2/Uninstall.txt"), C.Text);
    RunInstall(itest::Everything());
    itest::WriteString(RootKey::LocalMachine, kUninstallEntryKey, "InstallLocation", "C:\\Host2");
    // The entry's value changed since stays, and so does its key; all else goes.
    std::string Out, Err;
    EXPECT_EQ(RunSetup({"--uninstall"}, &Out, &Err), 1) << Out << Err;
    EXPECT_NE(Out.find("the list of installed programs names C:\\Host2 as the newest installation, which is none"),
              std::string::npos)
        << Out;
    EXPECT_EQ(testsupport::ReadHostFile(Host("Host2/Uninstall.txt")), C.Text);
    EXPECT_FALSE(fs::exists(Host("windows/syswow64/qub102r3.dpl")));
    EXPECT_FALSE(fs::exists(Host("Program Files (x86)/Kelverin")));
    EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases"), std::nullopt);
    EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kD3 + "Palette", "Quillet BDE"), std::nullopt);
    EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, kUninstallEntryKey, "InstallLocation"), "C:\\Host2");
  }
}

// The record and the journal are files of setup's own: a link or a file that
// is not regular is refused by name, unread, with nothing changed.
TEST_F(UninstallTest, ALinkOrSpecialFileInPlaceOfTheRecordOrJournalIsRefusedUnread) {
  InstallOnDemoPrefix();
  const std::string Private = FDir.Path("private");
  testsupport::WriteHostFile(Private, "a secret first line\n");
  const std::string Record = Host("Quillet/Uninstall.txt");
  const std::string Kept = FDir.Path("record");
  fs::copy_file(Record, Kept);
  const struct {
    const char* Name;
    std::string Path;
    bool Fifo;
    const char* Refusal;
  } Cases[] = {
      {"the journal a link", JournalHostPath(), false, "is not read: it is a symbolic link"},
      {"the journal a FIFO", JournalHostPath(), true, "is not read: it is not a regular file"},
      {"the record a link", Record, false, "is not read: it is a symbolic link"},
      {"the record a FIFO", Record, true, "is not read: it is not a regular file"},
  };
  const std::vector<std::string> Installed = Snapshot();
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    fs::remove(C.Path);
    if (C.Fifo) ASSERT_EQ(::mkfifo(C.Path.c_str(), 0600), 0);
    else fs::create_symlink(Private, C.Path);
    std::string Out, Err;
    EXPECT_EQ(RunSetup({"--uninstall"}, &Out, &Err), 4) << Out;
    EXPECT_NE(Err.find(C.Refusal), std::string::npos) << Err;
    EXPECT_EQ((Out + Err).find("secret"), std::string::npos) << Out << Err;
    fs::remove(C.Path);
    if (C.Path == Record) fs::copy_file(Kept, Record);
    EXPECT_EQ(Differences(Installed, Snapshot()), "");
  }
  EXPECT_EQ(testsupport::ReadHostFile(Private), "a secret first line\n");
}

}  // namespace

// --- setup --verify ---

class VerifyTest : public UninstallTest {
 public:
  using UninstallTest::Host;

 protected:
  // "setup --verify ARGS": its exit status, what it printed in Out (standard
  // output and error together), and the prefix unchanged by it.
  int Verify(std::string& Out, const std::vector<std::string>& Args = {}) {
    const std::vector<std::string> Before = Snapshot();
    std::vector<std::string> Command{"--verify"};
    Command.insert(Command.end(), Args.begin(), Args.end());
    std::string Err;
    const int Status = RunSetup(Command, &Out, &Err);
    Out += Err;
    EXPECT_EQ(Differences(Before, Snapshot()), "") << "--verify changed the prefix";
    return Status;
  }
};

// The lines of Out that report a problem, without their mark.
std::vector<std::string> ProblemLines(const std::string& Out) {
  std::vector<std::string> Lines;
  const std::string Mark = "  PROBLEM  ";
  for (std::size_t At = Out.find(Mark); At != std::string::npos; At = Out.find(Mark, At + 1))
    Lines.push_back(Out.substr(At + Mark.size(), Out.find('\n', At) - At - Mark.size()));
  return Lines;
}

std::string CrcText(const std::string& Content) {
  return plat::Hex32(testsupport::Crc32(testsupport::ToBytes(Content)));
}

void RemoveValue(RootKey Root, const std::string& Key, const std::string& Name) {
  install::TRegistryWrapper Registry(Root);
  Registry.SelectKey(Key);
  Registry.RemoveValue(Name);
}

namespace {

// Damage done to an installation of every part, and the one problem the
// check names for it (empty: the installation stays whole).
struct TDamage {
  const char* Name;
  std::function<void(VerifyTest&)> Damage;
  std::string Problem;
  // The user's own search path of Delphi 3 that stays after an uninstall;
  // nullptr: the user did not edit it.
  const char* UserSearchPath = nullptr;
};
std::vector<TDamage> Damages() {
  return {
      {"nothing changed", [](VerifyTest&) {}, ""},
      {"a package file deleted",
       [](VerifyTest& T) { fs::remove(T.Host("Quillet/D3/qub102d3.dpl")); },
       "missing C:\\Quillet\\D3\\qub102d3.dpl"},
      {"a help file changed",
       [](VerifyTest& T) { testsupport::WriteHostFile(T.Host("Quillet/Help/QUILLETB.HLP"), "edited"); },
       "changed C:\\Quillet\\Help\\QUILLETB.HLP: size 6, CRC-32 " + CrcText("edited") + ", recorded size 28, CRC-32 " +
           CrcText("content of help/QUILLETB.HLP")},
      {"a Known Packages value deleted",
       [](VerifyTest&) { RemoveValue(RootKey::CurrentUser, kD3 + "Known Packages", "C:\\Quillet\\D3\\qub102d3.dpl"); },
       "missing value \"C:\\Quillet\\D3\\qub102d3.dpl\" of HKEY_CURRENT_USER\\" + kD3 + "Known Packages"},
      {"a Known Packages value given another description",
       [](VerifyTest&) {
         itest::WriteString(RootKey::CurrentUser, kD3 + "Known Packages", "C:\\Quillet\\D3\\qub102d3.dpl", "Other");
       },
       "changed value \"C:\\Quillet\\D3\\qub102d3.dpl\" of HKEY_CURRENT_USER\\" + kD3 +
           "Known Packages: it no longer holds what the installation wrote"},
      {"our search-path element removed, the user's own added",
       [](VerifyTest&) {
         itest::WriteString(RootKey::CurrentUser, kD3 + "Library", "SearchPath", "$(DELPHI)\\Lib;C:\\Mine");
       },
       "missing our element C:\\Quillet\\D3 in value \"SearchPath\" of HKEY_CURRENT_USER\\" + kD3 + "Library",
       "$(DELPHI)\\Lib;C:\\Mine"},
      {"the user's own element added to the search path",
       [](VerifyTest&) {
         itest::WriteString(RootKey::CurrentUser, kD3 + "Library", "SearchPath",
                            "C:\\Mine;$(DELPHI)\\Lib;C:\\Quillet\\D3;C:\\Yours");
       },
       "", "C:\\Mine;$(DELPHI)\\Lib;C:\\Yours"},
      {"a contents line removed",
       [](VerifyTest& T) {
         std::string Text = testsupport::ReadHostFile(T.Host(kD4Help));
         const std::size_t At = Text.find(":Include QUILLETB.CNT");
         ASSERT_NE(At, std::string::npos);
         Text.erase(At, Text.find('\n', At) + 1 - At);
         testsupport::WriteHostFile(T.Host(kD4Help), Text);
       },
       "missing \":Include QUILLETB.CNT\" in C:\\Program Files (x86)\\Borland\\Delphi4\\Help\\Delphi4.Cnt"},
      {"the Add/Remove entry deleted",
       [](VerifyTest&) {
         install::TRegistryWrapper Registry(RootKey::LocalMachine);
         Registry.SelectKey(kUninstallEntryKey);
         std::vector<install::TValueText> Values;
         Registry.ListValuePairs(Values);
         for (const install::TValueText& Value : Values) Registry.RemoveValue(Value.Name);
         Registry.DeleteKey(kUninstallEntryKey);
         ASSERT_FALSE(itest::KeyExists(RootKey::LocalMachine, kUninstallEntryKey));
       },
       "missing the Add/Remove entry HKEY_LOCAL_MACHINE\\" + std::string(kUninstallEntryKey)},
  };
}

}  // namespace

// After an installation of every part, each damage is named exactly, as the
// only problem, with exit status 7; what leaves the installation whole (a
// folder of the user's own added to a search path) is intact, status 0.
TEST_F(VerifyTest, EachDamageIsNamedExactly) {
  for (const TDamage& C : Damages()) {
    SCOPED_TRACE(C.Name);
    TearDown();
    fs::remove_all(PrefixRoot());
    SetUp();
    InstallOnDemoPrefix();
    C.Damage(*this);
    std::string Out;
    const int Status = Verify(Out);
    if (C.Problem.empty()) {
      EXPECT_EQ(Status, 0) << Out;
      EXPECT_EQ(ProblemLines(Out), std::vector<std::string>{}) << Out;
      EXPECT_NE(Out.find("Quillet Setup: intact: 16 files, 9 values, 4 help lines\n"), std::string::npos) << Out;
    } else {
      EXPECT_EQ(Status, 7) << Out;
      EXPECT_EQ(ProblemLines(Out), std::vector<std::string>{C.Problem}) << Out;
      EXPECT_NE(Out.find("Quillet Setup: 1 problem: " + C.Problem + "\n"), std::string::npos) << Out;
    }
  }
}

// The lines come grouped by part, each thing once, the uninstaller copy among
// the files, and no window is needed.
TEST_F(VerifyTest, LinesComeGroupedByPart) {
  InstallOnDemoPrefix();
  std::string Out;
  ASSERT_EQ(Verify(Out), 0) << Out;
  std::size_t Last = 0;
  for (const std::string& Line : std::vector<std::string>{
           "files:\n", "  ok       C:\\Quillet\\D3\\qub102d3.dpl\n", "  ok       C:\\Quillet\\Uninstall-Quillet\n",
        "registry values:\n", "  ok       value \"Quillet BDE\" of HKEY_CURRENT_USER\\" + kD4 + "Palette\n",
        "help contents lines:\n",
        "  ok       \":Link QUILLETB.HLP\" in C:\\Program Files (x86)\\Borland\\Delphi 3\\Help\\Delphi3.Cnt\n",
        "Add/Remove entry:\n"}) {
    const std::size_t At = Out.find(Line, Last);
    EXPECT_NE(At, std::string::npos) << Line << Out;
    if (At != std::string::npos) Last = At;
  }
  EXPECT_EQ(Out.find("\"SearchPath\" of"), Out.rfind("\"SearchPath\" of")) << Out;
}

// An uninstaller copy that matches the record but not this program's own
// stub is of another build: reported as such, not as a problem.
TEST_F(VerifyTest, AnUninstallerOfAnotherBuildIsNoProblem) {
  InstallOnDemoPrefix();
  testsupport::WriteHostFile(FDir.Path("uninstaller-source"), "another build of the program");
  std::string Out;
  EXPECT_EQ(Verify(Out), 0) << Out;
  EXPECT_NE(Out.find("  ok       C:\\Quillet\\Uninstall-Quillet: the uninstaller of another build of setup, as "
                     "recorded\n"),
            std::string::npos)
      << Out;
}

namespace {

// Lines that make a record one the uninstall refuses: damaged, or forged to
// reach outside the installation; and the start of the refusal.
struct TForgedLine {
  const char* Line;
  const char* Refusal;
};
std::vector<TForgedLine> ForgedLines() {
  return {
      {"created directory \"C:\\Quillet\"", "C:\\Quillet\\Uninstall.txt cannot be read: line "},
      {"created folder \"C:\\Other\"", "C:\\Quillet\\Uninstall.txt cannot be taken back: line "},
      {"wrote file \"C:\\windows\\win.ini\" size 1 crc 00000000 new",
       "C:\\Quillet\\Uninstall.txt cannot be taken back: line "},
  };
}

}  // namespace

// A damaged or forged record, or none, is refused as the uninstall refuses
// it, with nothing changed.
TEST_F(VerifyTest, ARecordTheUninstallRefusesIsRefused) {
  InstallOnDemoPrefix();
  const std::string Record = testsupport::ReadHostFile(Host("Quillet/Uninstall.txt"));
  for (const TForgedLine& C : ForgedLines()) {
    SCOPED_TRACE(C.Line);
    testsupport::WriteHostFile(Host("Quillet/Uninstall.txt"), Record + C.Line + "\n");
    std::string Out;
    EXPECT_EQ(Verify(Out), 4) << Out;
    EXPECT_NE(Out.find(C.Refusal), std::string::npos) << Out;
    EXPECT_EQ(Out.find("ok "), std::string::npos) << Out;
  }
  testsupport::WriteHostFile(Host("Quillet/Uninstall.txt"), Record);
  std::string Out;
  EXPECT_EQ(Verify(Out, {"--dir=C:\\Nothing"}), 4) << Out;
  EXPECT_NE(Out.find("There is no uninstall record in C:\\Nothing"), std::string::npos) << Out;
}

// Another run at work, or a journal waiting to be taken back: refused at
// once, the lock not taken and the journal left as it is.
TEST_F(VerifyTest, ABusyPrefixOrAWaitingJournalIsRefused) {
  InstallOnDemoPrefix();
  {
    const std::string LockPath = PrefixRoot() + "/.quillet-setup.lock";
    testsupport::WriteHostFile(LockPath, "12345\n");
    const int Fd = ::open(LockPath.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(Fd, 0);
    ASSERT_EQ(::flock(Fd, LOCK_EX | LOCK_NB), 0);
    std::string Out;
    EXPECT_EQ(Verify(Out), 4) << Out;
    EXPECT_NE(Out.find("another Quillet Setup run is working on this Wine prefix (process 12345 holds the lock"),
              std::string::npos)
        << Out;
    ::close(Fd);
    // A lock file no run holds is no refusal.
    EXPECT_EQ(Verify(Out), 0) << Out;
    fs::remove(LockPath);
  }
  testsupport::WriteHostFile(JournalHostPath(), "left by a run that was cut short\n");
  std::string Out;
  EXPECT_EQ(Verify(Out), 4) << Out;
  EXPECT_NE(Out.find("an interrupted run of setup waits to be taken back"), std::string::npos) << Out;
  EXPECT_EQ(testsupport::ReadHostFile(JournalHostPath()), "left by a run that was cut short\n");
}

// While the prefix's wineserver runs it reads the hives on disk at once,
// saying that they may lag behind.
TEST_F(VerifyTest, ARunningWineserverIsNotWaitedFor) {
  InstallOnDemoPrefix();
  itest::FakeWineserver Server(PrefixRoot(), FDir.Path() + "/wine-server");
  ASSERT_TRUE(Server.Locked());
  std::string Out;
  EXPECT_EQ(Verify(Out), 0) << Out;
  EXPECT_NE(Out.find("Wine may not have written its latest changes yet"), std::string::npos) << Out;
}

// With two installations: an older one is checked for its own folder and
// search-path element only; the shared things come under the newest, which
// is the one checked without --dir.
TEST_F(VerifyTest, AnOlderInstallationIsCheckedForItsOwnPartsOnly) {
  InstallOnDemoPrefix("C:\\A");
  RunInstall(itest::Everything("C:\\B"));
  fs::remove(Host("windows/syswow64/qub102r3.dpl"));
  fs::remove(Host("A/D4/qub102d4.bpl"));
  std::string Text = testsupport::ReadHostFile(Host(kD3Help));
  Text.erase(Text.find(":Link QUILLETB.HLP"), std::string(":Link QUILLETB.HLP").size() + 1);
  testsupport::WriteHostFile(Host(kD3Help), Text);
  std::string Out;
  EXPECT_EQ(Verify(Out, {"--dir=C:\\A"}), 7) << Out;
  EXPECT_EQ(ProblemLines(Out), std::vector<std::string>{"missing C:\\A\\D4\\qub102d4.bpl"}) << Out;
  EXPECT_NE(Out.find("setup --verify --dir=C:\\B"), std::string::npos) << Out;
  EXPECT_NE(Out.find("  ok       value \"SearchPath\" of HKEY_CURRENT_USER\\" + kD3 + "Library\n"), std::string::npos)
      << Out;
  EXPECT_EQ(Out.find("Add/Remove entry:"), std::string::npos) << Out;

  EXPECT_EQ(Verify(Out), 7) << Out;
  EXPECT_NE(Out.find("verifying the installation in C:\\B"), std::string::npos) << Out;
  // The help lines only the older installation added are checked with it.
  EXPECT_EQ(ProblemLines(Out),
            (std::vector<std::string>{"missing C:\\windows\\system32\\qub102r3.dpl",
                                      "missing \":Link QUILLETB.HLP\" in C:\\Program Files (x86)\\Borland\\Delphi "
                                      "3\\Help\\Delphi3.Cnt"}))
      << Out;
  EXPECT_NE(Out.find("  ok       value \"Quillet BDE\" of HKEY_CURRENT_USER\\" + kD3 + "Palette\n"), std::string::npos)
      << Out;
}

// The exit statuses are in --help.
TEST_F(VerifyTest, TheHelpNamesTheOptionAndItsStatuses) {
  std::string Out;
  EXPECT_EQ(RunSetup({"--verify", "--help"}, &Out), 0);
  EXPECT_NE(Out.find("setup --verify [--dir=WINDOWS_PATH] [--log FILE]"), std::string::npos) << Out;
  EXPECT_NE(Out.find("  7  of --verify: problems were found"), std::string::npos) << Out;
  std::string Err;
  EXPECT_EQ(RunSetup({"--verify", "--components=d3"}, &Out, &Err), 2);
  EXPECT_NE(Err.find("\"--components=d3\" does not go with --verify"), std::string::npos) << Err;
}

// --- setup --repair ---

class RepairTest : public VerifyTest {
 protected:
  // "setup --repair --unattended ARGS": its exit status, and what it printed
  // in Out (standard output and error together).
  int Repair(std::string& Out, std::vector<std::string> Args = {}) {
    Args.insert(Args.begin(), {"--repair", "--unattended"});
    std::string Err;
    const int Status = RunSetup(Args, &Out, &Err);
    Out += Err;
    return Status;
  }
  // The repair refuses with status 4, saying Refusal, and changes nothing.
  void ExpectRefused(const std::string& Refusal) {
    const std::vector<std::string> Before = Snapshot();
    std::string Out;
    EXPECT_EQ(Repair(Out), 4) << Out;
    EXPECT_NE(Out.find(Refusal), std::string::npos) << Out;
    EXPECT_EQ(Out.find("to put back:"), std::string::npos) << Out;
    EXPECT_EQ(Differences(Before, Snapshot()), "");
    EXPECT_FALSE(fs::exists(JournalHostPath()));
  }
};

// Each damage the check names is put back; then the check finds the
// installation intact, and the uninstall still leaves the prefix as it was
// before the installation (but for the user's own edit of a search path).
TEST_F(RepairTest, EachDamageIsPutBackAndTheUninstallStillTakesEverythingBack) {
  for (const TDamage& C : Damages()) {
    SCOPED_TRACE(C.Name);
    TearDown();
    fs::remove_all(PrefixRoot());
    SetUp();
    const std::vector<std::string> Before = InstallOnDemoPrefix();
    C.Damage(*this);
    std::string Out;
    EXPECT_EQ(Verify(Out), C.Problem.empty() ? 0 : 7) << Out;
    EXPECT_EQ(ProblemLines(Out), C.Problem.empty() ? std::vector<std::string>{} : std::vector<std::string>{C.Problem})
        << Out;

    EXPECT_EQ(Repair(Out), 0) << Out;
    if (C.Problem.empty()) {
      EXPECT_NE(Out.find("nothing to put back: the installation is intact"), std::string::npos) << Out;
    } else {
      EXPECT_NE(Out.find("to put back:\n  " + C.Problem), std::string::npos) << Out;
      EXPECT_NE(Out.find("put back 1 thing; the installation in C:\\Quillet is whole again"), std::string::npos) << Out;
    }
    EXPECT_FALSE(fs::exists(JournalHostPath()));
    EXPECT_EQ(Verify(Out), 0) << Out;

    if (!C.UserSearchPath) {
      ExpectTakenBack(Before);
      continue;
    }
    std::string Err;
    EXPECT_EQ(RunSetup({"--uninstall"}, &Out, &Err), 0) << Out << Err;
    EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kD3 + "Library", "SearchPath"), C.UserSearchPath);
    itest::WriteString(RootKey::CurrentUser, kD3 + "Library", "SearchPath",
                       "$(DELPHI)\\Lib;$(DELPHI)\\Bin;$(DELPHI)\\Imports");
    EXPECT_EQ(Differences(Before, Snapshot()), "");
  }
}

// Several things at once: a file the installation made and the user changed
// comes first and is put back keeping no copy of the changed one; a file the
// installation replaced keeps the copy of the one before the installation,
// which the uninstall then puts back.
TEST_F(RepairTest, ChangedFilesArePutBackKeepingOnlyTheCopyOfBeforeTheInstallation) {
  UseDemoPrefixAndPayload();
  fs::create_directories(Host("Quillet/Help"));
  testsupport::WriteHostFile(Host("Quillet/Help/QUILLETB.CNT"), "the user's contents before");
  const std::vector<std::string> Before = Snapshot();
  RunInstall(itest::Everything());
  testsupport::WriteHostFile(Host("Quillet/Help/QUILLETB.CNT"), "changed after the installation");
  testsupport::WriteHostFile(Host("Quillet/Help/QUILLETB.HLP"), "changed after the installation");
  fs::remove(Host("Quillet/D4/qub102d4.bpl"));
  RemoveValue(RootKey::CurrentUser, kD4 + "Known Packages", "C:\\Quillet\\D4\\qub102d4.bpl");

  std::string Out;
  ASSERT_EQ(Repair(Out), 0) << Out;
  const std::size_t List = Out.find("to put back:\n");
  ASSERT_NE(List, std::string::npos) << Out;
  EXPECT_EQ(Out.find("  changed C:\\Quillet\\Help\\QUILLETB.HLP: "), List + 13) << Out;
  EXPECT_NE(Out.find("(the installation made this file; the changed one is not kept)"), std::string::npos) << Out;
  EXPECT_NE(Out.find("put back 4 things"), std::string::npos) << Out;
  EXPECT_EQ(testsupport::ReadHostFile(Host("Quillet/Help/QUILLETB.HLP")), "content of help/QUILLETB.HLP");
  EXPECT_EQ(testsupport::ReadHostFile(Host("Quillet/D4/qub102d4.bpl")), "content of d4/qub102d4.bpl");
  std::vector<std::string> Kept;
  for (const auto& Entry : fs::directory_iterator(Host("Quillet/Uninstall-backups")))
    Kept.push_back(Entry.path().filename().string());
  EXPECT_EQ(Kept, std::vector<std::string>{"QUILLETB.CNT"});
  EXPECT_EQ(testsupport::ReadHostFile(Host("Quillet/Uninstall-backups/QUILLETB.CNT")), "the user's contents before");
  EXPECT_EQ(Verify(Out), 0) << Out;
  ExpectTakenBack(Before);
}

// A part the installation did not choose is not added.
TEST_F(RepairTest, APartNotChosenIsNotAdded) {
  UseDemoPrefixAndPayload();
  const std::vector<std::string> Before = Snapshot();
  RunInstall({.DestDir = "C:\\Quillet", .Delphi3 = true});
  fs::remove(Host("Quillet/D3/qub102d3.dpl"));
  std::string Out;
  ASSERT_EQ(Repair(Out), 0) << Out;
  EXPECT_TRUE(fs::exists(Host("Quillet/D3/qub102d3.dpl")));
  EXPECT_FALSE(fs::exists(Host("Quillet/D4")));
  EXPECT_FALSE(fs::exists(Host("Quillet/Help")));
  EXPECT_FALSE(itest::ReadString(RootKey::CurrentUser, kD4 + "Palette", "Quillet BDE").has_value());
  ExpectTakenBack(Before);
}

// The payload must be the one the record describes: one of another build is
// refused, naming the first file that differs, before any change.
TEST_F(RepairTest, APayloadOfAnotherBuildIsRefusedNamingTheFile) {
  InstallOnDemoPrefix();
  fs::remove(Host("Quillet/D3/qub102d3.dpl"));
  fs::remove(Host("Quillet/D4/qub102d4.bpl"));
  std::vector<testsupport::ZipEntry> Entries = itest::SmallPayloadEntries();
  for (testsupport::ZipEntry& E : Entries)
    if (E.Name == "d4/qub102d4.bpl") E = testsupport::Stored(E.Name, testsupport::ToBytes("another build"));
  UsePayloadArchive(testsupport::BuildZip(Entries));
  ExpectRefused("This setup is of another build than the installation in C:\\Quillet: its d4/qub102d4.bpl for "
                "C:\\Quillet\\D4\\qub102d4.bpl has size 13, CRC-32 " + CrcText("another build"));

  // The uninstaller copy comes from this program itself.
  UsePayloadArchive(itest::SmallPayload());
  fs::remove(Host("Quillet/Uninstall-Quillet"));
  const std::string OwnBuild = testsupport::ReadHostFile(FDir.Path("uninstaller-source"));
  testsupport::WriteHostFile(FDir.Path("uninstaller-source"), "another build of the program");
  ExpectRefused("This setup is of another build than the installation in C:\\Quillet: its uninstaller for "
                "C:\\Quillet\\Uninstall-Quillet has size 28");

  // An entry it needs that does not decode to its CRC-32 is refused as the
  // installation refuses it.
  testsupport::WriteHostFile(FDir.Path("uninstaller-source"), OwnBuild);
  Entries = itest::SmallPayloadEntries();
  for (testsupport::ZipEntry& E : Entries)
    if (E.Name == "d3/qub102d3.dpl") E.Data.back() ^= 1;
  UsePayloadArchive(testsupport::BuildZip(Entries));
  ExpectRefused("The setup files are damaged: d3/qub102d3.dpl (Failed CRC Check)");
}

// A damaged or forged record is refused as the uninstall refuses it, with
// nothing changed.
TEST_F(RepairTest, ARecordTheUninstallRefusesIsRefusedWithNothingChanged) {
  InstallOnDemoPrefix();
  fs::remove(Host("Quillet/D3/qub102d3.dpl"));
  const std::string Record = testsupport::ReadHostFile(Host("Quillet/Uninstall.txt"));
  for (const TForgedLine& C : ForgedLines()) {
    SCOPED_TRACE(C.Line);
    testsupport::WriteHostFile(Host("Quillet/Uninstall.txt"), Record + C.Line + "\n");
    ExpectRefused(C.Refusal);
  }
}

// An older installation gets back only what the check looks at for it: its
// own folder and search-path element.
TEST_F(RepairTest, AnOlderInstallationGetsBackItsOwnPartsOnly) {
  InstallOnDemoPrefix("C:\\A");
  RunInstall(itest::Everything("C:\\B"));
  fs::remove(Host("windows/syswow64/qub102r3.dpl"));
  fs::remove(Host("A/D4/qub102d4.bpl"));
  std::string Out;
  ASSERT_EQ(Repair(Out, {"--dir=C:\\A"}), 0) << Out;
  EXPECT_NE(Out.find("setup --repair --dir=C:\\B"), std::string::npos) << Out;
  EXPECT_TRUE(fs::exists(Host("A/D4/qub102d4.bpl")));
  EXPECT_FALSE(fs::exists(Host("windows/syswow64/qub102r3.dpl")));
  ASSERT_EQ(Repair(Out), 0) << Out;
  EXPECT_TRUE(fs::exists(Host("windows/syswow64/qub102r3.dpl")));
}

// The option is in --help, and what does not go with it is refused.
TEST_F(RepairTest, TheHelpNamesTheOption) {
  std::string Out, Err;
  EXPECT_EQ(RunSetup({"--repair", "--help"}, &Out), 0);
  EXPECT_NE(Out.find("setup --repair [--dir=WINDOWS_PATH] [--unattended] [--log FILE]"), std::string::npos) << Out;
  EXPECT_NE(Out.find("of --repair: problems are left"), std::string::npos) << Out;
  EXPECT_EQ(RunSetup({"--repair", "--components=d3"}, &Out, &Err), 2);
  EXPECT_NE(Err.find("\"--components=d3\" does not go with --repair"), std::string::npos) << Err;
}

namespace {

// A window's stand-in: answers the question as told, and keeps what it was
// shown.
class TAnsweringRepairView : public TRepairView {
 public:
  explicit TAnsweringRepairView(bool Answer) : FAnswer(Answer) {}
  bool Confirm(const std::vector<std::string>& Lines) override {
    Asked = Lines;
    return FAnswer;
  }
  void Progress(int Done, int Count, const std::string& Text) override {
    Shown.push_back(std::to_string(Done) + "/" + std::to_string(Count) + " " + Text);
  }
  void ShowResult(int ExitCode, const std::string&) override { Result = ExitCode; }
  std::vector<std::string> Asked, Shown;
  int Result = -1;

 private:
  bool FAnswer;
};

}  // namespace

// With a window and without --unattended the repair asks first, the changed
// file the installation made at the head of the list: declined, nothing is
// changed (status 4); accepted, each thing's progress is shown. With
// --unattended it does not ask.
TEST_F(RepairTest, TheWindowAsksFirstUnlessUnattended) {
  const std::vector<std::string> Before = InstallOnDemoPrefix();
  fs::remove(Host("Quillet/D3/qub102d3.dpl"));
  testsupport::WriteHostFile(Host("Quillet/Help/QUILLETB.HLP"), "edited");
  const std::vector<std::string> Damaged = Snapshot();
  const std::string Hlp = "changed C:\\Quillet\\Help\\QUILLETB.HLP: size 6, CRC-32 " + CrcText("edited") +
                          ", recorded size 28, CRC-32 " + CrcText("content of help/QUILLETB.HLP") +
                          " (the installation made this file; the changed one is not kept)";
  const std::string Dpl = "missing C:\\Quillet\\D3\\qub102d3.dpl";
  for (const bool Answer : {false, true}) {
    SCOPED_TRACE(Answer ? "accepted" : "declined");
    TAnsweringRepairView View(Answer);
    SetRepairView(&View);
    std::string Out, Err;
    const int Status = RunSetup({"--repair"}, &Out, &Err);
    SetRepairView(nullptr);
    EXPECT_EQ(View.Asked, (std::vector<std::string>{Hlp, Dpl}));
    EXPECT_EQ(View.Result, Status);
    if (!Answer) {
      EXPECT_EQ(Status, 4) << Out << Err;
      EXPECT_NE(Err.find("the repair was not confirmed; nothing was changed"), std::string::npos) << Err;
      EXPECT_EQ(View.Shown, std::vector<std::string>{});
      EXPECT_EQ(Differences(Damaged, Snapshot()), "");
    } else {
      EXPECT_EQ(Status, 0) << Out << Err;
      EXPECT_EQ(View.Shown, (std::vector<std::string>{"1/2 " + Hlp, "2/2 " + Dpl}));
    }
  }
  fs::remove(Host("Quillet/D3/qub102d3.dpl"));
  TAnsweringRepairView Declining(false);
  SetRepairView(&Declining);
  std::string Out;
  EXPECT_EQ(Repair(Out), 0) << Out;
  SetRepairView(nullptr);
  EXPECT_EQ(Declining.Asked, std::vector<std::string>{});
  ExpectTakenBack(Before);
}
