// The packer: a setup made from a payload folder or a payload archive
// installs exactly those files, and a payload the installation could not use
// is refused, naming its files, before anything is written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "install/stub_mark.h"
#include "install_support.h"

namespace {

namespace fs = std::filesystem;

// Builds the path of a built program in the binary folder, such as make-setup, setup-stub or
// setup. SetUp skips every test when the first two are not executable there.
std::string Tool(const char* Name) { return std::string(QUILLET_BIN_DIR) + "/" + Name; }

// A payload file: its name in the payload and its content.
struct PayloadFile {
  // Uses '/' separators and begins with the payload folder of the part it belongs to, which
  // Destination maps to an installed folder.
  std::string Name;
  // Held as bytes, so it may contain zero bytes, and it is compared whole with the installed file.
  std::string Content;
};

// Content that deflate shrinks, and content it cannot (stored as it is).
std::string Repetitive(const std::string& Name) {
  std::string Text;
  for (int I = 0; I < 400; ++I) Text += Name + " line " + std::to_string(I % 7) + "\r\n";
  return Text;
}
std::string Noise(unsigned Seed, std::size_t Size) {
  std::string Text(Size, '\0');
  for (char& C : Text) {
    // Each byte comes from the next step of a fixed recurrence, so a given seed always yields the
    // same bytes, and the install test can compare them exactly.
    Seed = Seed * 1103515245u + 12345u;
    C = static_cast<char>(Seed >> 23);
  }
  return Text;
}

// Holds the d3 part's packages, its system copy and the table file. It is built once on the first
// call and shared by every caller, so callers copy it before changing it.
const std::vector<PayloadFile>& Delphi3Files() {
  static const std::vector<PayloadFile> Files = {
      {"d3/qub102d3.dpl", Noise(3, 5000)},
      {"d3/qub102r3.dpl", Noise(4, 3000)},
      {"d3/QuilletBDE.dcu", Repetitive("dcu")},
      {"windows/system/d3/qub102r3.dpl", Noise(5, 2000)},
      {"redist/ziptable/ZIPCODES.DBF", Repetitive("dbf")},
  };
  return Files;
}

// Covers every part at once. It includes an empty file, so a zero-length entry is packed and
// installed as well.
std::vector<PayloadFile> FullPayload() {
  std::vector<PayloadFile> Files = Delphi3Files();
  const std::vector<PayloadFile> More = {
      {"d4/qub102d4.bpl", Noise(6, 4000)},
      {"d4/qub102r4.bpl", Noise(7, 4000)},
      {"windows/system/d4/qub102r4.bpl", Noise(8, 1000)},
      {"help/QUILLETB.HLP", Noise(9, 7000)},
      {"help/QUILLETB.CNT", ":Base QUILLETB.HLP\r\n1 Quillet\r\n"},
      {"demo/BDE/ZipDemo.dpr", Repetitive("program ZipDemo;")},
      {"redist/utility/ZipCheck.exe", Noise(10, 600)},
      {"redist/ziptable/ZIPCODES.NDX", ""},  // an empty file too
  };
  // Appends to the local copy, so the shared d3 list stays unchanged.
  Files.insert(Files.end(), More.begin(), More.end());
  return Files;
}

// Where a payload folder's files go with the destination C:\Quillet.
std::string Destination(const std::string& Name) {
  // Maps each payload folder prefix to its installed folder. Both system folders map to the same
  // system32 folder, so the two parts' system files land side by side.
  static const std::pair<const char*, const char*> Folders[] = {
      {"d3/", "C:\\Quillet\\D3\\"},
      {"d4/", "C:\\Quillet\\D4\\"},
      {"windows/system/d3/", "C:\\windows\\system32\\"},
      {"windows/system/d4/", "C:\\windows\\system32\\"},
      {"help/", "C:\\Quillet\\Help\\"},
      {"demo/BDE/", "C:\\Quillet\\Demo\\BDE\\"},
      {"redist/utility/", "C:\\Quillet\\Redist\\Utility\\"},
      {"redist/ziptable/", "C:\\Quillet\\Redist\\ZipTable\\"},
  };
  // The first folder that is a prefix of the name wins, and the rest of the name is appended
  // unchanged. For example, "help/QUILLETB.HLP" gives "C:\Quillet\Help\QUILLETB.HLP".
  for (const auto& [Folder, Target] : Folders)
    if (Name.rfind(Folder, 0) == 0) return Target + Name.substr(std::string(Folder).size());
  // An empty result means that no listed folder matches. The install test asserts that this never
  // happens for a payload file.
  return {};
}

// FDir is the fixture's scratch folder. FOutput holds the output of the last make-setup run.
class MakeSetupTest : public itest::PrefixTest {
 protected:
  void SetUp() override {
    itest::PrefixTest::SetUp();
    // A skip in SetUp also skips the test body, so the tests below may assume that both tools
    // exist.
    if (::access(Tool("make-setup").c_str(), X_OK) != 0 || ::access(Tool("setup-stub").c_str(), X_OK) != 0)
      GTEST_SKIP() << "make-setup and the setup stub are not built";
  }
  // The payload folder FDir/Folder with Files below Top.
  std::string WritePayload(const std::string& Folder, const std::vector<PayloadFile>& Files,
                           const std::string& Top = "") {
    // Top goes between the payload folder and each name, so a Top of "payload/" puts every part
    // one folder too deep.
    for (const PayloadFile& F : Files) FDir.Write(Folder + "/" + Top + F.Name, testsupport::ToBytes(F.Content));
    return FDir.Path(Folder);
  }
  // Runs make-setup on Payload with Stub; the setup goes to FDir/bin/setup.
  int MakeSetup(const std::string& Payload, const std::string& Stub = Tool("setup-stub")) {
    // bin is created before the run, so the refusal tests can check afterwards that it is still
    // empty: no setup and no temporary file was left there.
    fs::create_directories(FDir.Path("bin"));
    // Returns the exit status, which these tests expect to be 0 for a made setup and 1 for a
    // refusal. The program's output lands in FOutput.
    return itest::RunProgram(Tool("make-setup"), {Payload, "-o", FDir.Path("bin/setup"), "--stub", Stub},
                             FDir.Path(), FOutput);
  }
  // Overwritten by each MakeSetup call, so each check must read it right after the call it
  // concerns.
  std::string FOutput;
};

TEST_F(MakeSetupTest, TheSetupItMakesFromAFolderOrAnArchiveInstallsThoseFilesByteForByte) {
  const struct {
    const char* Case;
    bool Archive;
    std::vector<PayloadFile> Files;
    // The --components value the setup runs with. The archive case names d3 alone because its
    // payload carries no other part.
    const char* Components;
  } Cases[] = {
      {"folder, every part", false, FullPayload(), "d3,d4,help,demo,utility"},
      {"archive, Delphi 3 alone", true, Delphi3Files(), "d3"},
  };
  int N = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    // Each case gets a fresh prefix, so files installed by the first case cannot make the second
    // case pass.
    fs::remove_all(PrefixRoot());
    UseDemoPrefix();
    // N gives each case its own payload folder. The archive is written beside these folders.
    std::string Payload = WritePayload("payload" + std::to_string(++N), C.Files);
    if (C.Archive) {
      // An archive made by another tool, folder entries and all.
      std::string Output;
      const std::string Zip = FDir.Path("payload.zip");
      // sh takes the argument after the command as $0 and the next one as $1. zip therefore runs
      // inside the payload folder, and its entry names start at the part folders, folder entries
      // included.
      ASSERT_EQ(itest::RunProgram("sh", {"-c", "cd \"$0\" && zip -q -r \"$1\" .", Payload, Zip}, PrefixRoot(),
                                  Output),
                0)
          << Output;
      Payload = Zip;
    }
    ASSERT_EQ(MakeSetup(Payload), 0) << FOutput;
    EXPECT_NE(FOutput.find("the setup carries"), std::string::npos) << FOutput;
    std::string Output;
    // The made setup must also read as a valid zip archive, with its payload appended to the stub.
    EXPECT_EQ(itest::RunProgram("unzip", {"-tqq", FDir.Path("bin/setup")}, FDir.Path(), Output), 0) << Output;

    ASSERT_EQ(itest::RunProgram(FDir.Path("bin/setup"),
                                {"--unattended", std::string("--components=") + C.Components}, PrefixRoot(), Output),
              0)
        << Output;
    // Every payload file must sit at its destination with exactly its payload bytes.
    for (const PayloadFile& F : C.Files) {
      const std::string Target = Destination(F.Name);
      ASSERT_FALSE(Target.empty()) << F.Name;
      EXPECT_TRUE(testsupport::ReadHostFile(itest::HostPath(Target)) == F.Content)
          << Target << " is not the payload's " << F.Name;
    }
    // Delphi 4 alone was not in the payload: nothing of it was installed.
    if (C.Archive) {
      // This is the file that a d4 install would have put there.
      EXPECT_FALSE(fs::exists(PrefixRoot() + "/drive_c/Quillet/D4/qub102d4.bpl"));
    }
  }
}

