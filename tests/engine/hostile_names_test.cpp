// Entry names written to escape the base folder or to trip the file system:
// parent references, absolute and drive paths, UNC and device names, embedded
// zero bytes, over-long names. Whatever the extract options, nothing appears
// outside the base folder, every entry either extracts inside it or is
// reported as failed once, and the entries after it still extract.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/unzipper.h"
#include "platform/prefix.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"
#include "support/zip_builder.h"

using namespace ar;
using testsupport::Bytes;
using testsupport::ToBytes;

namespace {

namespace fs = std::filesystem;

// A prefix whose drives all lead into one sandbox folder: C: is the prefix's
// drive_c and Z: the sandbox itself, so a name that escapes through a drive
// letter, a root or the Unix namespace lands where the test sees it. The
// base folder is C:\base.
class HostileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteWinePrefix(Root());
    testsupport::LinkDrive(Root(), 'z', FDir.Path());
    fs::create_directories(Root() + "/drive_c/base");
    plat::UsePrefix(Root());
    ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
  }
  void TearDown() override { plat::UsePrefix(""); }

  std::string Root() const { return FDir.Path() + "/prefix"; }
  std::string Base() const { return Root() + "/drive_c/base"; }

  // Every path below the sandbox that is not below the base folder (links
  // are listed, not followed).
  std::set<std::string> Outside() const {
    std::set<std::string> Paths;
    const std::string BasePrefix = Base() + "/";
    for (auto It = fs::recursive_directory_iterator(FDir.Path()); It != fs::recursive_directory_iterator(); ++It) {
      const std::string P = It->path().string();
      if (P != Base() && P.compare(0, BasePrefix.size(), BasePrefix) != 0) Paths.insert(P);
    }
    return Paths;
  }

  // The contents of every regular file below the base folder.
  std::multiset<std::string> Extracted() const {
    std::multiset<std::string> Contents;
    for (auto& E : fs::recursive_directory_iterator(Base()))
      if (E.is_regular_file()) Contents.insert(testsupport::ReadHostFile(E.path().string()));
    return Contents;
  }

  testsupport::TempDir FDir{"hostile-names"};
};

struct HostileName {
  std::string Name;
  bool Device = false;  // a device name: the entry fails, writing nothing
};

std::vector<HostileName> HostileNameTable(const std::string& Sandbox) {
  const std::string Long(300, 'n');
  std::string Deep;
  for (int I = 0; I < 20; ++I) Deep += std::string(250, static_cast<char>('a' + I)) + "/";
  return {
      {"../escaped.txt"},
      {"../../../../../../../../escaped.txt"},
      {"..\\..\\escaped.txt"},
      {"sub/../../escaped.txt"},
      {"sub/./.././../escaped.txt"},
      {"...\\escaped.txt"},
      {"..."},
      {".."},
      {"."},
      {""},
      {"/escaped.txt"},
      {Sandbox + "/escaped-absolute.txt"},
      {"\\escaped.txt"},
      {"C:/escaped.txt"},
      {"c:\\escaped.txt"},
      {"C:escaped.txt"},
      {"C:../escaped.txt"},
      {"Z:" + Sandbox + "/escaped-z.txt"},
      {"z:/escaped-z.txt"},
      {"//server/share/escaped.txt"},
      {"\\\\server\\share\\escaped.txt"},
      {"\\\\?\\C:\\escaped.txt"},
      {"\\\\.\\C:\\escaped.txt"},
      {"\\\\?\\unix" + Sandbox + "/escaped-unix.txt"},
      {"//?/unix" + Sandbox + "/escaped-unix.txt"},
      {"nul", true},
      {"NUL.txt", true},
      {"sub/nul", true},
      {"aux", true},
      {"com1.log", true},
      {"sub/LPT1", true},
      {std::string("inside.txt\0/../../escaped.txt", 29)},
      {std::string("\0../escaped.txt", 15)},
      {"stream.txt:hidden"},
      {"wild*card?.txt"},
      {"a<b>c|d\".txt"},
      {"trailing. . "},
      {Long + ".txt"},
      {Long + "/inside.txt"},
      {Deep + "deep.txt"},
  };
}

}  // namespace

TEST_F(HostileNames, NothingEscapesAndEveryEntryIsAccountedFor) {
  const std::vector<HostileName> Names = HostileNameTable(FDir.Path());
  const TArExtractOptions OptionSets[] = {0, eoCreateDirs, eoRestorePath, eoRestorePath | eoCreateDirs};
  FDir.Write("archive.zip", {});  // rewritten for each case
  const std::set<std::string> Before = Outside();
  int Case = 0;
  for (const HostileName& H : Names) {
    for (const TArExtractOptions Options : OptionSets) {
      ++Case;
      SCOPED_TRACE("entry name \"" + H.Name + "\", options " + std::to_string(Options));
      fs::remove_all(Base());
      fs::create_directory(Base());
      const std::string Content = "hostile entry " + std::to_string(Case);
      FDir.Write("archive.zip", testsupport::BuildZip({testsupport::Stored(H.Name, ToBytes(Content)),
                                                         testsupport::Stored("after.txt", ToBytes("after"))}));
      std::map<std::string, int> Failures;
      std::set<std::string> Processed;
      {
        TArUnZipper Zip;
        Zip.SetExtractOptions(Options);
        Zip.OnConfirmProcessItem = [&](TObject*, TArArchiveItem* Item, TArProcessType, bool&) {
          Processed.insert(Item->GetStoredName());
        };
        Zip.OnProcessItemFailure = [&](TObject*, TArArchiveItem* Item, TArProcessType, TArErrorClass, std::int32_t) {
          ++Failures[Item->GetStoredName()];
        };
        Zip.SetBaseDirectory("C:\\base");
        Zip.SetFileName("Z:\\archive.zip");
        ASSERT_NE(Zip.Archive(), nullptr);
        ASSERT_EQ(Zip.Archive()->Count(), 2);
        const std::string Stored = Zip.Archive()->Items(0)->GetStoredName();
        EXPECT_NO_THROW(Zip.ExtractByMask("*.*"));
        EXPECT_NO_THROW(Zip.ExtractByMask(Stored));

        // Each entry fails at most once per extraction, and only an entry
        // that was processed.
        for (const auto& [Name, Count] : Failures) {
          EXPECT_TRUE(Processed.count(Name)) << Name;
          EXPECT_LE(Count, 2) << Name;
        }
        EXPECT_EQ(Failures.count("after.txt"), 0u);
        const std::multiset<std::string> Files = Extracted();
        EXPECT_EQ(Files.count("after"), 1u);
        // A processed entry that did not fail left its content below the
        // base folder; one whose name is a device failed.
        if (Processed.count(Stored) && !Failures.count(Stored)) {
          EXPECT_FALSE(H.Device) << "a device name reported as extracted";
          EXPECT_EQ(Files.count(Content), 1u) << "reported as extracted, but no file holds its data";
        }
        // No temporary file is left, whatever became of the entry.
        for (auto& E : fs::recursive_directory_iterator(Base()))
          EXPECT_EQ(E.path().filename().string().find(".partial"), std::string::npos) << E.path();
      }
      EXPECT_EQ(Outside(), Before) << "something was written outside the base folder";
      if (Outside() != Before) return;
    }
  }
}
