// File and folder functions: existence (also through the null device),
// single-level creation, case, deletion, moves, listings, times, temp files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/dos_time.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/environment.h"
#include "temp_prefix.h"

namespace {

namespace fs = testutil::fs;

// Runs inside PrefixTest's prefix, whose drive C already holds "Program Files" and "windows", as
// the listing below shows.
class FilesTest : public testutil::PrefixTest {};

// A final "nul" names a device that is there only when the folder before it is, so FileExists on
// it tests the folder; case and a blank before an extension ("Nul .txt") do not matter.
TEST_F(FilesTest, FolderTestThroughNulFollowsTheFolder) {
  EXPECT_TRUE(plat::FileExists("C:\\Program Files\\nul"));
  EXPECT_TRUE(plat::FileExists("C:\\nul"));
  EXPECT_TRUE(plat::FileExists("c:\\PROGRAM FILES\\Nul .txt"));
  EXPECT_FALSE(plat::FileExists("C:\\Quillet\\nul"));
  // A missing folder gives path-not-found, not file-not-found.
  EXPECT_EQ(plat::LastError(), plat::kErrPathNotFound);
  EXPECT_FALSE(plat::DirectoryExists("C:\\Program Files\\nul"));

  ASSERT_TRUE(plat::CreateDirectory("C:\\Quillet"));
  EXPECT_TRUE(plat::FileExists("C:\\Quillet\\nul"));
  // Making the folder is enough for the device to appear; nothing is written for it.
  EXPECT_TRUE(fs::is_empty(DriveC() + "/Quillet"));  // the device leaves no file
}

TEST_F(FilesTest, CreateDirectoryMakesOneLevelAndNeverASecondCaseVariant) {
  ASSERT_TRUE(plat::CreateDirectory("C:\\Quillet"));
  EXPECT_TRUE(plat::DirectoryExists("c:\\quillet"));
  EXPECT_FALSE(plat::FileExists("C:\\Quillet"));

  // Names match without regard to case, so another spelling of an existing folder is refused as
  // already existing rather than made beside it.
  EXPECT_FALSE(plat::CreateDirectory("C:\\QUILLET"));
  EXPECT_EQ(plat::LastError(), plat::kErrAlreadyExists);
  EXPECT_FALSE(plat::CreateDirectory("C:\\program files"));
  EXPECT_EQ(plat::LastError(), plat::kErrAlreadyExists);
  std::vector<std::string> names;
  ASSERT_TRUE(plat::ListSubfolders("C:\\", names));
  EXPECT_EQ(names, (std::vector<std::string>{"Program Files", "Quillet", "windows"}));

  // Only the last component is made; a missing parent fails with path-not-found and leaves nothing
  // behind.
  EXPECT_FALSE(plat::CreateDirectory("C:\\Kelverin\\Common"));  // parent missing
  EXPECT_EQ(plat::LastError(), plat::kErrPathNotFound);
  EXPECT_FALSE(fs::exists(DriveC() + "/Kelverin"));

  // Existing components resolve to their stored spelling, so "quillet" finds "Quillet" and D3
  // lands inside it.
  ASSERT_TRUE(plat::CreateDirectory("c:\\quillet\\D3"));  // new component under the existing spelling
  EXPECT_TRUE(fs::is_directory(DriveC() + "/Quillet/D3"));

  // A device name cannot be made as a folder, and a '|' in a name gives invalid-name.
  EXPECT_FALSE(plat::CreateDirectory("C:\\Quillet\\nul"));
  EXPECT_FALSE(plat::CreateDirectory("C:\\bad|name"));
  EXPECT_EQ(plat::LastError(), plat::kErrInvalidName);
  // A drive letter with no folder behind it fails as path-not-found.
  EXPECT_FALSE(plat::CreateDirectory("R:\\x"));
  EXPECT_EQ(plat::LastError(), plat::kErrPathNotFound);
}

TEST_F(FilesTest, AttributesAndErrorsOfMissingThings) {
  testsupport::WriteHostFile(DriveC() + "/Program Files/a.txt", "abc");
  // A writable file reports only the archive attribute, a folder only the directory attribute.
  EXPECT_EQ(plat::GetFileAttributes("C:\\Program Files\\A.TXT"), plat::kAttrArchive);
  EXPECT_EQ(plat::GetFileAttributes("C:\\Program Files"), plat::kAttrDirectory);
  fs::permissions(DriveC() + "/Program Files/a.txt", fs::perms::owner_write, fs::perm_options::remove);
  // Taking away owner write adds the read-only attribute.
  EXPECT_EQ(plat::GetFileAttributes("C:\\Program Files\\a.txt"), plat::kAttrArchive | plat::kAttrReadOnly);

  // A missing last component is file-not-found; a missing folder, or a file used as a folder, is
  // path-not-found.
  EXPECT_EQ(plat::GetFileAttributes("C:\\Program Files\\b.txt"), plat::kInvalidFileAttributes);
  EXPECT_EQ(plat::LastError(), plat::kErrFileNotFound);
  EXPECT_EQ(plat::GetFileAttributes("C:\\Nope\\b.txt"), plat::kInvalidFileAttributes);
  EXPECT_EQ(plat::LastError(), plat::kErrPathNotFound);
  EXPECT_EQ(plat::GetFileAttributes("C:\\Program Files\\a.txt\\x"), plat::kInvalidFileAttributes);
  EXPECT_EQ(plat::LastError(), plat::kErrPathNotFound);
}

TEST_F(FilesTest, DeleteMoveAndRemove) {
  testsupport::WriteHostFile(DriveC() + "/Program Files/a.txt", "abc");
  testsupport::WriteHostFile(DriveC() + "/Program Files/b.txt", "def");
  // MoveFile never replaces: "B.txt" matches "b.txt" regardless of case, so the move is refused
  // and b.txt keeps its bytes.
  EXPECT_FALSE(plat::MoveFile("C:\\Program Files\\a.txt", "C:\\Program Files\\B.txt"));
  EXPECT_EQ(plat::LastError(), plat::kErrAlreadyExists);
  EXPECT_EQ(testsupport::ReadHostFile(DriveC() + "/Program Files/b.txt"), "def");
  // The source is found under any casing, and the moved file takes the name as given.
  ASSERT_TRUE(plat::MoveFile("C:\\program files\\A.txt", "C:\\Program Files\\c.txt"));
  EXPECT_EQ(testsupport::ReadHostFile(DriveC() + "/Program Files/c.txt"), "abc");

  // A folder that is not empty gives dir-not-empty; DeleteFile on a folder gives access-denied.
  EXPECT_FALSE(plat::RemoveDirectory("C:\\Program Files"));
  EXPECT_EQ(plat::LastError(), plat::kErrDirNotEmpty);
  EXPECT_FALSE(plat::DeleteFile("C:\\Program Files\\a.txt"));
  EXPECT_EQ(plat::LastError(), plat::kErrFileNotFound);
  EXPECT_FALSE(plat::DeleteFile("C:\\Program Files"));
  EXPECT_EQ(plat::LastError(), plat::kErrAccessDenied);
  ASSERT_TRUE(plat::DeleteFile("C:\\PROGRAM FILES\\B.TXT"));
  ASSERT_TRUE(plat::DeleteFile("C:\\Program Files\\c.txt"));
  // Once both files are gone the folder can be removed.
  ASSERT_TRUE(plat::RemoveDirectory("C:\\Program Files"));
  EXPECT_FALSE(fs::exists(DriveC() + "/Program Files"));
}

// A rename over what is there: a file or a link (the link itself) is
// replaced in one step; a folder, a read-only file and devices are refused.
TEST_F(FilesTest, MoveFileReplacingReplacesFilesAndLinksOnly) {
  const std::string Dir = DriveC() + "/Program Files";
  testsupport::WriteHostFile(Dir + "/new.txt", "new");
  testsupport::WriteHostFile(Dir + "/old.txt", "old");
  struct stat Old{};
  ASSERT_EQ(::stat((Dir + "/old.txt").c_str(), &Old), 0);
  // The target is found under its stored spelling and replaced by rename, so old.txt gets the new
  // bytes and no OLD.TXT appears.
  ASSERT_TRUE(plat::MoveFileReplacing("C:\\Program Files\\new.txt", "c:\\program files\\OLD.TXT"));
  EXPECT_EQ(testsupport::ReadHostFile(Dir + "/old.txt"), "new");
  EXPECT_FALSE(fs::exists(Dir + "/new.txt"));
  EXPECT_FALSE(fs::exists(Dir + "/OLD.TXT"));  // the existing spelling is kept

  testsupport::WriteHostFile(Dir + "/elsewhere.txt", "elsewhere");
  fs::create_symlink(Dir + "/elsewhere.txt", Dir + "/link.txt");
  testsupport::WriteHostFile(Dir + "/new.txt", "through");
  // The link itself is replaced, not followed: link.txt becomes a plain file and elsewhere.txt
  // keeps its bytes.
  ASSERT_TRUE(plat::MoveFileReplacing("C:\\Program Files\\new.txt", "C:\\Program Files\\link.txt"));
  EXPECT_FALSE(fs::is_symlink(Dir + "/link.txt"));
  EXPECT_EQ(testsupport::ReadHostFile(Dir + "/link.txt"), "through");
  EXPECT_EQ(testsupport::ReadHostFile(Dir + "/elsewhere.txt"), "elsewhere");

  testsupport::WriteHostFile(Dir + "/new.txt", "refused");
  fs::create_directory(Dir + "/folder");
  testsupport::WriteHostFile(Dir + "/ro.txt", "read-only");
  fs::permissions(Dir + "/ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  // Each refusal gives access-denied and must leave new.txt, ro.txt and the folder untouched, as
  // the checks after the loop show.
  for (const char* To : {"C:\\Program Files\\folder", "C:\\Program Files\\ro.txt", "C:\\Program Files\\nul"}) {
    SCOPED_TRACE(To);
    EXPECT_FALSE(plat::MoveFileReplacing("C:\\Program Files\\new.txt", To));
    EXPECT_EQ(plat::LastError(), plat::kErrAccessDenied);
  }
  // A missing source gives file-not-found.
  EXPECT_FALSE(plat::MoveFileReplacing("C:\\Program Files\\missing.txt", "C:\\Program Files\\x.txt"));
  EXPECT_EQ(plat::LastError(), plat::kErrFileNotFound);
  EXPECT_EQ(testsupport::ReadHostFile(Dir + "/new.txt"), "refused");
  EXPECT_EQ(testsupport::ReadHostFile(Dir + "/ro.txt"), "read-only");
  EXPECT_TRUE(fs::is_empty(Dir + "/folder"));
}

// Device names count in any case, with an extension, a blank before it, or under a missing folder;
// com1 and LPT9 are devices.
TEST_F(FilesTest, DevicePathsAreThoseTheLookupTakesForDevices) {
  for (const char* Path : {"C:\\nul", "C:\\Program Files\\NUL.txt", "C:\\missing\\con", "C:\\x\\com1.log",
                           "C:\\x\\LPT9", "C:\\x\\aux .dcu", "C:\\x\\prn"})
    EXPECT_TRUE(plat::IsDevicePath(Path)) << Path;
  // Not devices: com0, com10, a bare "lpt", a leading dot, a longer name, a device used as a
  // folder, or a drive root.
  for (const char* Path : {"C:\\null", "C:\\x\\com0", "C:\\x\\com10", "C:\\x\\.nul", "C:\\nul\\x.txt", "C:\\",
                           "C:\\x\\lpt"})
    EXPECT_FALSE(plat::IsDevicePath(Path)) << Path;
  // A raw Unix path naming a file that is there is that file.
  testsupport::WriteHostFile(DriveC() + "/nul.zip", "a file");
  // In the raw Unix form a name like a device is that file when the file is there, and the device
  // when it is not; the drive form C:\nul.zip stays a device although the file exists.
  EXPECT_FALSE(plat::IsDevicePath("\\\\?\\unix" + DriveC() + "/nul.zip"));
  EXPECT_TRUE(plat::IsDevicePath("\\\\?\\unix" + DriveC() + "/aux.zip"));
  EXPECT_TRUE(plat::IsDevicePath("C:\\nul.zip"));
}

TEST_F(FilesTest, ListingsAreSortedWithoutRegardToCase) {
  for (const char* f : {"b.txt", "A.txt", "c.TXT"}) testsupport::WriteHostFile(DriveD() + "/" + f, "");
  for (const char* d : {"zeta", "Alpha", "beta"}) fs::create_directory(DriveD() + "/" + d);
  std::vector<std::string> names;
  // Files and folders are listed apart, each sorted ignoring case while names keep their stored
  // spelling.
  ASSERT_TRUE(plat::ListFiles("D:\\", names));
  EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "c.TXT"}));
  ASSERT_TRUE(plat::ListSubfolders("D:\\", names));
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
  // A failed listing leaves names empty instead of holding the previous result.
  EXPECT_FALSE(plat::ListFiles("D:\\missing", names));
  EXPECT_TRUE(names.empty());
}

