// The shared database location and the help integration.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <vector>

#include "install/globalstrings.h"
#include "install/help_integration.h"
#include "install/uninstall.h"
#include "install/uninstall_record.h"
#include "install_support.h"
#include "platform/exceptions.h"

namespace {

using namespace install;

// The steps run on their own, outside an installation run: nothing is journaled.
TRunContext NoRun;
using plat::RootKey;

// The machine hive gives a Delphi 3 root and the Program Files folder. It also holds an existing
// Windows Help key, so help registration has a key to write under.
const char kMachine[] = R"(
[Software\\Borland\\Delphi\\3.0] 1700000000
"RootDir"="C:\\D3"

[Software\\Microsoft\\Windows\\CurrentVersion] 1700000000
"ProgramFilesDir"="C:\\Program Files"

[Software\\Microsoft\\Windows\\Help] 1700000000
"Delphi3.hlp"="C:\\D3\\Help"
)";

// The two directive lines exactly as they are inserted into a CR LF file.
const char kLink[] = ":Link QUILLETB.HLP\r\n";
const char kInclude[] = ":Include QUILLETB.CNT\r\n";

// Setup builds a prefix from kMachine with an empty user hive, creates both Help folders on the
// host and sets the global folder strings that the steps read.
class HelpTest : public itest::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    UseMinimalPrefix(kMachine, "");
    std::filesystem::create_directories(Host("D3/Help"));
    std::filesystem::create_directories(Host("D4/Help"));
    st_ProgramFilesDir = "C:\\Program Files";
    st_DestDir = "C:\\Quillet";
    st_Delphi3Root = "C:\\D3";
    st_Delphi4Root = "C:\\D4";
  }
  // Maps a drive C path to the host: "D3/Help" gives "<prefix>/drive_c/D3/Help".
  std::string Host(const std::string& Rest) { return PrefixRoot() + "/drive_c/" + Rest; }
};

// The two directive lines with a given line ending.
std::string Directives(const std::string& Ending) {
  // Directives("\n") gives ":Link QUILLETB.HLP\n:Include QUILLETB.CNT\n".
  return ":Link QUILLETB.HLP" + Ending + ":Include QUILLETB.CNT" + Ending;
}

TEST_F(HelpTest, ContentsFileGetsBothDirectivesBeforeItsLastLine) {
  // The directives go in front of the last line. For "a\r\nb\r\nc\r\n" the last line is "c", so
  // they land between "b" and "c"; an empty file ends up holding only the two lines.
  const std::string L = kLink, I = kInclude;
  // The lines already there keep their bytes; the new ones end as the file's
  // lines do, with CR LF when they disagree or none has an ending.
  struct Case {
    const char* What;
    std::string Before, After;
  } Cases[] = {
      {"CR LF lines", "a\r\nb\r\nc\r\n", "a\r\nb\r\n" + L + I + "c\r\n"},
      {"LF lines", "a\nb\n", "a\n" + Directives("\n") + "b\n"},
      {"LF lines, last one unended", "a\nb", "a\n" + Directives("\n") + "b"},
      {"CR lines, last one unended", "a\rb", "a\r" + Directives("\r") + "b"},
      {"mixed endings", "a\nb\r\nc\rd", "a\nb\r\nc\r" + L + I + "d"},
      {"last line includes another file", ":Base x.hlp\r\n:Include vcl3.cnt\r\n",
       ":Base x.hlp\r\n" + L + I + ":Include vcl3.cnt\r\n"},
      {"one line without an ending", "x", L + I + "x"},
      {"one LF line", "x\n", Directives("\n") + "x\n"},
      {"ending in an empty line", "a\r\n\r\n", "a\r\n" + L + I + "\r\n"},
      {"ANSI text kept as bytes", "caf\xe9\r\nend\r\n", "caf\xe9\r\n" + L + I + "end\r\n"},
      {"no lines at all", "", L + I},
  };
  // Each case overwrites the same file first, so no case sees the previous case's edit.
  for (const Case& C : Cases) {
    testsupport::WriteHostFile(Host("D3/Help/Delphi3.Cnt"), C.Before);
    AddHelpContents(NoRun, "C:\\D3\\Help\\Delphi3.Cnt");
    EXPECT_EQ(testsupport::ReadHostFile(Host("D3/Help/Delphi3.Cnt")), C.After) << C.What;
  }
}

