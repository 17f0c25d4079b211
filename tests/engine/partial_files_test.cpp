// Entries over an existing file are written to a temporary file beside it and
// renamed over it only once checked and stamped: an entry that fails over an
// existing file leaves that file as it was, byte for byte, and no temporary
// file behind; a file replaced passes its permission bits on; the temporary
// files are named so that ArPartialFilesOf finds what a killed extraction
// left. A new file is written under its own name, and a failed entry removes
// it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/extract.h"
#include "engine/unzipper.h"
#include "platform/dos_time.h"
#include "platform/files.h"
#include "support/deflate.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

using namespace ar;
using testsupport::Bytes;
using testsupport::ToBytes;
namespace fs = std::filesystem;

namespace {

struct Failure {
  std::string Name;
  TArErrorClass Class;
  std::int32_t Code;
  std::string Message;
};

// An archive in a temporary folder and the base folder "out" beside it.
struct Scene {
  testsupport::TempDir Dir{"partial-files"};
  TArUnZipper Zip;
  std::vector<Failure> Failures;

  explicit Scene(const std::vector<testsupport::ZipEntry>& Entries, TArExtractOptions Options = 0) {
    Dir.Write("a.zip", testsupport::BuildZip(Entries));
    fs::create_directory(Dir.Path("out"));
    Zip.SetExtractOptions(Options);
    Zip.OnProcessItemFailure = [this](TObject*, TArArchiveItem* Item, TArProcessType, TArErrorClass C,
                                      std::int32_t Code) {
      std::string message;
      try {
        throw;
      } catch (const std::exception& e) {
        message = e.what();
      }
      Failures.push_back({Item->GetStoredName(), C, Code, message});
    };
  }
  void Extract(const std::string& Mask = "*.*") {
    Zip.SetBaseDirectory(Dir.Win("out"));
    if (Zip.Archive() == nullptr) Zip.SetFileName(Dir.Win("a.zip"));
    Zip.ExtractByMask(Mask);
  }
  // Every name below "out" (links listed, not followed), relative to it.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (auto It = fs::recursive_directory_iterator(Dir.Path("out")); It != fs::end(It); ++It)
      names.insert(fs::relative(It->path(), Dir.Path("out")).string());
    return names;
  }
};

struct stat StatOf(const std::string& HostPath) {
  struct stat st {};
  EXPECT_EQ(::lstat(HostPath.c_str(), &st), 0) << HostPath;
  return st;
}

// Each way an entry can fail once its output file exists: how it is brought
// about, and the failure's code (-1: any).
struct TFailingEntry {
  const char* Why;
  std::function<testsupport::ZipEntry()> Entry;
  std::int32_t Code;
  bool Abort = false;       // answered Abort at the first progress report
  bool WriteLimit = false;  // files may not grow past 64 KB meanwhile
};

// The entries are named t.bin and hold Big (which must outlive them).
std::vector<TFailingEntry> FailingEntries(const Bytes& Big) {
  return {
      {"a failed CRC check",
       [&Big] {
         testsupport::ZipEntry e = testsupport::Stored("t.bin", Big);
         e.Crc ^= 1;
         return e;
       },
       kArMsgBadCRC},
      {"data cut short (deflated)",
       [&Big] {
         Bytes cut = testsupport::DeflatedRun(Big[0], Big.size());
         cut.resize(cut.size() / 2);
         return testsupport::Deflated("t.bin", cut, Big);
       },
       -1},
      {"more output than the entry declares",
       [&Big] {
         testsupport::ZipEntry e = testsupport::Stored("t.bin", Big);
         e.Size = 1000;
         return e;
       },
       kArMsgBadCRC},
      {"a write failing on the disk",
       [&Big] { return testsupport::Stored("t.bin", Big); },
       static_cast<std::int32_t>(plat::kErrFileTooLarge), false, true},
      {"an abort answered at the progress report",
       [&Big] { return testsupport::Stored("t.bin", Big); },
       kArMsgUserAbort, true},
  };
}

}  // namespace