TEST_F(FilesTest, DosDateTimeStampsTheLastWriteTime) {
  testsupport::WriteHostFile(DriveC() + "/f.bin", "x");
  // 21 << 9 = 10752, 7 << 5 = 224, plus 15 gives 10991.
  const std::uint16_t date = (2001 - 1980) << 9 | 7 << 5 | 15;  // 2001-07-15
  // Seconds are stored halved, so 10 stands for 20: 13 << 11 = 26624, 45 << 5 = 1440, plus 10
  // gives 28074.
  const std::uint16_t time = 13 << 11 | 45 << 5 | 10;          // 13:45:20
  ASSERT_TRUE(plat::SetFileDosDateTime("C:\\F.BIN", date, time));
  struct stat st{};
  ASSERT_EQ(::stat((DriveC() + "/f.bin").c_str(), &st), 0);
  // The stored mtime is the local-time reading of the stamp, and converting it back gives date <<
  // 16 | time again.
  EXPECT_EQ(st.st_mtime, *plat::DosDateTimeToTime(date, time));
  EXPECT_EQ(plat::TimeToDosDateTime(st.st_mtime), static_cast<std::uint32_t>(date) << 16 | time);

  // An invalid date fails with invalid-parameter and leaves the file's time unchanged, as the
  // second stat shows.
  EXPECT_FALSE(plat::SetFileDosDateTime("C:\\f.bin", (2001 - 1980) << 9 | 13 << 5 | 1, 0));  // month 13
  EXPECT_EQ(plat::LastError(), plat::kErrInvalidParameter);
  struct stat after{};
  ASSERT_EQ(::stat((DriveC() + "/f.bin").c_str(), &after), 0);
  EXPECT_EQ(after.st_mtime, st.st_mtime);
  EXPECT_FALSE(plat::SetFileDosDateTime("C:\\missing.bin", date, time));
  EXPECT_EQ(plat::LastError(), plat::kErrFileNotFound);
}

