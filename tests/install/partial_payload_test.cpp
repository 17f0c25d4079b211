// A payload that carries only some parts, and a prefix without Delphi: what
// is offered, what the unattended run installs by default, and what it
// refuses by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "install/available_parts.h"
#include "install/exit_status.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/run_lock.h"
#include "install_support.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using install::TPayloadPart;

// The small payload's entries whose names begin with one of the folders.
testsupport::Bytes PayloadOf(const std::vector<std::string>& Folders) {
  std::vector<testsupport::ZipEntry> Entries;
  for (const testsupport::ZipEntry& Entry : itest::SmallPayloadEntries())
    for (const std::string& Folder : Folders)
      if (Entry.Name.rfind(Folder, 0) == 0) Entries.push_back(Entry);
  return testsupport::BuildZip(Entries);
}

const std::vector<std::string> kDelphi3AndHelp = {"d3/", "windows/system/d3/", "help/", "redist/ziptable/"};

class PartialPayloadTest : public itest::PrefixTest {
 protected:
  std::string Host(const std::string& Rest) const { return PrefixRoot() + "/drive_c/" + Rest; }

  // The built setup in a folder of the test's own, with Archive beside it as
  // its payload; empty when setup is not built.
  std::string SetupWithPayload(const testsupport::Bytes& Archive) {
    const std::string Built = itest::BuiltSetup();
    if (Built.empty()) return {};
    fs::create_directories(FDir.Path("bin"));
    fs::copy_file(Built, FDir.Path("bin/setup"), fs::copy_options::overwrite_existing);
    FDir.Write("bin/bdeinstall.zip", Archive);
    return FDir.Path("bin/setup");
  }
};

TEST_F(PartialPayloadTest, ThePartsAPayloadCarries) {
  UseDemoPrefix();
  struct Case {
    const char* Name;
    testsupport::Bytes Archive;
    std::vector<TPayloadPart> Carried;
    bool Read;
  };
  const Case Cases[] = {
      {"every part",
       itest::SmallPayload(),
       {TPayloadPart::Delphi3, TPayloadPart::Delphi4, TPayloadPart::Help, TPayloadPart::Demo, TPayloadPart::Utility},
       true},
      {"Delphi 3 and help", PayloadOf(kDelphi3AndHelp), {TPayloadPart::Delphi3, TPayloadPart::Help}, true},
      {"help alone", PayloadOf({"help/", "redist/ziptable/"}), {TPayloadPart::Help}, true},
      // A part's system files alone carry the part: the checks then name what it lacks.
      {"Delphi 4's system files alone", PayloadOf({"windows/system/d4/"}), {TPayloadPart::Delphi4}, true},
      {"no archive at all",
       testsupport::ToBytes("not an archive"),
       {TPayloadPart::Delphi3, TPayloadPart::Delphi4, TPayloadPart::Help, TPayloadPart::Demo, TPayloadPart::Utility},
       false},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    UsePayloadArchive(C.Archive);
    const install::TAvailableParts Parts = install::AvailableParts();
    EXPECT_EQ(Parts.FCarried, C.Carried);
    EXPECT_EQ(Parts.FArchiveRead, C.Read);
    EXPECT_TRUE(Parts.Carries(TPayloadPart::Tables));
    // The demo prefix has both versions.
    EXPECT_TRUE(Parts.FDelphi3Installed);
    EXPECT_TRUE(Parts.FDelphi4Installed);
    EXPECT_EQ(Parts.Offers(TPayloadPart::Delphi4), Parts.Carries(TPayloadPart::Delphi4));
  }
}

TEST_F(PartialPayloadTest, DelphiVersionsThePrefixHas) {
  UseDemoPrefix();
  install::TAvailableParts Parts = install::AvailableParts();
  EXPECT_EQ(install::DelphiFoundText(Parts), "Delphi found in this Wine prefix: Delphi 3 (" + Parts.FDelphi3Root +
                                                 "), Delphi 4 (" + Parts.FDelphi4Root + ")");
  EXPECT_FALSE(Parts.FDelphi3Root.empty());

  itest::WriteMinimalPrefix(FDir.Path("bare"), R"(
[Software\\Borland\\Delphi\\3.0] 1700000000
"Other"="x"
)",
                            "");
  plat::UsePrefix(FDir.Path("bare"));
  Parts = install::AvailableParts();
  EXPECT_FALSE(Parts.FDelphi3Installed);  // the key without RootDir
  EXPECT_FALSE(Parts.FDelphi4Installed);
  EXPECT_FALSE(Parts.Offers(TPayloadPart::Delphi3));
  EXPECT_TRUE(Parts.Offers(TPayloadPart::Help));
  EXPECT_EQ(install::DelphiFoundText(Parts),
            "no Delphi version found in this Wine prefix (neither Delphi 3 nor Delphi 4); the parts for Delphi are "
            "left out");
}

