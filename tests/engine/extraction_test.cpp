/*
 * Exercises extraction with TArUnZipper end to end: each test builds an archive in memory, writes
 * it to a temporary folder, opens it with SetFileName and checks the files under "out" together
 * with the failure reports. Fixture keeps the order the component needs: options, failure handler
 * and base directory are set before SetFileName, which opens the archive and checks the base
 * directory at that moment. Failures are gathered per entry through OnProcessItemFailure, so a
 * test sees both which entries failed and that later ones still extracted. Further tests cover
 * properties, load and change events, invalid-archive messages, archive progress and an unreadable
 * disk of a spanned set.
 */
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "platform/dos_time.h"

using namespace ar;
using testsupport::Bytes;
using testsupport::ToBytes;

namespace {

// One OnProcessItemFailure report: the entry's stored name, its error class and code.
struct Failure {
  std::string Name;
  TArErrorClass Class;
  std::int32_t Code;
};

// An archive written to a temporary folder, opened in a component whose base
// directory is the folder "out" beside it.
struct Fixture {
  // Options defaults to 0, which replaces the component's own default of eoCreateDirs, so paths
  // are flattened unless a test asks otherwise.
  explicit Fixture(const std::vector<testsupport::ZipEntry>& Entries, TArExtractOptions Options = 0) {
    Dir.Write("a.zip", testsupport::BuildZip(Entries));
    std::filesystem::create_directory(Dir.Path("out"));
    Zip.SetExtractOptions(Options);
    // Every failure report must come from this component and from an extraction; the handler
    // checks that before recording it.
    Zip.OnProcessItemFailure = [this](TObject* Sender, TArArchiveItem* Item, TArProcessType Type, TArErrorClass C,
                                      std::int32_t Code) {
      EXPECT_EQ(Sender, &Zip);
      EXPECT_EQ(Type, TArProcessType::ptExtract);
      Failures.push_back({Item->GetStoredName(), C, Code});
    };
    Zip.SetBaseDirectory(Dir.Win("out"));
    // Comes last because setting the file name opens the archive and checks the base directory set
    // just above.
    Zip.SetFileName(Dir.Win("a.zip"));
  }
  testsupport::TempDir Dir;
  TArUnZipper Zip;
  std::vector<Failure> Failures;
};

// A stored entry whose data is Text, with CRC and sizes filled in by Stored.
testsupport::ZipEntry Entry(const std::string& Name, const std::string& Text) {
  return testsupport::Stored(Name, ToBytes(Text));
}

}  // namespace