TEST_F(MakeSetupTest, APayloadTheInstallationCannotUseIsRefusedNamingItsFiles) {
  std::vector<PayloadFile> WithoutD4Package = FullPayload();
  // The erase-remove idiom drops only the d4 design package. The d4 run-time files stay, so the
  // payload still carries the d4 part, but incompletely.
  WithoutD4Package.erase(std::remove_if(WithoutD4Package.begin(), WithoutD4Package.end(),
                                        [](const PayloadFile& F) { return F.Name == "d4/qub102d4.bpl"; }),
                         WithoutD4Package.end());
  // Every text in Named must appear in the output. These texts name the part, the offending files
  // and, for the extra top folder, a hint.
  const struct {
    const char* Case;
    std::vector<PayloadFile> Files;
    const char* Top;
    std::vector<std::string> Named;
  } Cases[] = {
      {"Delphi 4 without its design-time package", WithoutD4Package, "", {"Delphi 4", "d4/qub102d4.bpl"}},
      {"a folder too many on top",
       Delphi3Files(),
       "payload/",
       {"carries no part", "payload/d3/qub102d3.dpl", "payload/windows/system/d3/qub102r3.dpl",
        "folder too many on top"}},
  };
  int N = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    // bin from the previous case is not removed. A refused run writes nothing, so bin stays empty
    // across the cases.
    const std::string Payload = WritePayload("refused" + std::to_string(++N), C.Files, C.Top);
    EXPECT_EQ(MakeSetup(Payload), 1) << FOutput;
    for (const std::string& Name : C.Named) EXPECT_NE(FOutput.find(Name), std::string::npos) << FOutput;
    EXPECT_FALSE(fs::exists(FDir.Path("bin/setup")));
    // Also checks that a refusal leaves no temporary file behind.
    EXPECT_TRUE(itest::FolderEntries(FDir.Path("bin")).empty()) << "a temporary file stayed behind";
  }
}

