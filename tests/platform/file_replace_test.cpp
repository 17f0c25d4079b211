// Whole-file replacement: a fault at any step leaves the old file whole and
// no temporary file behind; a file with other hard links is written in place
// and gets its old bytes back when the new ones cannot be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/file_replace.h"
#include "support/host_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Name of the step at which FaultAt reports an error; null makes every step succeed. TearDown
// resets it so a fault cannot carry into the next test.
const char* FaultStep = nullptr;
// Returns EIO only for the step named in FaultStep and 0 for every other, so ReplaceHostFile fails
// at exactly one point; the steps used here are "write", "sync" and "rename".
int FaultAt(const char* Step) { return FaultStep && std::strcmp(Step, FaultStep) == 0 ? EIO : 0; }

class FileReplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test starts from a file holding "old text" with mode 0640, so it can see whether
    // content and permissions survived.
    Target = Temp.Path() + "/contents.cnt";
    testsupport::WriteHostFile(Target, std::string("old text\n"));
    ::chmod(Target.c_str(), 0640);
    // Temporaries are made beside Target under this name; a folder count of 1 after a test shows
    // none was left.
    Rules.TempPrefix = ".contents.cnt.quillet-";
  }
  void TearDown() override {
    // Removing the hook keeps a fault set by one test from reaching the replacements of the next.
    plat::SetReplaceHook(nullptr);
    FaultStep = nullptr;
  }
  std::size_t FilesInFolder() const {
    std::size_t Count = 0;
    // Counts every entry, temporaries included; Target alone gives 1.
    for ([[maybe_unused]] const auto& Entry : fs::directory_iterator(Temp.Path())) ++Count;
    return Count;
  }
  static ino_t InodeOf(const std::string& Path) {
    struct stat St {};
    // A failed stat gives 0, which no real inode compared below equals.
    return ::stat(Path.c_str(), &St) == 0 ? St.st_ino : 0;
  }

  testsupport::TempDir Temp{"quillet-replace"};
  std::string Target;
  plat::TReplaceRules Rules;
};

TEST_F(FileReplaceTest, ReplacesTheFileKeepingItsPermissions) {
  const plat::TReplaceResult Result = plat::ReplaceHostFile(Target, "new text\n", Rules);
  ASSERT_TRUE(Result.Ok()) << std::strerror(Result.Err);
  EXPECT_EQ(testsupport::ReadHostFile(Target), "new text\n");
  // The new file must carry the 0640 of the one it replaced.
  EXPECT_EQ(fs::status(Target).permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(FilesInFolder(), 1u);
}

TEST_F(FileReplaceTest, AFaultAtAnyStepLeavesTheOldFileAndNoTemporaryFile) {
  for (const char* Step : {"write", "sync", "rename"}) {
    SCOPED_TRACE(Step);
    FaultStep = Step;
    plat::SetReplaceHook(FaultAt);
    const plat::TReplaceResult Result = plat::ReplaceHostFile(Target, "new text\n", Rules);
    // Whichever of the three steps fails, the result reports the Write stage with the hook's EIO.
    EXPECT_EQ(Result.Stage, plat::TReplaceResult::Write);
    EXPECT_EQ(Result.Err, EIO);
    EXPECT_EQ(testsupport::ReadHostFile(Target), "old text\n");
    EXPECT_EQ(FilesInFolder(), 1u);
  }
}

TEST_F(FileReplaceTest, AFileWithOtherHardLinksIsWrittenInPlaceOrGetsItsOldBytesBack) {
  const std::string Link = Temp.Path() + "/link.cnt";
  ASSERT_EQ(::link(Target.c_str(), Link.c_str()), 0) << std::strerror(errno);
  // Written in place means the same inode, shared with Link, survives every case.
  const ino_t Inode = InodeOf(Target);
  Rules.InPlaceWhenLinked = true;
  struct Case {
    const char* Fault;
    const char* Expected;
  };
  // The cases run in order on the same file: the two faults first, so the final unfaulted case
  // still starts from "old text". The new text is longer, so getting the old bytes back must also
  // shrink the file.
  for (const Case& C : {Case{"write", "old text\n"}, Case{"sync", "old text\n"}, Case{nullptr, "a longer new text\n"}}) {
    SCOPED_TRACE(C.Fault ? C.Fault : "no fault");
    FaultStep = C.Fault;
    plat::SetReplaceHook(FaultAt);
    const plat::TReplaceResult Result = plat::ReplaceHostFile(Target, "a longer new text\n", Rules);
    EXPECT_EQ(Result.Ok(), C.Fault == nullptr);
    // Putting the old bytes back succeeded in every case.
    EXPECT_EQ(Result.RestoreErr, 0);
    EXPECT_EQ(testsupport::ReadHostFile(Target), C.Expected);
    EXPECT_EQ(testsupport::ReadHostFile(Link), C.Expected);
    EXPECT_EQ(InodeOf(Target), Inode);
    // Two entries, Target and Link: no temporary is left.
    EXPECT_EQ(FilesInFolder(), 2u);
  }
}

// Every temporary written beside a target is named the one way; the names
// are those that earlier runs left and later runs still recognise.
TEST(TemporaryNames, AreTheTargetsNameHiddenThenItsTag) {
  struct Case {
    const char* Name;
    const char* Tag;
    const char* Stem;
  };
  const Case Cases[] = {
      {"Uninstall.txt", ".quillet-", ".Uninstall.txt.quillet-"},
      {"quillet-setup.journal", ".new", ".quillet-setup.journal.new"},
      {"quillet-setup.hive-copy", ".new", ".quillet-setup.hive-copy.new"},
      {"quillet-reg", "", ".quillet-reg"},
      {"QUILLET.BPL", ".", ".QUILLET.BPL."},
      {".profile", ".", "..profile."},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    // The stem is a dot, the name, then the tag: ".profile" gets a second dot, and an empty tag
    // leaves only the hidden name.
    EXPECT_EQ(plat::TemporaryStem(C.Name, C.Tag), C.Stem);
  }
}

}  // namespace