TEST(ExtractZipItem, TargetPaths) {
  struct Case {
    const char* Name;
    TArExtractOptions Options;
    const char* Target;  // below "out"; nullptr: fails with code 19
  };
  // Without eoRestorePath only the file name is kept; with it but without eoCreateDirs the missing
  // "docs" folder makes the entry fail with 19. Drive letters, leading slashes and ".." parts of
  // either separator are dropped rather than resolved, so "a/../../b.txt" lands at "a/b.txt" and
  // never above "out".
  const Case cases[] = {
      {"docs/readme.txt", 0, "readme.txt"},
      {"docs/readme.txt", eoRestorePath | eoCreateDirs, "docs/readme.txt"},
      {"docs/readme.txt", eoRestorePath, nullptr},
      {"../x.txt", eoRestorePath | eoCreateDirs, "x.txt"},
      {"c:/x.txt", eoRestorePath | eoCreateDirs, "x.txt"},
      {"a/../../b.txt", eoRestorePath | eoCreateDirs, "a/b.txt"},
      {"..\\..\\c.txt", eoRestorePath | eoCreateDirs, "c.txt"},
      {"/abs/d.txt", eoRestorePath | eoCreateDirs, "abs/d.txt"},
      {"../y.txt", eoCreateDirs, "y.txt"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh fixture; the second entry shows that a failing or redirected first
    // entry does not stop the next one.
    Fixture f({Entry(c.Name, "data"), Entry("after.txt", "next")}, c.Options);
    f.Zip.ExtractByMask("*.*");
    EXPECT_EQ(f.Dir.Read("out/after.txt"), ToBytes("next")) << c.Name;
    if (c.Target != nullptr) {
      EXPECT_TRUE(f.Failures.empty()) << c.Name;
      EXPECT_EQ(f.Dir.Read(std::string("out/") + c.Target), ToBytes("data")) << c.Name;
    } else {
      ASSERT_EQ(f.Failures.size(), 1u) << c.Name;
      EXPECT_EQ(f.Failures[0].Class, TArErrorClass::ecEngine);
      EXPECT_EQ(f.Failures[0].Code, 19);
    }
    // Nothing lands beside the base folder.
    std::size_t outside = 0;
    // Counts every entry of the temporary folder other than "out"; a path escaping the base folder
    // would raise the count above the archive itself.
    for (auto& e : std::filesystem::directory_iterator(f.Dir.Path())) outside += e.path().filename() != "out";
    EXPECT_EQ(outside, 1u) << c.Name;  // a.zip
  }
}

TEST(ExtractZipItem, EntryFailuresLeaveNoFile) {
  testsupport::ZipEntry newer = Entry("newer.txt", "x");
  newer.Version = 21;
  testsupport::ZipEntry badCrc = Entry("badcrc.txt", "x");
  badCrc.Crc ^= 1;
  testsupport::ZipEntry method9 = Entry("m9.txt", "x");
  method9.Method = 9;
  testsupport::ZipEntry newerInFolder = Entry("newdir/n.txt", "x");
  newerInFolder.Version = 45;
  // Expected codes follow entry order: version 21 needed gives 1, the flipped CRC bit gives 23,
  // method 9 gives 2, version 45 gives 1 again, and ok.txt still extracts.
  Fixture f({newer, badCrc, method9, newerInFolder, Entry("ok.txt", "fine")}, eoRestorePath | eoCreateDirs);
  f.Zip.ExtractByMask("*.*");
  ASSERT_EQ(f.Failures.size(), 4u);
  EXPECT_EQ(f.Failures[0].Code, 1);
  EXPECT_EQ(f.Failures[1].Code, 23);
  EXPECT_EQ(f.Failures[2].Code, 2);
  EXPECT_EQ(f.Failures[3].Code, 1);
  // "newdir" missing shows the folder of an entry that fails its version check is never created,
  // even with eoCreateDirs.
  for (const char* gone : {"out/newer.txt", "out/badcrc.txt", "out/m9.txt", "out/newdir"}) {
    EXPECT_FALSE(f.Dir.Exists(gone)) << gone;
  }
  EXPECT_EQ(f.Dir.Read("out/ok.txt"), ToBytes("fine"));
}

TEST(ExtractZipItem, OverwriteHandler) {
  Fixture f({Entry("keep.txt", "new"), Entry("move.txt", "moved")});
  f.Dir.Write("out/keep.txt", ToBytes("old"));
  f.Dir.Write("out/move.txt", ToBytes("old"));
  std::vector<std::string> asked;
  // Confirm arrives true; clearing it keeps the existing file, while replacing Name redirects the
  // entry to another path with no failure reported.
  f.Zip.OnConfirmOverwrite = [&](std::string& Name, bool& Confirm) {
    EXPECT_TRUE(Confirm);
    asked.push_back(Name);
    if (Name.find("keep") != std::string::npos) Confirm = false;
    else Name = f.Dir.Win("out\\renamed.txt");
  };
  f.Zip.ExtractByMask("*.*");
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_TRUE(f.Failures.empty());
  EXPECT_EQ(f.Dir.Read("out/keep.txt"), ToBytes("old"));
  EXPECT_EQ(f.Dir.Read("out/move.txt"), ToBytes("old"));
  EXPECT_EQ(f.Dir.Read("out/renamed.txt"), ToBytes("moved"));

  // Without a handler the later entry replaces the earlier one silently.
  Fixture g({Entry("a/same.txt", "first"), Entry("b/same.txt", "second")});
  g.Zip.ExtractByMask("*.*");
  EXPECT_TRUE(g.Failures.empty());
  EXPECT_EQ(g.Dir.Read("out/same.txt"), ToBytes("second"));
}

TEST(ExtractZipItem, AbortLeavesNoFileAndInvalidatesTheArchive) {
  Bytes big(100000, 'b');
  Fixture f({testsupport::Stored("big.bin", big), Entry("later.txt", "x")});
  std::vector<int> progress;
  // Aborts once a report passes 50 percent; 100000 bytes are enough for several reports before
  // that, which progress.size() > 1 confirms.
  f.Zip.OnArchiveItemProgress = [&](TObject* Sender, TArArchiveItem* Item, std::uint8_t P, bool& Abort) {
    EXPECT_EQ(Sender, &f.Zip);
    EXPECT_EQ(Item->GetStoredName(), "big.bin");
    progress.push_back(P);
    Abort = P > 50;
  };
  // An item-level abort ends the whole extraction with EArNoArchive after one failure of code 9,
  // removes the partial big.bin, never reaches later.txt and leaves the archive Invalid.
  EXPECT_THROW(f.Zip.ExtractByMask("*.*"), EArNoArchive);
  ASSERT_EQ(f.Failures.size(), 1u);
  EXPECT_EQ(f.Failures[0].Code, 9);
  EXPECT_FALSE(f.Dir.Exists("out/big.bin"));
  EXPECT_FALSE(f.Dir.Exists("out/later.txt"));
  EXPECT_EQ(f.Zip.Archive()->Status(), TArArchiveStatus::Invalid);
  EXPECT_GT(progress.size(), 1u);
}

TEST(ExtractZipItem, FoldersEmptyEntriesAndFileTime) {
  testsupport::ZipEntry folder = testsupport::Stored("sub/", {});
  // The bytes 03 00 are a final fixed-code block holding only end of block: bit 1 final, bits 01
  // fixed type, then seven zero bits, ten bits in all.
  testsupport::ZipEntry emptyDeflated = testsupport::Deflated("empty2.txt", Bytes{0x03, 0x00}, {});
  testsupport::ZipEntry stamped = Entry("stamped.txt", "t");
  // DOS packing: years since 1980 shifted by 9, month by 5, day in the low five bits; the time
  // holds hours shifted by 11, minutes by 5 and seconds halved.
  stamped.Date = static_cast<std::uint16_t>(((2001 - 1980) << 9) | (2 << 5) | 3);
  stamped.Time = static_cast<std::uint16_t>((4 << 11) | (5 << 5) | 3);
  Fixture f({folder, testsupport::Stored("empty1.txt", {}), emptyDeflated, stamped}, eoRestorePath | eoCreateDirs);
  int itemProgress = 0;
  f.Zip.OnArchiveItemProgress = [&](TObject*, TArArchiveItem* Item, std::uint8_t, bool&) {
    // Counts progress reports of every entry except stamped.txt; the zero expected below shows
    // empty entries and the folder report none.
    itemProgress += Item->GetStoredName() != "stamped.txt";
  };
  f.Zip.ExtractByMask("*.*");
  EXPECT_EQ(itemProgress, 0);  // empty entries report no progress
  // The folder entry only matches a mask without a file part.
  EXPECT_TRUE(f.Failures.empty());
  // A mask naming the folder with no file part selects the folder entry; the test expects one
  // ecFileCreate report, yet the folder exists afterwards.
  f.Zip.ExtractByMask("sub\\");
  ASSERT_EQ(f.Failures.size(), 1u);
  EXPECT_EQ(f.Failures[0].Class, TArErrorClass::ecFileCreate);
  EXPECT_TRUE(std::filesystem::is_directory(f.Dir.Path("out/sub")));
  EXPECT_EQ(f.Dir.Read("out/empty1.txt"), Bytes{});
  EXPECT_EQ(f.Dir.Read("out/empty2.txt"), Bytes{});
  struct stat st {};
  ASSERT_EQ(stat(f.Dir.Path("out/stamped.txt").c_str(), &st), 0);
  // The file's modification time must equal the DOS stamp as plat::DosDateTimeToTime converts it.
  EXPECT_EQ(st.st_mtime, *plat::DosDateTimeToTime(stamped.Date, stamped.Time));
}

TEST(TArUnZipper, DefaultsAndProperties) {
  TArUnZipper zip;
  // eoCreateDirs alone is the default; SetVersion is accepted but leaves the reported version
  // unchanged.
  EXPECT_EQ(zip.ExtractOptions(), eoCreateDirs);
  EXPECT_EQ(zip.PasswordRetries(), 3);
  EXPECT_EQ(zip.GetVersion(), "1.08");
  zip.SetVersion("2.0");
  EXPECT_EQ(zip.GetVersion(), "1.08");
  EXPECT_EQ(zip.Archive(), nullptr);
  // With no archive open, extraction throws EArNoArchive.
  EXPECT_THROW(zip.ExtractByMask("*.*"), EArNoArchive);
}

TEST(TArUnZipper, FileNameAndBaseDirectory) {
  testsupport::TempDir dir;
  dir.Write("a.zip", testsupport::BuildZip({Entry("x.txt", "x")}));
  TArUnZipper zip;
  int changes = 0, loads = 0;
  zip.OnChange = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &zip);
    ++changes;
  };
  zip.OnLoad = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &zip);
    ++loads;
  };
  // Stored unchecked while no archive is open; the check comes at wiring.
  zip.SetBaseDirectory(dir.Win("missing\\"));
  EXPECT_EQ(zip.BaseDirectory(), dir.Win("missing\\"));
  // The missing folder is only rejected once SetFileName opens the archive; that failed open
  // counts neither as a load nor as a change.
  EXPECT_THROW(zip.SetFileName(dir.Win("a.zip")), EArNoSuchDirectory);

  zip.SetBaseDirectory(dir.Win() + "\\");
  zip.SetFileName(dir.Win("a.zip"));
  ASSERT_NE(zip.Archive(), nullptr);
  // Once an archive is open the stored base directory loses its trailing backslash.
  EXPECT_EQ(zip.BaseDirectory(), dir.Win());
  // A missing folder set while an archive is open throws at once and keeps the previous value.
  EXPECT_THROW(zip.SetBaseDirectory(dir.Win("missing")), EArNoSuchDirectory);
  EXPECT_EQ(zip.BaseDirectory(), dir.Win());
  zip.SetFileName(dir.Win("a.zip"));  // reads the directory again
  // Two successful opens, the second re-reading the same file, each fire OnLoad and OnChange once.
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(changes, 2);

  // A file that does not exist closes the archive without throwing and counts as a change but not
  // as a load.
  zip.SetFileName(dir.Win("nothing.zip"));
  EXPECT_EQ(zip.Archive(), nullptr);
  EXPECT_EQ(changes, 3);
  EXPECT_THROW(zip.ExtractByMask("*.*"), EArNoArchive);

  // A file that is no archive: the error propagates after OnLoad.
  dir.Write("bad.zip", Bytes(100, 'z'));
  // A file that is no archive fires OnLoad before EArZipInvalid propagates, while OnChange is not
  // fired.
  EXPECT_THROW(zip.SetFileName(dir.Win("bad.zip")), EArZipInvalid);
  EXPECT_EQ(loads, 3);
  EXPECT_EQ(changes, 3);
}