// What the installation adds, the uninstall takes out: the file comes back
// with its own bytes whatever its line endings.
TEST_F(HelpTest, InstallThenUninstallGivesTheContentsFileBackByteForByte) {
  struct Case {
    const char* What;
    std::string Content;
  } Cases[] = {
      {"LF lines", ":Base delphi3.hlp\n1 Delphi Help\n:Include vcl3.cnt\n"},
      {"CR LF lines", ":Base delphi3.hlp\r\n1 Delphi Help\r\n:Include vcl3.cnt\r\n"},
      {"last line without an ending", ":Base delphi3.hlp\r\n1 Delphi Help\r\n:Include vcl3.cnt"},
      {"LF lines, last one without an ending", ":Base delphi3.hlp\n:Include vcl3.cnt"},
      {"CR lines", ":Base delphi3.hlp\r:Include vcl3.cnt\r"},
      {"mixed endings", ":Base delphi3.hlp\n1 Delphi Help\r\n:Include vcl3.cnt\r"},
      {"one line without an ending", ":Include vcl3.cnt"},
      {"no lines at all", ""},
  };
  // The destination folder must exist for the record that Run commits.
  std::filesystem::create_directories(Host("Quillet"));
  for (const Case& C : Cases) {
    testsupport::WriteHostFile(Host("D3/Help/Delphi3.Cnt"), C.Content);
    {
      // Run journals into the destination's uninstall record; its block ends it before Uninstall
      // reads that record.
      TRunContext Run(UninstallRecordPath("C:\\Quillet"));
      AddHelpContents(Run, "C:\\D3\\Help\\Delphi3.Cnt");
      CommitRecord(Run);
    }
    // Confirms the edit happened, so the byte-for-byte comparison after Uninstall is not met by a
    // file that was never changed.
    EXPECT_NE(testsupport::ReadHostFile(Host("D3/Help/Delphi3.Cnt")).find(":Link QUILLETB.HLP"), std::string::npos)
        << C.What;
    const TUninstallReport Report = Uninstall("C:\\Quillet");
    EXPECT_TRUE(Report.RecordRemoved) << C.What;
    EXPECT_EQ(testsupport::ReadHostFile(Host("D3/Help/Delphi3.Cnt")), C.Content) << C.What;
  }
}

TEST_F(HelpTest, ContentsFileThatMentionsTheHelpFileIsLeftByteForByte) {
  // Any mention of the help file's name, in any letter case and not only as a :Link line, leaves
  // the file untouched.
  for (const std::string Before : {"a\n:link quilletb.hlp\nb", "x\r\nsee QuilletB.Hlp here\r\n"}) {
    testsupport::WriteHostFile(Host("D3/Help/Delphi3.Cnt"), Before);
    AddHelpContents(NoRun, "C:\\D3\\Help\\Delphi3.Cnt");
    EXPECT_EQ(testsupport::ReadHostFile(Host("D3/Help/Delphi3.Cnt")), Before);
  }
}

TEST_F(HelpTest, MissingContentsFileFailsNamingIt) {
  try {
    AddHelpContents(NoRun, "C:\\D3\\Help\\Delphi3.Cnt");
    FAIL() << "no error for a missing file";
  } catch (const plat::EFOpenError& E) {
    // The message names the Windows path and then, on a second line, the system's text.
    EXPECT_EQ(E.Message(), "Cannot open file C:\\D3\\Help\\Delphi3.Cnt\nThe system cannot find the file specified.");
  }
}

// Makes writes beyond a few bytes fail, as a full disk would.
class FileSizeLimit {
 public:
  // Saves the current file-size limit, then ignores SIGXFSZ so that a write past the limit fails
  // instead of ending the process. Only the soft limit is lowered, so the destructor can raise it
  // back.
  explicit FileSizeLimit(rlim_t Bytes) {
    ::getrlimit(RLIMIT_FSIZE, &FSaved);
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit = FSaved;
    Limit.rlim_cur = Bytes;
    ::setrlimit(RLIMIT_FSIZE, &Limit);
  }
  // Restores the limit and then the previous handler.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FSaved);
    std::signal(SIGXFSZ, FOldHandler);
  }

 private:
  rlimit FSaved{};
  void (*FOldHandler)(int) = nullptr;
};

TEST_F(HelpTest, FailedRewriteLeavesTheOldFileWholeAndNoTemporaryFile) {
  const std::string Before = ":Base delphi3.hlp\r\n1 Delphi Help\r\n:Include vcl3.cnt\r\n";
  testsupport::WriteHostFile(Host("D3/Help/Delphi3.Cnt"), Before);
  try {
    // 16 bytes is less than the rewritten file needs. The limit object lives inside the try block,
    // so the throw lifts the limit before the checks read the file.
    FileSizeLimit Limit(16);
    AddHelpContents(NoRun, "C:\\D3\\Help\\Delphi3.Cnt");
    ADD_FAILURE() << "the rewrite did not fail";
  } catch (const plat::EFCreateError& E) {
    EXPECT_EQ(E.Message(), "Cannot create file C:\\D3\\Help\\Delphi3.Cnt\nThe file size exceeds the limit allowed and cannot be saved.");
  }
  EXPECT_EQ(testsupport::ReadHostFile(Host("D3/Help/Delphi3.Cnt")), Before);
  // The folder holds only the original file, so no temporary file was left behind.
  EXPECT_EQ(itest::FolderEntries(Host("D3/Help")), std::vector<std::string>{"Delphi3.Cnt"});
}