// Each way an entry can fail once its temporary file exists, over a file
// that is there: the file keeps its bytes, its inode, its time and its
// permissions, and nothing else is left in the folder.
TEST(PartialFiles, AFailedEntryLeavesTheFileItWouldReplaceByteForByte) {
  const Bytes big(200 * 1024, 'r');
  const Bytes old = ToBytes("the file that was there before, which must stay as it is");
  for (const TFailingEntry& c : FailingEntries(big)) {
    SCOPED_TRACE(c.Why);
    Scene s({c.Entry(), testsupport::Stored("after.txt", ToBytes("after"))});
    s.Dir.Write("out/t.bin", old);
    ::chmod(s.Dir.Path("out/t.bin").c_str(), 0640);
    const struct timespec stamp[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, s.Dir.Path("out/t.bin").c_str(), stamp, 0), 0);
    const struct stat before = StatOf(s.Dir.Path("out/t.bin"));
    int reports = 0;
    s.Zip.OnArchiveItemProgress = [&](TObject*, TArArchiveItem*, std::uint8_t, bool& Abort) {
      ++reports;
      Abort = c.Abort;
    };
    {
      std::unique_ptr<testsupport::FileSizeLimit> limit;
      if (c.WriteLimit) limit = std::make_unique<testsupport::FileSizeLimit>(64 * 1024);
      if (c.Abort) {
        EXPECT_THROW(s.Extract(), EArNoArchive);  // the archive is invalid after the abort
      } else {
        s.Extract();
      }
    }
    ASSERT_FALSE(s.Failures.empty());
    EXPECT_EQ(s.Failures[0].Name, "t.bin");
    if (c.Code >= 0) {
      EXPECT_EQ(s.Failures[0].Code, c.Code) << s.Failures[0].Message;
    }
    EXPECT_EQ(s.Failures.size(), 1u);
    if (c.WriteLimit) {
      // The failed write names the target, not the temporary file.
      EXPECT_EQ(s.Failures[0].Message.rfind("Cannot write to file " + s.Dir.Win("out\\t.bin") + ". ", 0), 0u)
          << s.Failures[0].Message;
    }
    EXPECT_EQ(s.Dir.Read("out/t.bin"), old);
    const struct stat after = StatOf(s.Dir.Path("out/t.bin"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    if (c.Abort) {
      EXPECT_EQ(s.Zip.Archive()->Status(), TArArchiveStatus::Invalid);
      EXPECT_EQ(s.Names(), std::set<std::string>{"t.bin"});
    } else {
      EXPECT_EQ(s.Names(), (std::set<std::string>{"t.bin", "after.txt"}));
    }
    EXPECT_TRUE(ArPartialFilesOf(s.Dir.Win("out\\t.bin")).empty());
  }
}

// While an entry is written its temporary file lies hidden beside the target,
// which still holds the old bytes; ArPartialFilesOf names it. Once checked
// and stamped it takes the target's place with the target's permission bits.
TEST(PartialFiles, TheTemporaryFileLiesBesideTheTargetUntilTheRename) {
  const Bytes big(300 * 1024, 'n');
  testsupport::ZipEntry e = testsupport::Stored("d/target.bin", big);
  e.Date = static_cast<std::uint16_t>(((2003 - 1980) << 9) | (4 << 5) | 5);
  e.Time = static_cast<std::uint16_t>((6 << 11) | (7 << 5) | 4);
  Scene s({e}, eoRestorePath | eoCreateDirs);
  s.Dir.Write("out/d/target.bin", ToBytes("old"));
  ::chmod(s.Dir.Path("out/d/target.bin").c_str(), 0751);
  const std::string target = s.Dir.Win("out\\d\\target.bin");
  std::vector<std::vector<std::string>> seen;
  s.Zip.OnArchiveItemProgress = [&](TObject*, TArArchiveItem*, std::uint8_t, bool&) {
    seen.push_back(ArPartialFilesOf(target));
    EXPECT_EQ(s.Dir.Read("out/d/target.bin"), ToBytes("old"));
  };
  s.Extract();
  EXPECT_TRUE(s.Failures.empty());
  ASSERT_FALSE(seen.empty());
  for (const auto& partial : seen) {
    ASSERT_EQ(partial.size(), 1u);
    EXPECT_EQ(partial[0], seen[0][0]);
  }
  // In the target's folder, hidden, named after the target.
  const std::string partial = seen[0][0];
  EXPECT_EQ(partial.rfind(s.Dir.Win("out\\d\\.target.bin."), 0), 0u) << partial;
  const std::string name = partial.substr(partial.rfind('\\') + 1);
  EXPECT_EQ(name.size(), std::string(".target.bin.").size() + 6 + std::string(".partial").size()) << name;
  EXPECT_FALSE(plat::FileExists(partial));
  EXPECT_TRUE(ArPartialFilesOf(target).empty());

  EXPECT_EQ(s.Dir.Read("out/d/target.bin"), big);
  const struct stat st = StatOf(s.Dir.Path("out/d/target.bin"));
  EXPECT_EQ(st.st_mode & 07777, 0751u);
  EXPECT_EQ(st.st_mtime, *plat::DosDateTimeToTime(e.Date, e.Time));
  EXPECT_EQ(s.Names(), (std::set<std::string>{"d", "d/target.bin"}));

  // A new file has the mode new files get; it takes none from elsewhere.
  Scene fresh({testsupport::Stored("new.bin", ToBytes("new"))});
  const mode_t mask = ::umask(022);
  fresh.Extract();
  ::umask(mask);
  EXPECT_EQ(StatOf(fresh.Dir.Path("out/new.bin")).st_mode & 07777, 0644u);
}

// What a killed extraction left: files of the one naming rule beside their
// target, whatever the letter case; nothing else is taken for one.
TEST(PartialFiles, PartialFilesOfATargetAreTheOnesOfItsNamingRule) {
  testsupport::TempDir dir;
  for (const char* name : {".a.txt.Ab3dE9.partial", ".A.TXT.zzzzzz.PARTIAL", ".a.txt.000000.partial",
                           // not of a.txt
                           "a.txt", ".a.txt", ".a.txt.Ab3dE.partial", ".a.txt.Ab3dE99.partial", ".a.txt.Ab-dE9.partial",
                           ".a.txt.Ab3dE9.part", "x.a.txt.Ab3dE9.partial", ".a.txtAb3dE9.partial",
                           ".b.txt.Ab3dE9.partial", ".a.txt.Ab3dE9.partial.partial"})
    dir.Write(std::string("f/") + name, ToBytes("x"));
  fs::create_directory(dir.Path("f/.a.txt.folder.partial"));
  const std::vector<std::string> found = ArPartialFilesOf(dir.Win("f\\a.txt"));
  EXPECT_EQ(std::set<std::string>(found.begin(), found.end()),
            (std::set<std::string>{dir.Win("f\\.a.txt.000000.partial"), dir.Win("f\\.A.TXT.zzzzzz.PARTIAL"),
                                   dir.Win("f\\.a.txt.Ab3dE9.partial")}));
  // The letter case of the target does not matter either.
  EXPECT_EQ(ArPartialFilesOf(dir.Win("f\\A.Txt")).size(), 3u);
  EXPECT_TRUE(ArPartialFilesOf(dir.Win("missing\\a.txt")).empty());

  // A long name contributes its first kArPartialNameChars characters, so that
  // the temporary name fits where the target's does.
  const std::string longName(200, 'L');
  Scene s({testsupport::Stored(longName, ToBytes("long"))});
  s.Dir.Write("out/" + longName, ToBytes("old"));
  std::vector<std::string> during;
  s.Zip.OnArchiveItemProgress = [&](TObject*, TArArchiveItem*, std::uint8_t, bool&) {
    during = ArPartialFilesOf(s.Dir.Win("out\\" + longName));
  };
  s.Extract();
  EXPECT_TRUE(s.Failures.empty());
  ASSERT_EQ(during.size(), 1u);
  EXPECT_EQ(during[0].rfind(s.Dir.Win("out\\." + std::string(kArPartialNameChars, 'L') + "."), 0), 0u) << during[0];
  EXPECT_EQ(s.Dir.Read("out/" + longName), ToBytes("long"));
}

// A read-only file is not replaced, as Windows does not replace one: the
// entry fails, the file stays, no temporary file is left.
TEST(PartialFiles, AReadOnlyFileIsNotReplaced) {
  Scene s({testsupport::Stored("ro.txt", ToBytes("new")), testsupport::Stored("after.txt", ToBytes("after"))});
  s.Dir.Write("out/ro.txt", ToBytes("old"));
  ::chmod(s.Dir.Path("out/ro.txt").c_str(), 0444);
  s.Extract();
  ASSERT_EQ(s.Failures.size(), 1u);
  EXPECT_EQ(s.Failures[0].Name, "ro.txt");
  EXPECT_EQ(s.Failures[0].Class, TArErrorClass::ecInOut);
  EXPECT_EQ(s.Failures[0].Code, static_cast<std::int32_t>(plat::kErrAccessDenied));
  EXPECT_NE(s.Failures[0].Message.find("Cannot replace file " + s.Dir.Win("out\\ro.txt")), std::string::npos)
      << s.Failures[0].Message;
  EXPECT_EQ(s.Dir.Read("out/ro.txt"), ToBytes("old"));
  EXPECT_EQ(s.Names(), (std::set<std::string>{"ro.txt", "after.txt"}));
}

// Where nothing is at the target, the entry is written under the target's own
// name from its first byte: no temporary file, and the file is there while it
// is written. Once done it holds the entry's bytes, date and the mode new
// files get.
TEST(PartialFiles, ANewFileIsWrittenUnderItsOwnName) {
  const Bytes big(300 * 1024, 'w');
  testsupport::ZipEntry e = testsupport::Stored("d/new.bin", big);
  e.Date = static_cast<std::uint16_t>(((2011 - 1980) << 9) | (2 << 5) | 3);
  e.Time = static_cast<std::uint16_t>((9 << 11) | (8 << 5) | 7);
  Scene s({e}, eoRestorePath | eoCreateDirs);
  const std::string target = s.Dir.Win("out\\d\\new.bin");
  int reports = 0;
  s.Zip.OnArchiveItemProgress = [&](TObject*, TArArchiveItem*, std::uint8_t, bool&) {
    ++reports;
    EXPECT_TRUE(plat::FileExists(target));
    EXPECT_TRUE(ArPartialFilesOf(target).empty());
    EXPECT_EQ(s.Names(), (std::set<std::string>{"d", "d/new.bin"}));
  };
  const mode_t mask = ::umask(022);
  s.Extract();
  ::umask(mask);
  EXPECT_TRUE(s.Failures.empty());
  EXPECT_GT(reports, 1);
  EXPECT_EQ(s.Dir.Read("out/d/new.bin"), big);
  const struct stat st = StatOf(s.Dir.Path("out/d/new.bin"));
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_mtime, *plat::DosDateTimeToTime(e.Date, e.Time));
}

