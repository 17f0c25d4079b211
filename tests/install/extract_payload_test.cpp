// The payload extraction plan inside whole runs: which archive, which rows go
// where, what the progress window is told, and how failures end the run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "install/extract_payload.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install_support.h"
#include "platform/exceptions.h"
#include "support/hang_guard.h"

namespace {

using namespace install;

// The steps run on their own, outside an installation run: nothing is journaled.
TRunContext NoRun;
namespace fs = std::filesystem;

constexpr const char* kDatabases = "C:\\Program Files (x86)\\Kelverin\\Common\\Databases";

class PayloadTest : public itest::PrefixTest {
 protected:
  std::string Content(const std::string& WindowsPath) {
    return testsupport::ReadHostFile(itest::HostPath(WindowsPath));
  }
  bool Exists(const std::string& WindowsPath) { return fs::exists(itest::HostPath(WindowsPath)); }
  // The progress window was taken down after it was put up, once each.
  void ExpectWindowsRestored() {
    ASSERT_FALSE(FView.Log.empty());
    EXPECT_EQ(FView.Log.front(), "begin Extracting files");
    EXPECT_EQ(FView.Log.back(), "end");
    EXPECT_EQ(FView.Logged("begin ").size(), FView.Logged("end").size());
  }
  // The settings and folders of a run of every part into C:\Quillet, so that
  // the extraction step can run on its own, without the checks before it.
  bool PrepareExtractionStep() {
    st_DestDir = "C:\\Quillet";
    b_Delphi3 = b_Delphi4 = b_Help = b_Utility = b_Demo = true;
    ReadEnvironment();
    return CreateFolders(NoRun);
  }
  // The message of the refusal that a run with Choices must end in; Why
  // says what went wrong when it is not refused.
  static std::string Refusal(const char* Why, const TInstallChoices& Choices = itest::Everything()) {
    try {
      RunInstall(Choices);
    } catch (const ERunRefused& E) {
      return E.what();
    }
    ADD_FAILURE() << Why;
    return "";
  }
  // What the extraction step on its own (after PrepareExtractionStep)
  // reported, and the EPayloadIncomplete it must end in; Why says what went
  // wrong when it does not.
  struct StepAlone {
    std::vector<PayloadEntry> Heard, Failed;
    std::string Error;
  };
  static StepAlone ExtractionStepAlone(const char* Why) {
    StepAlone Step;
    SetPayloadListener([&](const PayloadEntry& E) { Step.Heard.push_back(E); });
    try {
      ExtractPayload(NoRun);
      ADD_FAILURE() << Why;
    } catch (const EPayloadIncomplete& E) {
      Step.Error = E.what();
      Step.Failed = E.Failed();
    }
    SetPayloadListener(nullptr);
    return Step;
  }
  bool Registered() {
    return itest::KeyExists(plat::RootKey::LocalMachine, "Software\\Kelverin\\Common");
  }
  // 200,000 bytes that do not compress, for a payload of several parts.
  static const testsupport::Bytes& BigTable() {
    static const testsupport::Bytes Table = [] {
      testsupport::Bytes T(200000);
      std::uint32_t X = 7;
      for (auto& B : T) B = static_cast<std::uint8_t>((X = X * 1103515245u + 12345u) >> 24);
      return T;
    }();
    return Table;
  }
  // The small payload and redist/ziptable/BIG.DBF, split by "zip -s 64k" into
  // bdeinstall.z01, ... and bdeinstall.zip beside the program; false when zip
  // could not split it.
  bool UseSplitPayload() {
    std::vector<testsupport::ZipEntry> Entries = itest::SmallPayloadEntries();
    Entries.insert(Entries.begin(), testsupport::Stored("redist/ziptable/BIG.DBF", BigTable()));
    UsePayloadArchive(testsupport::BuildZip(Entries));
    const std::string Source = FDir.Path("source");
    fs::rename(Source + "/bdeinstall.zip", Source + "/whole.zip");
    const std::string Split = "cd '" + Source + "' && zip -q -s 64k whole.zip --out bdeinstall.zip";
    const bool Made = std::system(Split.c_str()) == 0 && fs::exists(Source + "/bdeinstall.z03");
    fs::remove(Source + "/whole.zip");
    return Made;
  }
};

TEST_F(PayloadTest, EveryRowPutsItsEntriesIntoItsFolderAndARepeatOverwrites) {
  UseDemoPrefixAndPayload();
  std::vector<PayloadEntry> Heard;
  SetPayloadListener([&](const PayloadEntry& E) { Heard.push_back(E); });
  RunInstall(itest::Everything());

  const struct {
    const char* Stored;
    std::string Target;
  } Placed[] = {
      {"redist/ziptable/ZIPCODES.DBF", "C:\\Quillet\\Redist\\ZipTable\\ZIPCODES.DBF"},
      {"redist/ziptable/ZIPCODES.NDX", "C:\\Quillet\\Redist\\ZipTable\\ZIPCODES.NDX"},
      {"redist/ziptable/ZIPCODES.DBF", std::string(kDatabases) + "\\ZIPCODES.DBF"},
      {"redist/ziptable/ZIPCODES.NDX", std::string(kDatabases) + "\\ZIPCODES.NDX"},
      {"d3/qub102d3.dpl", "C:\\Quillet\\D3\\qub102d3.dpl"},
      {"d3/qub102d3.dcp", "C:\\Quillet\\D3\\qub102d3.dcp"},
      {"d3/qub102r3.dpl", "C:\\Quillet\\D3\\qub102r3.dpl"},
      {"windows/system/d3/qub102r3.dpl", "C:\\windows\\system32\\qub102r3.dpl"},
      {"d4/qub102d4.bpl", "C:\\Quillet\\D4\\qub102d4.bpl"},
      {"d4/qub102r4.bpl", "C:\\Quillet\\D4\\qub102r4.bpl"},
      {"windows/system/d4/qub102r4.bpl", "C:\\windows\\system32\\qub102r4.bpl"},
      {"help/QUILLETB.HLP", "C:\\Quillet\\Help\\QUILLETB.HLP"},
      {"help/QUILLETB.CNT", "C:\\Quillet\\Help\\QUILLETB.CNT"},
      {"demo/BDE/ZipDemo.dpr", "C:\\Quillet\\Demo\\BDE\\ZipDemo.dpr"},
      {"redist/utility/ZipCheck.exe", "C:\\Quillet\\Redist\\Utility\\ZipCheck.exe"},
  };
  ASSERT_EQ(Heard.size(), std::size(Placed));
  for (std::size_t I = 0; I < std::size(Placed); ++I) {
    SCOPED_TRACE(Placed[I].Target);
    EXPECT_EQ(Content(Placed[I].Target), std::string("content of ") + Placed[I].Stored);
    EXPECT_EQ(Heard[I].StoredName, Placed[I].Stored);
    EXPECT_EQ(Heard[I].Target, Placed[I].Target);
    EXPECT_TRUE(Heard[I].Written);
  }
  // A 32-bit program's system folder in a 64-bit prefix is syswow64.
  EXPECT_TRUE(fs::exists(PrefixRoot() + "/drive_c/windows/syswow64/qub102r3.dpl"));
  // Folder entries match no "*.*" mask: no file stands for them.
  EXPECT_EQ(itest::FolderEntries(itest::HostPath("C:\\Quillet\\Redist\\ZipTable")),
            (std::vector<std::string>{"ZIPCODES.DBF", "ZIPCODES.NDX"}));

  EXPECT_EQ(FView.Logged("status "),
            (std::vector<std::string>{"Zip Code tables", "Delphi 3 files", "Delphi 4 files", "Help files",
                                      "Demo applications", "Redistributable end-user utility"}));
  ExpectWindowsRestored();
  ASSERT_EQ(FView.Percents.size(), std::size(Placed));
  for (const std::vector<int>& Entry : FView.Percents) {
    ASSERT_FALSE(Entry.empty());
    EXPECT_EQ(Entry.back(), 100);
  }

  // A repeat overwrites what is there without asking.
  testsupport::WriteHostFile(itest::HostPath("C:\\Quillet\\D3\\qub102d3.dpl"), "changed");
  RunInstall(itest::Everything());
  EXPECT_EQ(Content("C:\\Quillet\\D3\\qub102d3.dpl"), "content of d3/qub102d3.dpl");
  EXPECT_TRUE(FDesktop.Boxes.empty());
}

TEST_F(PayloadTest, StatusTextsFollowTheIdesChosenAndFound) {
  const std::string Delphi4Only = R"(
[Software\\Borland\\Delphi\\4.0] 1700000000
"RootDir"="C:\\Delphi4"

[Software\\Microsoft\\Windows\\CurrentVersion] 1700000000
"ProgramFilesDir"="C:\\Program Files"
)";
  const struct {
    const char* Case;
    bool DemoPrefix;
    bool Delphi3;
  } Cases[] = {
      {"only Delphi 4 chosen", true, false},
      {"Delphi 3 chosen but not found", false, true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    fs::remove_all(PrefixRoot());
    FView.Log.clear();
    ResetPayloadUnzipper();
    if (C.DemoPrefix) {
      UseDemoPrefix();
    } else {
      UseMinimalPrefix(Delphi4Only, "");
      fs::create_directories(PrefixRoot() + "/drive_c/Program Files");
    }
    UsePayloadArchive(itest::SmallPayload());
    RunInstall({.DestDir = "C:\\Quillet", .Delphi3 = C.Delphi3, .Delphi4 = true});
    EXPECT_EQ(FView.Logged("status "), (std::vector<std::string>{"Zip Code tables", "Delphi 4 files"}));
    EXPECT_FALSE(Exists("C:\\Quillet\\D3"));
    EXPECT_FALSE(Exists("C:\\windows\\system32\\qub102r3.dpl"));
    EXPECT_EQ(Content("C:\\Quillet\\D4\\qub102d4.bpl"), "content of d4/qub102d4.bpl");
  }
}

TEST_F(PayloadTest, ArchiveBesideTheProgramIsUsedEvenWithFewerEntries) {
  UseDemoPrefix();
  // Only the tables and the demo, enough for a run that installs the demo
  // alone (the program's own file, a test without an appended archive, would
  // fail to open).
  std::vector<testsupport::ZipEntry> Fewer;
  for (const testsupport::ZipEntry& E : itest::SmallPayloadEntries())
    if (E.Name.rfind("redist/ziptable/", 0) == 0 || E.Name.rfind("demo/", 0) == 0) Fewer.push_back(E);
  UsePayloadArchive(testsupport::BuildZip(Fewer));
  RunInstall({.DestDir = "C:\\Quillet", .Demo = true});
  EXPECT_EQ(Content(std::string(kDatabases) + "\\ZIPCODES.DBF"), "content of redist/ziptable/ZIPCODES.DBF");
  EXPECT_EQ(Content("C:\\Quillet\\Demo\\BDE\\ZipDemo.dpr"), "content of demo/BDE/ZipDemo.dpr");
  EXPECT_FALSE(Exists("C:\\Quillet\\D3"));
  EXPECT_TRUE(Registered());
}

// "zip -s" split the payload into bdeinstall.z01, ... and bdeinstall.zip: the
// run reads it like one file and asks for no disk (a question would show in
// the desktop's boxes).
TEST_F(PayloadTest, ASplitArchiveBesideTheProgramWorksLikeOneFile) {
  UseDemoPrefix();
  if (!UseSplitPayload()) GTEST_SKIP() << "zip -s could not split the payload (is Info-ZIP zip installed?)";
  RunInstall(itest::Everything());
  EXPECT_TRUE(testsupport::ReadHostBytes(itest::HostPath(std::string(kDatabases) + "\\BIG.DBF")) == BigTable());
  EXPECT_EQ(Content("C:\\Quillet\\D4\\qub102d4.bpl"), "content of d4/qub102d4.bpl");
  EXPECT_EQ(Content("C:\\Quillet\\Help\\QUILLETB.HLP"), "content of help/QUILLETB.HLP");
  EXPECT_TRUE(Registered());
  EXPECT_TRUE(FDesktop.Boxes.empty());
}

// A part that is missing is asked for; answered but still not there, the run
// ends with the error that names it (not with the closed archive's "Archive
// does not exist" of the entries after it) and registers nothing.
TEST_F(PayloadTest, AMissingPartOfASplitArchiveEndsTheRunNamingIt) {
  UseDemoPrefix();
  if (!UseSplitPayload()) GTEST_SKIP() << "zip -s could not split the payload (is Info-ZIP zip installed?)";
  fs::remove(FDir.Path("source/bdeinstall.z02"));
  const std::string Refused = Refusal("the run went on without a part of its archive");
  EXPECT_NE(Refused.find("bdeinstall.z02"), std::string::npos) << Refused;
  ASSERT_EQ(FDesktop.Boxes.size(), 1u);
  EXPECT_EQ(FDesktop.Boxes[0].Text, "Insert disk number 2 of the spanned disk set");
  EXPECT_FALSE(Exists("C:\\Quillet"));
  EXPECT_FALSE(Registered());
}

TEST_F(PayloadTest, AnUnreadableArchiveIsRefusedBeforeAnyChangeNamingIt) {
  UseDemoPrefix();
  // An archive cut short loses its end record like a file that never had one.
  testsupport::Bytes CutShort = itest::SmallPayload();
  CutShort.resize(CutShort.size() - 22);
  const testsupport::Bytes NotAnArchive[] = {testsupport::ToBytes("MZ this is no archive at all"), CutShort};
  for (const testsupport::Bytes& Archive : NotAnArchive) {
    FView.Log.clear();
    UsePayloadArchive(Archive);
    // The engine's message names the archive (its doubled separator shown once).
    EXPECT_EQ(Refusal("the run went on without its archive"),
              "The setup files are damaged: Invalid file - not a PKZip file (" + FDir.Win("source\\bdeinstall.zip") +
                  "). Obtain a new copy of the setup program.");
    EXPECT_TRUE(FView.Log.empty());
    EXPECT_FALSE(Exists("C:\\Quillet"));
    EXPECT_FALSE(Registered());
  }
}

TEST_F(PayloadTest, LastRowFolderRemovedBeforeARepeatEndsTheRepeatAtOpening) {
  UseDemoPrefixAndPayload();
  RunInstall(itest::Everything());
  // The unzipper still holds the utility folder; without the utility chosen
  // the folder tree does not make it again.
  fs::remove_all(itest::HostPath("C:\\Quillet\\Redist\\Utility"));
  FView.Log.clear();
  try {
    RunInstall({.DestDir = "C:\\Quillet", .Delphi3 = true, .Delphi4 = true, .Help = true, .Demo = true});
    ADD_FAILURE() << "the repeat opened the archive on a folder that is gone";
  } catch (const ar::EArNoSuchDirectory& E) {
    EXPECT_STREQ(E.what(), "Directory does not exist");
  }
  ExpectWindowsRestored();
  EXPECT_TRUE(FView.Logged("status ").empty());
}

TEST_F(PayloadTest, FailedEntriesAreSkippedThenNamedInOneErrorWithNoFileLeft) {
  UseDemoPrefix();
  std::vector<testsupport::ZipEntry> Entries = itest::SmallPayloadEntries();
  for (testsupport::ZipEntry& E : Entries) {
    if (E.Name == "d3/qub102d3.dcp") E.Method = 99;  // no decoder for it
    if (E.Name == "help/QUILLETB.HLP") E.Crc ^= 1;   // data that fails its check
  }
  UsePayloadArchive(testsupport::BuildZip(Entries));

  // The run tests every entry before its first change and refuses, naming both.
  EXPECT_EQ(Refusal("the run started with damaged entries"),
            "The setup files are damaged: d3/qub102d3.dcp (Cannot extract file - unsupported compression "
            "method); help/QUILLETB.HLP (Failed CRC Check). Obtain a new copy of the setup program.");
  EXPECT_FALSE(Exists("C:\\Quillet"));

  // The extraction step on its own skips them and names them after its last row.
  ASSERT_TRUE(PrepareExtractionStep());
  const StepAlone Step = ExtractionStepAlone("the extraction reported success with files missing");
  EXPECT_EQ(Step.Error,
            "2 files of the payload could not be extracted: d3/qub102d3.dcp (Cannot extract file - "
            "unsupported compression method); help/QUILLETB.HLP (Failed CRC Check)");
  ASSERT_EQ(Step.Failed.size(), 2u);
  EXPECT_EQ(Step.Failed[1].Target, "C:\\Quillet\\Help\\QUILLETB.HLP");
  ExpectWindowsRestored();
  // The others were extracted; the failed ones left nothing behind.
  EXPECT_EQ(Content("C:\\Quillet\\D3\\qub102d3.dpl"), "content of d3/qub102d3.dpl");
  EXPECT_EQ(Content("C:\\Quillet\\Redist\\Utility\\ZipCheck.exe"), "content of redist/utility/ZipCheck.exe");
  EXPECT_FALSE(Exists("C:\\Quillet\\D3\\qub102d3.dcp"));
  EXPECT_FALSE(Exists("C:\\Quillet\\Help\\QUILLETB.HLP"));
  int Failures = 0;
  for (const PayloadEntry& E : Step.Heard) Failures += E.Written ? 0 : 1;
  EXPECT_EQ(Failures, 2);
}

// An entry whose file would be a device (d3/nul.dcu: the null device) fails
// like any other, writes nothing and is not heard as written.
TEST_F(PayloadTest, AnEntryNamedAfterADeviceFailsAndIsNotWritten) {
  UseDemoPrefix();
  std::vector<testsupport::ZipEntry> Entries = itest::SmallPayloadEntries();
  Entries.push_back(testsupport::Stored("d3/nul.dcu", testsupport::ToBytes("swallowed")));
  UsePayloadArchive(testsupport::BuildZip(Entries));
  // The run names it before its first change.
  const std::string Refused = Refusal("the run started with an entry that would go to a device");
  EXPECT_NE(Refused.find("d3/nul.dcu ("), std::string::npos) << Refused;
  EXPECT_NE(Refused.find("the name is a device"), std::string::npos) << Refused;
  EXPECT_FALSE(Exists("C:\\Quillet"));

  // The extraction step on its own fails it and writes nothing for it.
  ASSERT_TRUE(PrepareExtractionStep());
  const StepAlone Step = ExtractionStepAlone("the extraction reported success with an entry that went to a device");
  EXPECT_EQ(Step.Error,
            "1 file of the payload could not be extracted: d3/nul.dcu (Cannot extract C:\\Quillet\\D3\\nul.dcu: "
            "the name is a device)");
  int Device = 0;
  for (const PayloadEntry& E : Step.Heard) {
    if (E.StoredName != "d3/nul.dcu") continue;
    ++Device;
    EXPECT_FALSE(E.Written);
    EXPECT_EQ(E.Target, "C:\\Quillet\\D3\\nul.dcu");
  }
  EXPECT_EQ(Device, 1);
  EXPECT_EQ(itest::FolderEntries(itest::HostPath("C:\\Quillet\\D3")),
            (std::vector<std::string>{"qub102d3.dcp", "qub102d3.dpl", "qub102r3.dpl"}));
  ExpectWindowsRestored();
}

// A FIFO as bdeinstall.zip is refused as not a regular file, never waited on.
TEST_F(PayloadTest, AFifoAsTheArchiveEndsTheRunWithoutWaiting) {
  UseDemoPrefixAndPayload();
  fs::remove(FDir.Path("source/bdeinstall.zip"));
  ASSERT_EQ(::mkfifo(FDir.Path("source/bdeinstall.zip").c_str(), 0644), 0);
  {
    testsupport::HangGuard Guard("an installation from a FIFO");
    const std::string Refused = Refusal("the run went on without its archive");
    EXPECT_NE(Refused.find("bdeinstall.zip: it is not a regular file"), std::string::npos) << Refused;
  }
  EXPECT_TRUE(FView.Log.empty());
  EXPECT_TRUE(fs::is_fifo(FDir.Path("source/bdeinstall.zip")));
  EXPECT_FALSE(Registered());
}

TEST(PayloadIncomplete, NamesTheCountAndTheFirstThree) {
  auto Failed = [](int Count) {
    std::vector<PayloadEntry> List;
    for (int I = 1; I <= Count; ++I) List.push_back({"f" + std::to_string(I), "", false, "why"});
    return std::string(EPayloadIncomplete(List).what());
  };
  EXPECT_EQ(Failed(1), "1 file of the payload could not be extracted: f1 (why)");
  EXPECT_EQ(Failed(5),
            "5 files of the payload could not be extracted: f1 (why); f2 (why); f3 (why); and 2 more");
}

TEST_F(PayloadTest, MissingSystemFolderFailsTheDelphiRowsInsteadOfWritingElsewhere) {
  UseMinimalPrefix(R"(
[Software\\Borland\\Delphi\\3.0] 1700000000
"RootDir"="C:\\Delphi3"

[Software\\Microsoft\\Windows\\CurrentVersion] 1700000000
"ProgramFilesDir"="C:\\Program Files"
)",
                   "", /*WithSystemFolder=*/false);
  fs::create_directories(PrefixRoot() + "/drive_c/Program Files");
  UsePayloadArchive(itest::SmallPayload());
  EXPECT_EQ(Refusal("the run packages went somewhere without a system folder",
                    {.DestDir = "C:\\Quillet", .Delphi3 = true}),
            "The Windows system folder could not be found");
  EXPECT_FALSE(Exists("C:\\Quillet"));
}

}  // namespace