class TempFilesTest : public testutil::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    // The folder name has a blank, so the test also covers a temp folder whose name contains one.
    FTmp = Temp.Path() + "/tmp dir";
    fs::create_directory(FTmp);
    FTmpVar.Set(FTmp);
  }
  std::string FTmp;
  // Set in SetUp to FTmp, the folder GetTempPath must resolve to.
  testsupport::ScopedEnv FTmpVar{"TMPDIR"};
};

TEST_F(TempFilesTest, UniqueEmptyFilesWithThePrefixInTheTempFolder) {
  std::string folder = plat::GetTempPath();
  // The folder ends in a backslash, so CreateTempFile's names start with folder plus prefix
  // directly.
  ASSERT_EQ(folder.back(), '\\');
  EXPECT_EQ(plat::ResolveWindowsPath(folder).Host, FTmp);
  std::string a = plat::CreateTempFile(folder, "VMS");
  std::string b = plat::CreateTempFile(folder, "VMS");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  for (const auto& name : {a, b}) {
    // Each name starts with folder plus "VMS" in Windows form and with FTmp/VMS on the host, and
    // names an existing empty file.
    EXPECT_EQ(name.rfind(folder + "VMS", 0), 0u) << name;
    std::string host = plat::ResolveWindowsPath(name).Host;
    EXPECT_EQ(host.rfind(FTmp + "/VMS", 0), 0u) << host;
    EXPECT_TRUE(fs::is_regular_file(host));
    EXPECT_EQ(fs::file_size(host), 0u);
  }
  // A missing folder gives an empty name and path-not-found.
  EXPECT_EQ(plat::CreateTempFile(folder + "missing", "VMS"), "");
  EXPECT_EQ(plat::LastError(), plat::kErrPathNotFound);
}

TEST_F(TempFilesTest, WorkWithoutAnyPrefix) {
  plat::UsePrefix(Temp.Path() + "/no-prefix-here");
  // A folder that is not a prefix leaves no current prefix.
  ASSERT_EQ(plat::CurrentPrefix(), nullptr);
  std::string folder = plat::GetTempPath();
  EXPECT_EQ(folder.rfind("\\\\?\\unix\\", 0), 0u) << folder;
  std::string name = plat::CreateTempFile(folder, "VMS");
  ASSERT_FALSE(name.empty());
  EXPECT_TRUE(plat::FileExists(name));
  EXPECT_TRUE(plat::DeleteFile(name));
  EXPECT_FALSE(plat::FileExists("C:\\nul"));
  EXPECT_EQ(plat::LastError(), plat::kErrPathNotFound);
}

}  // namespace