TEST_F(HelpTest, ReadOnlyFolderRefusesTheRewriteAndKeepsTheFile) {
  const std::string Before = "a\r\nb\r\n";
  testsupport::WriteHostFile(Host("D3/Help/Delphi3.Cnt"), Before);
  ::chmod(Host("D3/Help").c_str(), 0555);
  itest::ObeyPermissions Obey;
  if (!Obey.Works()) GTEST_SKIP() << "file permissions cannot be enforced for this process";
  EXPECT_THROW(AddHelpContents(NoRun, "C:\\D3\\Help\\Delphi3.Cnt"), plat::EFCreateError);
  EXPECT_EQ(testsupport::ReadHostFile(Host("D3/Help/Delphi3.Cnt")), Before);
  EXPECT_EQ(itest::FolderEntries(Host("D3/Help")), std::vector<std::string>{"Delphi3.Cnt"});
}

TEST_F(HelpTest, DatabasePathIsRecordedUnderTheMakersKey) {
  // The Databases value is st_ProgramFilesDir followed by st_DatabaseSubPath, as the second write
  // with "\Shared\Db" shows.
  RecordDatabasePath(NoRun);
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases"),
            "C:\\Program Files\\Kelverin\\Common\\Databases");
  // Keys present: written again, following a replaced sub-path.
  st_DatabaseSubPath = "\\Shared\\Db";
  RecordDatabasePath(NoRun);
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases"),
            "C:\\Program Files\\Shared\\Db");
}

// Only Delphi 3 is chosen. Both help files are registered to st_DestDir plus "\Help", and only
// Delphi3.Cnt gets the directives.
TEST_F(HelpTest, HelpIsRegisteredAndLinkedForTheChosenIdesOnly) {
  testsupport::WriteHostFile(Host("D3/Help/Delphi3.Cnt"), "a\r\nb\r\n");
  testsupport::WriteHostFile(Host("D4/Help/Delphi4.Cnt"), "c\r\nd\r\n");
  b_Help = b_Delphi3 = true;
  IntegrateHelp(NoRun);
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\Help", "QUILLETB.HLP"),
            "C:\\Quillet\\Help");
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\Help", "QUILLETB.CNT"),
            "C:\\Quillet\\Help");
  EXPECT_EQ(testsupport::ReadHostFile(Host("D3/Help/Delphi3.Cnt")), std::string("a\r\n") + kLink + kInclude + "b\r\n");
  EXPECT_EQ(testsupport::ReadHostFile(Host("D4/Help/Delphi4.Cnt")), "c\r\nd\r\n");
}

// Help without any IDE flag writes no Help value and leaves the contents file as it was.
TEST_F(HelpTest, HelpWithoutAnyIdeTouchesNothing) {
  testsupport::WriteHostFile(Host("D3/Help/Delphi3.Cnt"), "a\r\nb\r\n");
  b_Help = true;
  IntegrateHelp(NoRun);
  EXPECT_EQ(itest::ReadString(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\Help", "QUILLETB.HLP"),
            std::nullopt);
  EXPECT_EQ(testsupport::ReadHostFile(Host("D3/Help/Delphi3.Cnt")), "a\r\nb\r\n");
}

TEST_F(HelpTest, AbsentHelpKeyIsSkippedButContentsAreLinked) {
  // A second prefix is built with empty hives, so there is no Windows Help key; st_Delphi4Root
  // "C:\D4" maps to nohelp/drive_c/D4.
  plat::UsePrefix("");
  itest::WriteMinimalPrefix(FDir.Path() + "/nohelp", "", "");
  plat::UsePrefix(FDir.Path() + "/nohelp");
  std::filesystem::create_directories(FDir.Path() + "/nohelp/drive_c/D4/Help");
  testsupport::WriteHostFile(FDir.Path() + "/nohelp/drive_c/D4/Help/Delphi4.Cnt", "x\r\n");
  b_Help = b_Delphi4 = true;
  IntegrateHelp(NoRun);
  EXPECT_FALSE(itest::KeyExists(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\Help"));
  EXPECT_EQ(testsupport::ReadHostFile(FDir.Path() + "/nohelp/drive_c/D4/Help/Delphi4.Cnt"),
            std::string(kLink) + kInclude + "x\r\n");
}

// Delphi3.Cnt does not exist, so the step throws on it, and Delphi4.Cnt is left unedited.
TEST_F(HelpTest, FailingDelphi3ContentsLeavesDelphi4Unedited) {
  testsupport::WriteHostFile(Host("D4/Help/Delphi4.Cnt"), "c\r\nd\r\n");
  b_Help = b_Delphi3 = b_Delphi4 = true;
  EXPECT_THROW(IntegrateHelp(NoRun), plat::EFOpenError);
  EXPECT_EQ(testsupport::ReadHostFile(Host("D4/Help/Delphi4.Cnt")), "c\r\nd\r\n");
}

}  // namespace