TEST_F(MakeSetupTest, FilesNoPartInstallsAreNamedInAWarning) {
  std::vector<PayloadFile> Files = Delphi3Files();
  Files.push_back({"README.txt", "read me"});
  // This file sits below d3/ but in a subfolder. Only files directly in a part's folder count, so
  // it is named in the warning too.
  Files.push_back({"d3/extra/notes.txt", "below a part's folder, but not in it"});
  ASSERT_EQ(MakeSetup(WritePayload("payload", Files)), 0) << FOutput;
  // The warning does not stop the packing, so the status stays 0.
  EXPECT_NE(FOutput.find("warning: no part installs README.txt, d3/extra/notes.txt"), std::string::npos) << FOutput;
  // The folders are spelt as the payload layout spells them.
  EXPECT_NE(FOutput.find("only files in redist/ziptable/, d3/, windows/system/d3/, d4/, windows/system/d4/, help/, "
                         "demo/BDE/, redist/utility/ are installed"),
            std::string::npos)
      << FOutput;
}

// The stub must be a setup stub without a payload: another program (make-setup
// itself, whose data holds the mark's section name), a text file, or a setup
// that already carries a payload is refused with nothing written.
TEST_F(MakeSetupTest, OnlyASetupStubWithoutAPayloadIsTakenAsTheStub) {
  // A shell script, not a program, so it cannot carry a stub mark.
  FDir.Write("not-a-program.txt", testsupport::ToBytes("#!/bin/sh\nexit 0\n"));
  const struct {
    const char* Case;
    std::string Stub;
    const char* Said;
  } Cases[] = {
      {"another program", Tool("make-setup"), "is not a setup stub"},
      {"a text file", FDir.Path("not-a-program.txt"), "is not a setup stub"},
      {"a setup that carries a payload", Tool("setup"), "already carries a payload"},
  };
  const std::string Payload = WritePayload("payload", Delphi3Files());
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    EXPECT_EQ(MakeSetup(Payload, C.Stub), 1) << FOutput;
    // The message starts with the stub path exactly as it was passed, so the check builds the same
    // text.
    EXPECT_NE(FOutput.find(C.Stub + " " + C.Said), std::string::npos) << FOutput;
    EXPECT_FALSE(fs::exists(FDir.Path("bin/setup")));
    EXPECT_TRUE(itest::FolderEntries(FDir.Path("bin")).empty()) << "a temporary file stayed behind";
  }
}