// Each way an entry can fail once its new file exists under its own name:
// the file is removed, and the entries after it are written.
TEST(PartialFiles, AFailedEntryLeavesNoNewFile) {
  const Bytes big(200 * 1024, 'f');
  for (const TFailingEntry& c : FailingEntries(big)) {
    SCOPED_TRACE(c.Why);
    Scene s({c.Entry(), testsupport::Stored("after.txt", ToBytes("after"))});
    s.Zip.OnArchiveItemProgress = [&](TObject*, TArArchiveItem*, std::uint8_t, bool& Abort) { Abort = c.Abort; };
    {
      std::unique_ptr<testsupport::FileSizeLimit> limit;
      if (c.WriteLimit) limit = std::make_unique<testsupport::FileSizeLimit>(64 * 1024);
      if (c.Abort) {
        EXPECT_THROW(s.Extract(), EArNoArchive);
      } else {
        s.Extract();
      }
    }
    ASSERT_EQ(s.Failures.size(), 1u);
    EXPECT_EQ(s.Failures[0].Name, "t.bin");
    if (c.Code >= 0) {
      EXPECT_EQ(s.Failures[0].Code, c.Code) << s.Failures[0].Message;
    }
    if (c.WriteLimit) {
      EXPECT_EQ(s.Failures[0].Message.rfind("Cannot write to file " + s.Dir.Win("out\\t.bin") + ". ", 0), 0u)
          << s.Failures[0].Message;
    }
    EXPECT_EQ(s.Names(), c.Abort ? std::set<std::string>{} : std::set<std::string>{"after.txt"});
  }
}