// The unattended run installs the parts the payload carries; a part named
// that it does not carry is refused with nothing done; a part that is there
// but incomplete still asks for a new copy.
TEST_F(PartialPayloadTest, TheUnattendedRunTakesThePartsThePayloadCarries) {
  if (itest::BuiltSetup().empty()) GTEST_SKIP() << "setup is not built";
  struct Case {
    const char* Name;
    std::vector<std::string> Folders;
    std::vector<std::string> Args;
    int Status;
    std::string Said;
    std::vector<std::string> Installed;  // the destination's folders and files
  };
  const std::vector<std::string> Record = {"Redist", "Uninstall-Quillet", "Uninstall.txt"};
  const auto With = [&Record](std::vector<std::string> Folders) {
    Folders.insert(Folders.end(), Record.begin(), Record.end());
    std::sort(Folders.begin(), Folders.end());
    return Folders;
  };
  const Case Cases[] = {
      {"Delphi 3 and help by default", kDelphi3AndHelp, {}, 0, "Delphi 3: found", With({"D3", "Help"})},
      {"Delphi 3 and help named", kDelphi3AndHelp, {"--components=d3,help"}, 0, "", With({"D3", "Help"})},
      {"Delphi 4 named",
       kDelphi3AndHelp,
       {"--components=d3,d4"},
       2,
       "--components: this setup's payload does not carry \"d4\" (Delphi 4); it carries d3, help",
       {}},
      {"the utility named",
       kDelphi3AndHelp,
       {"--components=utility"},
       2,
       "does not carry \"utility\" (end-user utility)",
       {}},
      {"help alone by default", {"help/", "redist/ziptable/"}, {}, 0, "", With({"Help"})},
      {"Delphi 3 without its run-time package",
       {"d3/qub102d3", "windows/system/d3/", "redist/ziptable/"},
       {},
       4,
       "lacks d3/qub102r3.dpl. Obtain a new copy of the setup program.",
       {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    UseDemoPrefix();
    const std::string Setup = SetupWithPayload(PayloadOf(C.Folders));
    std::vector<std::string> Args = {"--unattended", "--dir=C:\\Quillet"};
    Args.insert(Args.end(), C.Args.begin(), C.Args.end());
    std::string Output;
    EXPECT_EQ(itest::RunProgram(Setup, Args, PrefixRoot(), Output), C.Status) << Output;
    EXPECT_NE(Output.find(C.Said), std::string::npos) << Output;
    if (C.Installed.empty())
      EXPECT_FALSE(fs::exists(Host("Quillet"))) << Output;
    else
      EXPECT_EQ(itest::FolderEntries(Host("Quillet")), C.Installed) << Output;
    EXPECT_EQ(Output.find("Delphi 4: "), std::string::npos) << Output;
    fs::remove_all(PrefixRoot());
  }
}

// On a prefix without Delphi the run says so before its first change, and
// installs what it was asked for besides.
TEST_F(PartialPayloadTest, APrefixWithoutDelphiIsSaidBeforeTheFirstChange) {
  const std::string Setup = itest::BuiltSetup();
  if (Setup.empty()) GTEST_SKIP() << "setup is not built";
  itest::WriteMinimalPrefix(PrefixRoot(), R"(
[Software\\Microsoft\\Windows\\CurrentVersion] 1700000000
"ProgramFilesDir"="C:\\Program Files"
)",
                            "");
  fs::create_directories(Host("Program Files"));
  std::string Output;
  ASSERT_EQ(itest::RunProgram(Setup, {"--unattended"}, PrefixRoot(), Output), 0) << Output;
  const std::size_t Said = Output.find(
      "Quillet Setup: no Delphi version found in this Wine prefix (neither Delphi 3 nor Delphi 4); the parts for "
      "Delphi are left out\n");
  ASSERT_NE(Said, std::string::npos) << Output;
  // The first line of the run, before it installs anything.
  EXPECT_EQ(Said, 0u) << Output;
  EXPECT_LT(Said, Output.find("Quillet Setup: installing into C:\\Quillet")) << Output;
  EXPECT_EQ(itest::FolderEntries(Host("Quillet")),
            (std::vector<std::string>{"Demo", "Help", "Redist", "Uninstall-Quillet", "Uninstall.txt"}));
}

TEST(ExitStatus, AFailedRunSaysWhatBecameOfIt) {
  EXPECT_EQ(install::FailedRunStatus(install::ERunRefused("Nothing was changed")), install::kExitRefused);
  EXPECT_EQ(install::FailedRunStatus(install::ERunNotTakenBack("failed", {})), install::kExitNotTakenBack);
  EXPECT_EQ(install::FailedRunStatus(std::runtime_error("disk full")), install::kExitFailed);
  EXPECT_EQ(std::string(install::ExitStatusMeaning(install::kExitNothingInstalled)),
            "the wizard was closed with nothing installed");
}

}  // namespace