// A stub of another version than the packer's is used, with a warning that
// names both versions.
TEST_F(MakeSetupTest, AStubOfAnotherVersionIsAWarning) {
  // Reads the built stub's bytes so the test can make a copy that carries another version.
  std::vector<std::uint8_t> Stub = testsupport::ToBytes(testsupport::ReadHostFile(Tool("setup-stub")));
  const std::optional<install::TStubMarkPlace> Mark = install::FindStubMark(Stub);
  ASSERT_TRUE(Mark.has_value()) << "the setup stub carries no mark";
  ASSERT_EQ(install::StubMarkVersion(Stub), std::string(QUILLET_VERSION));
  const std::string Other = "0.1";
  // The new version text plus a terminating zero byte must fit in the mark's space.
  ASSERT_LE(Other.size() + 1, Mark->Size);
  // Zeroing the whole mark first leaves no byte of the build's version after "0.1", so the mark
  // reads exactly "0.1".
  std::fill_n(Stub.begin() + static_cast<std::ptrdiff_t>(Mark->Offset), Mark->Size, std::uint8_t{0});
  std::copy(Other.begin(), Other.end(), Stub.begin() + static_cast<std::ptrdiff_t>(Mark->Offset));
  ASSERT_EQ(install::StubMarkVersion(Stub), Other);
  FDir.Write("old-stub", Stub);
  // Gives the copy the execute permission that the built stub has.
  ASSERT_EQ(::chmod(FDir.Path("old-stub").c_str(), 0755), 0);

  ASSERT_EQ(MakeSetup(WritePayload("payload", Delphi3Files()), FDir.Path("old-stub")), 0) << FOutput;
  // QUILLET_VERSION is a string literal, so it joins the literal before it at compile time.
  EXPECT_NE(FOutput.find("warning: " + FDir.Path("old-stub") + " is the setup stub of version 0.1; this make-setup "
                         "is version " QUILLET_VERSION),
            std::string::npos)
      << FOutput;
  std::string Output;
  EXPECT_EQ(itest::RunProgram("unzip", {"-tqq", FDir.Path("bin/setup")}, FDir.Path(), Output), 0) << Output;
}

