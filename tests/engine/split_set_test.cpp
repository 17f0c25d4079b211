// Split sets read through the engine's disk changes: parts that are there are
// opened without a question, whatever the letter case of their names; a
// missing, short or foreign part ends its entries in an error naming it; a
// floppy-style set still goes through the disk handler. The sets are made at
// test time; without zip the tests skip.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "platform/desktop.h"
#include "platform/prefix.h"
#include "split_sets.h"
#include "support/wine_prefix.h"

using namespace ar;
using testsupport::SplitSet;
namespace fs = std::filesystem;

namespace {

// A desktop on which any box fails the test: no disk may be asked for.
struct NoQuestions : plat::Desktop {
  NoQuestions() { plat::SetDesktop(this); }
  ~NoQuestions() override { plat::SetDesktop(nullptr); }
  int MessageBox(const std::string& Text, const std::string&, unsigned) override {
    ADD_FAILURE() << "asked: " << Text;
    return plat::idCancel;
  }
};

// Extracts every entry of Archive (a name in the set's folder) into "out";
// each failed entry's message comes back, and a load failure's.
std::vector<std::string> Extract(SplitSet& Set, TArUnZipper& Zip, const std::string& Archive) {
  std::vector<std::string> failures;
  fs::create_directory(Set.Dir.Path("out"));
  Zip.SetExtractOptions(eoRestorePath | eoCreateDirs);
  Zip.OnProcessItemFailure = [&](TObject*, TArArchiveItem*, TArProcessType, TArErrorClass, std::int32_t) {
    try {
      throw;
    } catch (const std::exception& e) {
      failures.push_back(e.what());
    }
  };
  Zip.SetBaseDirectory(Set.Dir.Win("out"));
  try {
    Zip.SetFileName(Set.Dir.Win(Archive));
    Zip.ExtractByMask("*.*");
  } catch (const std::exception& e) {
    failures.push_back(std::string("stopped: ") + e.what());
  }
  return failures;
}

// A small prefix whose drive D: is Folder, for as long as it lives: names
// under it are then looked up as Windows looks them up, whatever their case.
struct FolderAsDrive {
  testsupport::TempDir Prefix{"quillet-split-prefix"};
  explicit FolderAsDrive(const std::string& Folder) {
    testsupport::WriteWinePrefix(Prefix.Path("prefix"));
    testsupport::LinkDrive(Prefix.Path("prefix"), 'd', Folder);
    plat::UsePrefix(Prefix.Path("prefix"));
  }
  ~FolderAsDrive() { plat::UsePrefix(""); }
};

}  // namespace

TEST(SplitSets, EveryEntryExtractsWithoutAQuestion) {
  struct Case {
    const char* Options;
    bool UpperCaseParts;  // SET.Z01 ... beside set.zip
  };
  for (const Case c : {Case{"-0", false}, Case{"-6", false}, Case{"-6 -P secret", false}, Case{"-6", true}}) {
    SCOPED_TRACE(std::string(c.Options) + (c.UpperCaseParts ? ", parts in upper case" : ""));
    SplitSet set(c.Options);
    SKIP_WITHOUT_SPLIT_SET(set);
    EXPECT_TRUE(set.DirectoryCrossesParts());
    std::optional<FolderAsDrive> drive;
    if (c.UpperCaseParts) {
      drive.emplace(set.Dir.Path());
      ASSERT_EQ(set.Dir.Win("set.zip").rfind("D:\\", 0), 0u) << set.Dir.Win("set.zip");
      for (int part = 1; part <= set.PartsBeforeLast(); ++part) {
        std::string upper = SplitSet::Part(part);
        for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        fs::rename(set.Dir.Path(SplitSet::Part(part)), set.Dir.Path(upper));
      }
    }
    NoQuestions desktop;
    TArUnZipper zip;
    zip.SetPassword("secret");
    int events = 0;
    zip.SetOnRequestLastDisk([&](TObject*, bool&) { ++events; });
    zip.SetOnRequestNthDisk([&](TObject*, std::uint8_t, bool&) { ++events; });
    EXPECT_EQ(Extract(set, zip, "set.zip"), std::vector<std::string>{});
    EXPECT_EQ(events, 0);
    EXPECT_TRUE(set.Extracted("out", true));
  }
}