// "Invalid file - not a PKZip file" names the file in its detail, whether no
// end record was found or the directory it leads to is not one.
TEST(TArUnZipper, AnInvalidArchiveIsNamed) {
  testsupport::TempDir dir;
  Bytes badDirectory = testsupport::BuildZip({Entry("x.txt", "x")});
  const std::size_t endRecord = badDirectory.size() - 22;
  // Only the low two bytes of the directory offset at end-record offset 16 are read, which
  // suffices for this small archive.
  const std::size_t cd = badDirectory[endRecord + 16] | (badDirectory[endRecord + 17] << 8);
  // Byte 3 of the central signature 50 4B 01 02 becomes 09, so the end record is found but leads
  // to no central header.
  badDirectory[cd + 3] = 0x09;  // no central header's signature
  const struct {
    const char* Name;
    Bytes Content;
  } cases[] = {
      {"bad.zip", Bytes(100, 'z')},
      {"MZ stub.exe", testsupport::ToBytes("MZ this is no archive at all")},
      {"bad-directory.zip", badDirectory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    dir.Write(c.Name, c.Content);
    TArUnZipper zip;
    try {
      zip.SetFileName(dir.Win(c.Name));
      ADD_FAILURE() << "loaded";
    } catch (const EArZipInvalid& e) {
      // The message names the opened file in Windows form inside parentheses, for garbage, an MZ
      // stub and a broken directory alike.
      EXPECT_EQ(std::string(e.what()), "Invalid file - not a PKZip file (" + dir.Win(c.Name) + ")");
      EXPECT_EQ(e.ErrorCode, kArMsgZipInvalid);
      EXPECT_TRUE(e.NamesFile());
    }
  }
  // The table's text stays as it is; a doubled separator is shown once; a
  // system's reason follows the name.
  EXPECT_STREQ(EArZipInvalid(TArInvalidReason::NoEndRecord).what(), "Invalid file - not a PKZip file");
  EXPECT_STREQ(EArZipInvalid("C:\\setup\\\\bdeinstall.zip", TArInvalidReason::NoEndRecord).what(),
               "Invalid file - not a PKZip file (C:\\setup\\bdeinstall.zip)");
  EXPECT_STREQ(EArZipInvalid("C:\\a.zip", TArInvalidReason::NoEndRecord, plat::kErrAccessDenied).what(),
               "Invalid file - not a PKZip file (C:\\a.zip: Access is denied.)");
}

TEST(TArArchive, ArchiveProgressPerEntryExamined) {
  Fixture f({Entry("d3/a.dcu", "a"), Entry("d4/b.dcu", "b"), Entry("d3/c.dcu", "c"), Entry("readme", "r")});
  std::vector<int> progress;
  f.Zip.OnArchiveProgress = [&](TObject* Sender, std::uint8_t P, bool&) {
    EXPECT_EQ(Sender, &f.Zip);
    progress.push_back(P);
  };
  f.Zip.ExtractByMask("D3/*.*");
  EXPECT_EQ(progress, (std::vector<int>{25, 50, 75, 100, 100}));
  EXPECT_TRUE(f.Dir.Exists("out/a.dcu"));
  EXPECT_TRUE(f.Dir.Exists("out/c.dcu"));
  EXPECT_FALSE(f.Dir.Exists("out/b.dcu"));

  // Abort on the first report: at most the first entry, then the error.
  progress.clear();
  f.Zip.OnArchiveProgress = [&](TObject*, std::uint8_t P, bool& Abort) {
    progress.push_back(P);
    Abort = true;
  };
  // Aborting from the archive-level report throws EArUserAbort after a single report and, unlike
  // an item-level abort, leaves the archive Idle.
  EXPECT_THROW(f.Zip.ExtractByMask("*.*"), EArUserAbort);
  EXPECT_EQ(progress.size(), 1u);
  EXPECT_EQ(f.Zip.Archive()->Status(), TArArchiveStatus::Idle);
}

TEST(ExtractZipItem, DiskThatCannotBeOpenedInvalidatesTheArchive) {
  // A spanned set (it starts with the spanning marker) of three disks whose
  // directory is on the last and whose entries lie on its second; the file is
  // gone when that disk is asked for.
  testsupport::TempDir dir;
  // The prefix 50 4B 07 08 is the spanning marker; every offset BuildZip writes already counts it.
  Bytes z = testsupport::BuildZip({Entry("one.txt", "1"), Entry("two.txt", "2")}, Bytes{0x50, 0x4B, 0x07, 0x08});
  const std::size_t endRecord = z.size() - 22;
  // Disk numbers here count from zero, so 2 is the third disk.
  z[endRecord + 4] = 2;             // this is disk 3
  z[endRecord + 6] = 2;             // and holds the directory
  const std::size_t cd = z[endRecord + 16] | (z[endRecord + 17] << 8);
  z[cd + 34] = 1;                   // disk number start of the first entry
  // The second central record starts 46 plus 7 bytes after the first, since "one.txt" has 7
  // characters and no extra field or comment.
  z[cd + 46 + 7 + 34] = 1;          // and of the second
  dir.Write("set.zip", z);
  std::filesystem::create_directory(dir.Path("out"));
  TArUnZipper zip;
  zip.SetOnRequestLastDisk([](TObject*, bool&) {});
  zip.SetOnRequestNthDisk([&](TObject*, std::uint8_t Disk, bool&) {
    // The handler receives 2 for the disk stored as 1, so its number counts from one; removing the
    // file here makes the following open fail.
    EXPECT_EQ(Disk, 2);
    std::filesystem::remove(dir.Path("set.zip"));
  });
  std::vector<Failure> failures;
  zip.OnProcessItemFailure = [&](TObject*, TArArchiveItem* Item, TArProcessType, TArErrorClass C, std::int32_t Code) {
    failures.push_back({Item->GetStoredName(), C, Code});
  };
  zip.SetBaseDirectory(dir.Win("out"));
  zip.SetFileName(dir.Win("set.zip"));
  ASSERT_EQ(zip.Archive()->Count(), 2);
  EXPECT_THROW(zip.ExtractByMask("*.*"), EArNoArchive);
  ASSERT_EQ(failures.size(), 1u);
  // The open failure is reported once as ecFileOpen, then the extraction stops with EArNoArchive
  // and the archive becomes Invalid.
  EXPECT_EQ(failures[0].Class, TArErrorClass::ecFileOpen);
  EXPECT_EQ(zip.Archive()->Status(), TArArchiveStatus::Invalid);
  EXPECT_FALSE(dir.Exists("out/one.txt"));
}