TEST_F(MakeSetupTest, NamesTheInstallationWouldRefuseOrMergeAreRefusedBeforeAnythingIsWritten) {
  const struct {
    const char* Case;
    std::vector<PayloadFile> Extra;
    std::vector<std::string> Named;  // empty: packed
  } Cases[] = {
      {"a device", {{"d3/CON", "x"}}, {"d3/CON (the name is a device)"}},
      {"a device with an extension", {{"d3/aux.txt", "x"}}, {"d3/aux.txt (the name is a device)"}},
      {"a device in another letter case",
       {{"redist/ziptable/Com1.log", "x"}},
       {"redist/ziptable/Com1.log (the name is a device)"}},
      {"a device for the system folder", {{"windows/system/d3/lpt9", "x"}}, {"windows/system/d3/lpt9"}},
      {"two names differing in letter case",
       {{"d3/Readme.TXT", "a"}, {"d3/readme.txt", "b"}},
       {"d3/readme.txt (differs from d3/Readme.TXT only in letter case"}},
      {"a package in another letter case", {{"d3/QUB102D3.DPL", "a"}}, {"d3/qub102d3.dpl", "d3/QUB102D3.DPL"}},
      {"names that only look like devices", {{"d3/CONSOLE.txt", "x"}, {"d3/COM0", "x"}, {"d3/nulx", "x"}}, {}},
      {"a device below a part's folder, never installed", {{"d3/extra/CON", "x"}}, {}},
      {"the same name in two parts' folders",
       {{"d4/qub102d3.dpl", "x"},
        {"d4/qub102d4.bpl", "x"},
        {"d4/qub102r4.bpl", "x"},
        {"windows/system/d4/qub102r4.bpl", "x"}},
       {}},
  };
  int N = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    std::vector<PayloadFile> Files = Delphi3Files();
    Files.insert(Files.end(), C.Extra.begin(), C.Extra.end());
    // Removes bin so that the "nothing was written" check judges this case alone, since packed
    // cases leave a setup there.
    fs::remove_all(FDir.Path("bin"));
    const int Status = MakeSetup(WritePayload("names" + std::to_string(++N), Files));
    // Cases with nothing named must be packed. They cover names that only look like devices, and a
    // device below a part's folder, which is never installed. They also cover a d3 package name
    // inside d4/, with the d4 part completed so that it is not refused for lacking files.
    if (C.Named.empty()) {
      EXPECT_EQ(Status, 0) << FOutput;
      continue;
    }
    EXPECT_EQ(Status, 1) << FOutput;
    EXPECT_NE(FOutput.find("has names the installation cannot use"), std::string::npos) << FOutput;
    for (const std::string& Name : C.Named) EXPECT_NE(FOutput.find(Name), std::string::npos) << FOutput;
    EXPECT_TRUE(itest::FolderEntries(FDir.Path("bin")).empty()) << "something was written";
  }
}

// outside/ holds content that the payload links to. The output must never show that content.
TEST_F(MakeSetupTest, ASymbolicLinkInThePayloadIsRefusedNamingIt) {
  FDir.Write("outside/secret.txt", testsupport::ToBytes("the secret"));
  fs::create_directories(FDir.Path("outside/folder"));
  FDir.Write("outside/folder/more.txt", testsupport::ToBytes("the secret"));
  const struct {
    const char* Case;
    std::string Target;
    const char* Link;
  } Cases[] = {
      {"a link to a file outside", FDir.Path("outside/secret.txt"), "d3/secret.txt"},
      {"a relative link to a file outside", "../../outside/secret.txt", "d3/secret.txt"},
      {"a link to a folder outside", FDir.Path("outside/folder"), "d3/docs"},
      {"a link inside the payload", "qub102d3.dpl", "d3/copy.dpl"},
      {"a link that leads nowhere", FDir.Path("outside/missing"), "d3/missing.txt"},
  };
  int N = 0;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Case);
    const std::string Payload = WritePayload("linked" + std::to_string(++N), Delphi3Files());
    // A relative target is resolved from the link's own folder, so "../../outside" goes from
    // payload/d3 up to FDir/outside.
    fs::create_symlink(C.Target, Payload + "/" + C.Link);
    fs::remove_all(FDir.Path("bin"));
    EXPECT_EQ(MakeSetup(Payload), 1) << FOutput;
    EXPECT_NE(FOutput.find("symbolic links"), std::string::npos) << FOutput;
    // The link is named by its full path inside the payload folder.
    EXPECT_NE(FOutput.find(Payload + "/" + C.Link), std::string::npos) << FOutput;
    // The target's content never appears in the output, so the link was not followed into the
    // messages.
    EXPECT_EQ(FOutput.find("the secret"), std::string::npos) << FOutput;
    EXPECT_TRUE(itest::FolderEntries(FDir.Path("bin")).empty()) << "something was written";
  }
}

}  // namespace
