// Targets that are not plain files below the base folder: symbolic links
// already there and device names. Nothing is written or stamped outside the
// base folder, a failed entry leaves nothing behind, and what was at its
// target stays as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

using namespace ar;
using testsupport::ToBytes;
namespace fs = std::filesystem;

namespace {

// A folder "out" (the base folder) and a folder "outside" holding a file
// that the links below point at, with an archive of Entries to extract.
struct LinkScene {
  testsupport::TempDir Dir;
  TArUnZipper Zip;
  std::vector<std::int32_t> FailureCodes;
  std::vector<std::string> FailureTexts;  // "name: message"

  LinkScene(const std::vector<testsupport::ZipEntry>& Entries, TArExtractOptions Options) {
    Dir.Write("a.zip", testsupport::BuildZip(Entries));
    Dir.Write("outside/victim.txt", ToBytes("original"));
    fs::create_directory(Dir.Path("out"));
    Zip.SetExtractOptions(Options);
    Zip.OnProcessItemFailure = [this](TObject*, TArArchiveItem* Item, TArProcessType, TArErrorClass,
                                      std::int32_t Code) {
      FailureCodes.push_back(Code);
      try {
        throw;
      } catch (const std::exception& E) {
        FailureTexts.push_back(Item->GetStoredName() + ": " + E.what());
      }
    };
  }
  void Link(const std::string& Rel, const std::string& Target) { fs::create_symlink(Target, Dir.Path(Rel)); }
  void Extract() {
    Zip.SetBaseDirectory(Dir.Win("out"));
    Zip.SetFileName(Dir.Win("a.zip"));
    Zip.ExtractByMask("*.*");
  }
  // The folder outside holds its one file, unchanged.
  void ExpectOutsideUntouched() {
    EXPECT_EQ(Dir.Read("outside/victim.txt"), ToBytes("original"));
    std::size_t count = 0;
    for (auto It = fs::recursive_directory_iterator(Dir.Path("outside")); It != fs::end(It); ++It) ++count;
    EXPECT_EQ(count, 1u);
  }
};

testsupport::ZipEntry Entry(const std::string& Name, const std::string& Text) {
  return testsupport::Stored(Name, ToBytes(Text));
}

}  // namespace

TEST(LinksBelowTheBase, AFolderThatIsALinkFailsTheEntry) {
  for (const char* name : {"link/evil.txt", "a/link/b/evil.txt"}) {
    SCOPED_TRACE(name);
    LinkScene s({Entry(name, "evil"), Entry("fine.txt", "fine")}, eoRestorePath | eoCreateDirs);
    fs::create_directory(s.Dir.Path("out/a"));
    s.Link("out/link", s.Dir.Path("outside"));
    s.Link("out/a/link", s.Dir.Path("outside"));
    s.Extract();
    ASSERT_EQ(s.FailureCodes.size(), 1u);
    EXPECT_EQ(s.FailureCodes[0], static_cast<std::int32_t>(plat::kErrAccessDenied));
    EXPECT_EQ(s.Dir.Read("out/fine.txt"), ToBytes("fine"));
    s.ExpectOutsideUntouched();
  }
}

TEST(LinksBelowTheBase, ALinkAtTheTargetIsReplacedNeverWrittenThrough) {
  struct Case {
    const char* Why;
    std::uint32_t CrcFlip;  // non-zero: the entry fails its check
    bool DanglingLink;
  };
  const Case cases[] = {
      {"a link to a file outside", 0, false},
      {"a link to a file outside, entry failing its check", 1, false},
      {"a dangling link", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    testsupport::ZipEntry e = Entry("t.txt", "from the archive");
    e.Crc ^= c.CrcFlip;
    LinkScene s({e}, 0);
    s.Link("out/t.txt", s.Dir.Path(c.DanglingLink ? "outside/new.txt" : "outside/victim.txt"));
    s.Extract();
    s.ExpectOutsideUntouched();
    if (c.CrcFlip != 0) {
      // The link stays as it was, and nothing else is left behind.
      EXPECT_EQ(s.FailureCodes, std::vector<std::int32_t>{kArMsgBadCRC});
      EXPECT_TRUE(fs::is_symlink(s.Dir.Path("out/t.txt")));
      EXPECT_EQ(fs::read_symlink(s.Dir.Path("out/t.txt")), s.Dir.Path("outside/victim.txt"));
      EXPECT_EQ(std::distance(fs::directory_iterator(s.Dir.Path("out")), fs::directory_iterator()), 1);
    } else {
      EXPECT_TRUE(s.FailureCodes.empty());
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.Dir.Path("out/t.txt"))));
      EXPECT_EQ(s.Dir.Read("out/t.txt"), ToBytes("from the archive"));
    }
  }
}