// A part that is missing, shorter than the records say, or taken from another
// set of the same part size: the entries that need it fail with an error
// naming it, the others extract, nothing partial stays and nothing loops.
TEST(SplitSets, ABadPartIsNamedByTheEntriesThatNeedIt) {
  struct Case {
    const char* Name;
    std::function<void(SplitSet&)> Spoil;
    const char* Said;  // in every failure's message
  };
  const Case cases[] = {
      {"missing", [](SplitSet& S) { fs::remove(S.Dir.Path("set.z02")); }, "set.z02 of the split set is not there"},
      {"truncated", [](SplitSet& S) { fs::resize_file(S.Dir.Path("set.z02"), 40000); }, "may be damaged or belong to another set"},
      {"from another set",
       [](SplitSet& S) {
         SplitSet other("-6", 777);
         ASSERT_TRUE(other.Made);
         fs::copy_file(other.Dir.Path("set.z02"), S.Dir.Path("set.z02"), fs::copy_options::overwrite_existing);
       },
       "may be damaged or belong to another set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SplitSet set("-6");
    SKIP_WITHOUT_SPLIT_SET(set);
    ASSERT_GE(set.PartsBeforeLast(), 3);
    c.Spoil(set);
    TArUnZipper zip;
    std::vector<int> asked;
    zip.SetOnRequestNthDisk([&](TObject*, std::uint8_t Disk, bool& Abort) {
      asked.push_back(Disk);
      Abort = true;
    });
    const std::vector<std::string> failures = Extract(set, zip, "set.zip");
    ASSERT_FALSE(failures.empty());
    bool named = false;
    for (const std::string& f : failures) {
      // A refused disk ends the extraction and closes the archive.
      if (f == "stopped: Archive does not exist - FileName is blank") continue;
      EXPECT_NE(f.find(c.Said), std::string::npos) << f;
      named = named || f.find("set.z02") != std::string::npos;
    }
    EXPECT_TRUE(named) << ::testing::PrintToString(failures);
    EXPECT_TRUE(set.Extracted("out", false));  // what is there is whole
    if (std::string(c.Name) == "missing") {
      EXPECT_EQ(asked, std::vector<int>{2});  // asked once, refused
    } else {
      EXPECT_TRUE(asked.empty());
    }
  }
}

TEST(SplitSets, AFloppyStyleSetGoesThroughTheDiskHandler) {
  SplitSet set("-6");
  SKIP_WITHOUT_SPLIT_SET(set);
  // All disks under one name in a folder of their own, the first one inserted.
  fs::create_directory(set.Dir.Path("floppy"));
  const int parts = set.PartsBeforeLast();
  auto insert = [&](int Disk) {  // Disk counted from 1; the last is set.zip
    const std::string part = Disk > parts ? "set.zip" : SplitSet::Part(Disk);
    fs::copy_file(set.Dir.Path(part), set.Dir.Path("floppy/set.zip"), fs::copy_options::overwrite_existing);
  };
  insert(1);
  TArUnZipper zip;
  std::vector<int> asked;
  zip.SetOnRequestLastDisk([&](TObject*, bool&) {
    asked.push_back(0);
    insert(parts + 1);
  });
  zip.SetOnRequestNthDisk([&](TObject*, std::uint8_t Disk, bool&) {
    asked.push_back(Disk);
    insert(Disk);
  });
  EXPECT_EQ(Extract(set, zip, "floppy\\set.zip"), std::vector<std::string>{});
  EXPECT_FALSE(asked.empty());
  EXPECT_EQ(asked.front(), 0);
  EXPECT_TRUE(set.Extracted("out", true));
}