TEST(LinksBelowTheBase, ADeclinedOverwriteLeavesEvenADanglingLinkAlone) {
  LinkScene s({Entry("t.txt", "from the archive")}, 0);
  s.Link("out/t.txt", s.Dir.Path("outside/new.txt"));
  int asked = 0;
  s.Zip.OnConfirmOverwrite = [&](std::string&, bool& Confirm) {
    ++asked;
    Confirm = false;
  };
  s.Extract();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(fs::is_symlink(s.Dir.Path("out/t.txt")));
  s.ExpectOutsideUntouched();
}

TEST(LinksBelowTheBase, TheBaseFolderItselfMayBeALink) {
  LinkScene s({Entry("in.txt", "here")}, 0);
  s.Link("base", s.Dir.Path("out"));
  s.Zip.SetBaseDirectory(s.Dir.Win("base"));
  s.Zip.SetFileName(s.Dir.Win("a.zip"));
  s.Zip.ExtractByMask("*.*");
  EXPECT_TRUE(s.FailureCodes.empty());
  EXPECT_EQ(s.Dir.Read("out/in.txt"), ToBytes("here"));
}

TEST(DeviceNames, EntriesNamedAfterDevicesFailAndWriteAndStampNothing) {
  struct stat before{};
  ASSERT_EQ(::stat("/dev/null", &before), 0);
  testsupport::ZipEntry old = Entry("nul", "swallowed");
  old.Date = 0x0021;  // 1980-01-01, a time the null device never has
  LinkScene s({old, Entry("NUL.txt", "swallowed"), Entry("sub/nul", "swallowed"), Entry("d3/com1.dcu", "refused"),
               Entry("con", "refused"), Entry("after.txt", "after")},
              eoRestorePath | eoCreateDirs);
  s.Extract();
  // Each fails as an entry, saying why, before anything is made for it (the
  // folders "sub" and "d3" neither); the entry after them is extracted.
  EXPECT_EQ(s.FailureTexts, (std::vector<std::string>{
                                "nul: Cannot extract " + s.Dir.Win("out\\nul") + ": the name is a device",
                                "NUL.txt: Cannot extract " + s.Dir.Win("out\\NUL.txt") + ": the name is a device",
                                "sub/nul: Cannot extract " + s.Dir.Win("out\\sub\\nul") + ": the name is a device",
                                "d3/com1.dcu: Cannot extract " + s.Dir.Win("out\\d3\\com1.dcu") +
                                    ": the name is a device",
                                "con: Cannot extract " + s.Dir.Win("out\\con") + ": the name is a device",
                            }));
  EXPECT_EQ(s.FailureCodes, std::vector<std::int32_t>(5, static_cast<std::int32_t>(plat::kErrAccessDenied)));
  std::vector<std::string> names;
  for (auto It = fs::recursive_directory_iterator(s.Dir.Path("out")); It != fs::end(It); ++It)
    names.push_back(It->path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"after.txt"});
  struct stat after{};
  ASSERT_EQ(::stat("/dev/null", &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  // Without restored paths the bare name decides; an overwrite handler that
  // names a device fails the entry the same way.
  LinkScene bare({Entry("d3/nul.dcu", "swallowed"), Entry("renamed.txt", "data")}, 0);
  bare.Dir.Write("out/renamed.txt", ToBytes("there"));
  bare.Zip.OnConfirmOverwrite = [&](std::string& Name, bool&) { Name = bare.Dir.Win("out\\aux"); };
  bare.Extract();
  ASSERT_EQ(bare.FailureTexts.size(), 2u);
  EXPECT_EQ(bare.FailureTexts[0], "d3/nul.dcu: Cannot extract " + bare.Dir.Win("out\\nul.dcu") + ": the name is a device");
  EXPECT_EQ(bare.FailureTexts[1], "renamed.txt: Cannot extract " + bare.Dir.Win("out\\aux") + ": the name is a device");
  EXPECT_EQ(bare.Dir.Read("out/renamed.txt"), ToBytes("there"));

  // The stream over a device refuses a stamp without touching the host's file.
  plat::TFileStream device(s.Dir.Win("out\\nul"), plat::fmCreate);
  EXPECT_FALSE(device.SetDosDateTime(0x0021, 0));
  EXPECT_EQ(plat::LastError(), plat::kErrAccessDenied);
}
