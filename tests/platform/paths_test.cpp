// Windows path resolution on a small prefix, and the way back from host paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "temp_prefix.h"

namespace {

using testutil::fs::create_directories;
using testutil::fs::create_directory_symlink;

// SetUp makes names in mixed letter case, such as "readme.TXT" and a folder spelt in UTF-8, so
// that lookups in another case must find and reuse the spelling on disk.
class PathsTest : public testutil::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    create_directories(DriveC() + "/Program Files/Borland/Delphi3");
    create_directories(DriveC() + "/CAF\xC3\x89");  // "CAFÉ" in UTF-8 on disk
    testsupport::WriteHostFile(DriveC() + "/Program Files/readme.TXT", "x");
  }
};

struct ResolveCase {
  const char* Windows;
  const char* Host;  // "C/..." under drive_c, "D/..." under the D: folder, else verbatim
  plat::WinError Error;
  bool Device;
};

// Components that exist take their on-disk spelling ("README.txt" becomes "readme.TXT"), missing
// ones keep the spelling given, trailing dots and spaces go, and ".." stops at the drive root.
// Unknown drives, UNC and empty paths give path-not-found, and wildcard or reserved characters
// give invalid-name. Device names are flagged with any extension or trailing space, but only when
// their folder exists; "nullx", "COM0" and "aux1" are ordinary names.
TEST_F(PathsTest, ResolvesThroughDrivesReusingOnDiskSpelling) {
  const ResolveCase cases[] = {
      {"C:\\Program Files\\Borland", "C/Program Files/Borland", 0, false},
      {"c:/PROGRAM FILES//borland\\\\DELPHI3", "C/Program Files/Borland/Delphi3", 0, false},
      {"C:\\program files\\README.txt", "C/Program Files/readme.TXT", 0, false},
      {"C:\\Program Files\\NewDir\\Sub", "C/Program Files/NewDir/Sub", 0, false},
      {"C:\\Program Files\\Borland.. \\x. . ", "C/Program Files/Borland/x", 0, false},
      {"C:\\Program Files\\..\\windows\\.\\system32", "C/windows/system32", 0, false},
      {"C:\\..\\..\\windows", "C/windows", 0, false},
      {"C:\\", "C", 0, false},
      {"C:\\caf\xE9", "C/CAF\xC3\x89", 0, false},  // ANSI é finds the UTF-8 folder, any case
      {"C:\\new\x80", "C/new\xE2\x82\xAC", 0, false},  // new names are written in UTF-8
      {"D:\\stuff\\A", "D/stuff/A", 0, false},
      {"Q:\\anything", "", plat::kErrPathNotFound, false},
      {"\\\\server\\share\\x", "", plat::kErrPathNotFound, false},
      {"", "", plat::kErrPathNotFound, false},
      {"C:\\a*b", "", plat::kErrInvalidName, false},
      {"C:\\a?b\\c", "", plat::kErrInvalidName, false},
      {"C:\\a<b", "", plat::kErrInvalidName, false},
      {"C:\\a>b", "", plat::kErrInvalidName, false},
      {"C:\\a|b", "", plat::kErrInvalidName, false},
      {"C:\\a\"b", "", plat::kErrInvalidName, false},
      {"C:\\a\x01z", "", plat::kErrInvalidName, false},
      {"C:\\Program Files\\nul", "C/Program Files/nul", 0, true},
      {"C:\\Program Files\\NUL.txt", "C/Program Files/NUL.txt", 0, true},
      {"C:\\program files\\com1 .log", "C/Program Files/com1 .log", 0, true},
      {"C:\\Lpt9", "C/Lpt9", 0, true},
      {"C:\\con", "C/con", 0, true},
      {"C:\\Missing\\nul", "", plat::kErrPathNotFound, false},
      {"C:\\nullx", "C/nullx", 0, false},
      {"C:\\COM0", "C/COM0", 0, false},
      {"C:\\aux1.txt", "C/aux1.txt", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Windows);
    plat::ResolvedPath r = plat::ResolveWindowsPath(c.Windows);
    EXPECT_EQ(r.Error, c.Error);
    EXPECT_EQ(r.IsDevice, c.Device);
    // Host is compared only when resolution succeeded; the error cases give an empty expected
    // Host.
    if (c.Error != 0) continue;
    std::string expected = c.Host;
    // Expands the shorthand, so "C/Program Files" becomes DriveC() + "/Program Files".
    if (expected[0] == 'C') expected = DriveC() + expected.substr(1);
    else if (expected[0] == 'D') expected = DriveD() + expected.substr(1);
    EXPECT_EQ(r.Host, expected);
  }
}

// Runs of '\' or '/' become one backslash and a trailing one is dropped, except the root after a
// drive: "C:\\" and "C:\\\\" both give "C:\\". The leading pair of a UNC or raw Unix path is kept.
TEST(SingleSeparatorsTest, RunsOfSeparatorsAreOneAndATrailingOneGoes) {
  const struct {
    const char* Given;
    const char* Expected;
  } Cases[] = {
      {"C:\\Quillet Test\\", "C:\\Quillet Test"},
      {"C:\\Quillet Test\\\\D3", "C:\\Quillet Test\\D3"},
      {"C:\\Quillet Test\\\\Demo\\BDE\\", "C:\\Quillet Test\\Demo\\BDE"},
      {"c:/quillet//d3///", "c:\\quillet\\d3"},
      {"C:\\\\Quillet", "C:\\Quillet"},
      {"C:\\", "C:\\"},
      {"C:\\\\", "C:\\"},
      {"C:", "C:"},
      {"\\\\?\\unix\\tmp\\\\x\\", "\\\\?\\unix\\tmp\\x"},
      {"\\\\server\\share", "\\\\server\\share"},
      {"Quillet\\\\D3", "Quillet\\D3"},
      {"", ""},
  };
  for (const auto& C : Cases) EXPECT_EQ(plat::SingleSeparators(C.Given), C.Expected) << C.Given;
}

// A destination with a trailing backslash, joined to "\\D3", gives a doubled backslash.
// Resolution, the existence checks, listing and removal all take it as one separator, and "d3"
// resolves to the on-disk "D3".
TEST_F(PathsTest, ADoubledBackslashInsideAPathIsOneSeparator) {
  // A destination typed with a trailing backslash, joined to its folders.
  ASSERT_TRUE(plat::CreateDirectory("C:\\Quillet Test\\"));
  ASSERT_TRUE(plat::CreateDirectory("C:\\Quillet Test\\\\D3"));
  const struct {
    const char* Windows;
    const char* Host;
  } Cases[] = {
      {"C:\\Quillet Test\\", "Quillet Test"},
      {"C:\\Quillet Test\\\\D3", "Quillet Test/D3"},
      {"C:\\\\Quillet Test\\\\d3\\\\", "Quillet Test/D3"},
      {"C:\\Quillet Test\\\\D3\\\\new.dpl", "Quillet Test/D3/new.dpl"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Windows);
    const plat::ResolvedPath R = plat::ResolveWindowsPath(C.Windows);
    EXPECT_EQ(R.Error, plat::kErrSuccess);
    EXPECT_EQ(R.Host, DriveC() + "/" + C.Host);
  }
  EXPECT_TRUE(plat::DirectoryExists("C:\\Quillet Test\\\\D3"));
  // A device name counts as a file once its folder exists, even with a doubled separator before
  // the folder.
  EXPECT_TRUE(plat::FileExists("C:\\Quillet Test\\\\D3\\nul"));
  std::vector<std::string> Names;
  ASSERT_TRUE(plat::ListSubfolders("C:\\Quillet Test\\\\", Names));
  EXPECT_EQ(Names, std::vector<std::string>{"D3"});
  EXPECT_TRUE(plat::RemoveDirectory("C:\\Quillet Test\\\\D3\\"));
  EXPECT_TRUE(plat::RemoveDirectory("C:\\Quillet Test\\"));
  // Removing through the trailing-backslash spelling removes the host folder itself.
  EXPECT_FALSE(testutil::fs::exists(DriveC() + "/Quillet Test"));
}

TEST_F(PathsTest, RawUnixPathsAreTakenVerbatim) {
  std::string win = "\\\\?\\unix" + DriveC() + "\\PROGRAM FILES\\x.";
  std::replace(win.begin(), win.end(), '/', '\\');
  plat::ResolvedPath r = plat::ResolveWindowsPath(win);
  EXPECT_EQ(r.Error, 0u);
  EXPECT_EQ(r.Host, DriveC() + "/PROGRAM FILES/x.");
  EXPECT_EQ(plat::ResolveWindowsPath("\\\\?\\unix\\tmp\\a b").Host, "/tmp/a b");
  EXPECT_TRUE(plat::ResolveWindowsPath("\\\\?\\unix\\tmp\\nul").IsDevice);
}

// The literal host path of a raw Unix path is what the resolution finds,
// without the disk; any other path, or a device's name, has none.
TEST_F(PathsTest, LiteralHostPathsAreThoseOfRawUnixPathsOnly) {
  // The raw prefix is the drive's host path with its slashes turned into backslashes.
  std::string drive = DriveC();
  std::replace(drive.begin(), drive.end(), '/', '\\');
  const std::string raw = "\\\\?\\unix" + drive;
  struct Case {
    std::string Windows;
    std::string Literal;
  };
  const Case cases[] = {
      {raw + "\\PROGRAM FILES\\x.", DriveC() + "/PROGRAM FILES/x."},
      {raw + "\\Program Files\\readme.TXT", DriveC() + "/Program Files/readme.TXT"},
      {raw + "\\missing\\new.txt", DriveC() + "/missing/new.txt"},
      {"//?/unix/tmp/a b", "/tmp/a b"},
      {"\\??\\unix\\tmp\\x", "/tmp/x"},
      {"\\\\?\\unix\\tmp\\..\\x", "/x"},
      {"\\\\?\\unix\\tmp\\nul", ""},
      {"\\\\?\\unix\\tmp\\COM1.txt", ""},
      {"C:\\Program Files\\readme.TXT", ""},
      {"\\\\?\\C:\\Program Files", ""},
      {"readme.TXT", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Windows);
    EXPECT_EQ(plat::LiteralHostPath(c.Windows), c.Literal);
    // Where a literal path exists, full resolution must land on it too.
    if (!c.Literal.empty()) {
      EXPECT_EQ(plat::ResolveWindowsPath(c.Windows).Host, c.Literal);
    }
  }
}

// The current folder keeps the letter case it was given, with the drive letter upper-cased and the
// trailing backslash dropped. Relative names, "C:Delphi3" and drive-less rooted paths resolve
// against it; "\\Windows" takes the current drive and its on-disk "windows".
TEST_F(PathsTest, RelativeAndDrivelessPathsUseTheCurrentFolder) {
  ASSERT_TRUE(plat::SetCurrentDirectory("c:\\program files\\Borland\\"));
  EXPECT_EQ(plat::GetCurrentDirectory(), "C:\\program files\\Borland");
  const std::string borland = DriveC() + "/Program Files/Borland";
  EXPECT_EQ(plat::ResolveWindowsPath("Delphi3").Host, borland + "/Delphi3");
  EXPECT_EQ(plat::ResolveWindowsPath(".\\delphi3\\..\\..\\x").Host, DriveC() + "/Program Files/x");
  EXPECT_EQ(plat::ResolveWindowsPath("\\Windows").Host, DriveC() + "/windows");
  EXPECT_EQ(plat::ResolveWindowsPath("C:Delphi3").Host, borland + "/Delphi3");
  EXPECT_EQ(plat::ResolveWindowsPath("D:x").Host, DriveD() + "/x");

  // A file is refused with kErrDirectoryName, a missing folder is refused too, and a failed change
  // leaves the current folder as it was.
  EXPECT_FALSE(plat::SetCurrentDirectory("C:\\Program Files\\readme.txt"));
  EXPECT_EQ(plat::LastError(), plat::kErrDirectoryName);
  EXPECT_FALSE(plat::SetCurrentDirectory("C:\\Nowhere"));
  EXPECT_EQ(plat::GetCurrentDirectory(), "C:\\program files\\Borland");

  // Once the current folder is on D:, a rooted path without a drive lands under D:.
  ASSERT_TRUE(plat::SetCurrentDirectory("D:\\"));
  EXPECT_EQ(plat::GetCurrentDirectory(), "D:\\");
  EXPECT_EQ(plat::ResolveWindowsPath("\\top").Host, DriveD() + "/top");

  // Another prefix starts again from the host folder (here one no drive maps).
  plat::UsePrefix(Root);
  // Switching prefix resets the current folder; Root is mapped by no drive, so the fallback
  // C:\\windows is used.
  EXPECT_EQ(plat::GetCurrentDirectory(), "C:\\windows");
}

// UsePrefix reads the process's host working folder: where a drive maps it, its Windows form
// becomes current, and Temp.Path(), outside every drive, gives C:\\windows.
TEST_F(PathsTest, TheCurrentFolderIsTheHostFolderWhenADriveMapsItElseTheWindowsFolder) {
  struct Case {
    std::string HostFolder;
    const char* Current;
  };
  const Case cases[] = {
      {DriveC() + "/Program Files/Borland", "C:\\Program Files\\Borland"},
      {DriveD(), "D:\\"},
      {Temp.Path(), "C:\\windows"},  // no drive maps it (no Z:)
  };
  // The host working folder is process-wide, so it is saved here and put back at the end.
  const auto previous = testutil::fs::current_path();
  for (const Case& c : cases) {
    testutil::fs::current_path(c.HostFolder);
    plat::UsePrefix(Root);
    EXPECT_EQ(plat::GetCurrentDirectory(), c.Current) << c.HostFolder;
  }
  // Drive-less and relative paths then land in the prefix, never on the host folder.
  EXPECT_EQ(plat::ResolveWindowsPath("\\Kelverin").Host, DriveC() + "/Kelverin");
  // A relative name joins C:\\windows, which the last UsePrefix left current.
  EXPECT_EQ(plat::ResolveWindowsPath("Quillet").Host, DriveC() + "/windows/Quillet");
  testutil::fs::current_path(previous);
}

// Links under dosdevices add drives. E: maps drive_c/windows, so paths under it choose E: over the
// shorter C: match, and z: maps "/" and catches everything else. "/x/../y" is normalised and the
// UTF-8 É comes back as ANSI 0xC9.
TEST_F(PathsTest, WindowsFormOfHostPathUsesTheLongestDriveMapping) {
  create_directory_symlink("/", Root + "/dosdevices/z:");
  create_directory_symlink(DriveC() + "/windows", Root + "/dosdevices/e:");
  EXPECT_EQ(plat::WindowsFormOfHostPath(DriveC() + "/Program Files/Borland"), "C:\\Program Files\\Borland");
  EXPECT_EQ(plat::WindowsFormOfHostPath(DriveC()), "C:\\");
  EXPECT_EQ(plat::WindowsFormOfHostPath(DriveC() + "/windows/system32/"), "E:\\system32");
  EXPECT_EQ(plat::WindowsFormOfHostPath(DriveD() + "/x/../y"), "D:\\y");
  EXPECT_EQ(plat::WindowsFormOfHostPath("/etc/passwd"), "Z:\\etc\\passwd");
  EXPECT_EQ(plat::WindowsFormOfHostPath(DriveC() + "/CAF\xC3\x89"), "C:\\CAF\xC9");
  // Through the link folder itself too.
  EXPECT_EQ(plat::WindowsFormOfHostPath(Root + "/dosdevices/c:/windows/x"), "E:\\x");
  // ListDrives gives the link names in lower case and sorted.
  auto drives = plat::ListDrives();
  EXPECT_EQ(drives, (std::vector<std::string>{"c:", "d:", "e:", "z:"}));
}

// A name with no ANSI form gives an empty result and kErrInvalidName rather than a best-fit
// spelling, which could turn U+2215 into a separator and climb out with "..".
TEST_F(PathsTest, HostNamesWithoutAnAnsiFormAreNeverTransliterated) {
  // U+2215 (division slash) would best-fit to '/', "\u0142" to 'l'.
  const std::string slash = "\xE2\x88\x95";
  const std::string hostile = "b" + slash + ".." + slash + ".." + slash + "etc";
  create_directories(DriveC() + "/" + hostile);
  create_directories(DriveC() + "/\xC5\x82");
  EXPECT_EQ(plat::WindowsFormOfHostPath(DriveC() + "/" + hostile), "");
  EXPECT_EQ(plat::LastError(), plat::kErrInvalidName);
  // Outside every drive the raw Unix form would apply, but the name is still refused.
  EXPECT_EQ(plat::WindowsFormOfHostPath(Temp.Path() + "/outside/" + hostile), "");
  // The folder list shows the name with '?', which names nothing else.
  std::vector<std::string> names;
  // Listings show each character that has no ANSI form as '?', and since '?' is invalid in a name,
  // resolving that spelling fails and cannot reach another entry.
  ASSERT_TRUE(plat::ListSubfolders("C:\\", names));
  EXPECT_NE(std::find(names.begin(), names.end(), "b?..?..?etc"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "?"), names.end());
  EXPECT_EQ(plat::ResolveWindowsPath("C:\\b?..?..?etc").Error, plat::kErrInvalidName);
  // A lookup never takes a best-fit spelling for the one asked for.
  EXPECT_EQ(plat::ResolveWindowsPath("C:\\l").Host, DriveC() + "/l");
  EXPECT_FALSE(plat::DirectoryExists("C:\\l"));
}

TEST_F(PathsTest, HostPathsOutsideEveryDriveUseTheRawUnixFormAndMapBack) {
  std::string host = Temp.Path() + "/outside/file name.txt";
  std::string win = plat::WindowsFormOfHostPath(host);
  std::string expected = "\\\\?\\unix" + host;
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(win, expected);
  EXPECT_EQ(plat::ResolveWindowsPath(win).Host, host);
  // Round trip through a drive as well.
  std::string inC = DriveC() + "/Program Files/Borland/Delphi3";
  EXPECT_EQ(plat::ResolveWindowsPath(plat::WindowsFormOfHostPath(inC)).Host, inC);
}

// ProgramFolder ends in a backslash and is the leading part of ProgramFileName.
TEST_F(PathsTest, ProgramFolderIsTheWindowsFormOfTheExecutablesFolder) {
  std::string folder = plat::ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '\\');
  std::string file = plat::ProgramFileName();
  EXPECT_EQ(file.rfind(folder, 0), 0u);
  EXPECT_TRUE(plat::FileExists(file));
}

// In a Win64 prefix, system32 on C: is redirected to syswow64 in any letter case, while "system"
// and the same path on D: are not. GetSystemDirectory still reports system32, and fails with a
// nonzero error once syswow64 is gone.
TEST_F(PathsTest, Win64PrefixKeepsTheSystemFolderInSyswow64) {
  plat::UsePrefix("");
  testsupport::TempDir other;
  std::string root = testutil::MakePrefix(other.Path(), true);
  plat::UsePrefix(root);
  ASSERT_TRUE(plat::CurrentPrefix()->Win64);
  EXPECT_EQ(plat::ResolveWindowsPath("C:\\windows\\system32\\qub102.bpl").Host,
            root + "/drive_c/windows/syswow64/qub102.bpl");
  EXPECT_EQ(plat::ResolveWindowsPath("c:\\WINDOWS\\System32").Host, root + "/drive_c/windows/syswow64");
  EXPECT_EQ(plat::ResolveWindowsPath("C:\\windows\\system").Host, root + "/drive_c/windows/system");
  // D: is not the system drive: nothing is redirected there.
  EXPECT_EQ(plat::ResolveWindowsPath("D:\\windows\\system32").Host, other.Path() + "/ddrive/windows/system32");
  ASSERT_TRUE(plat::CreateDirectory("C:\\windows\\system32\\sub"));
  EXPECT_TRUE(testutil::fs::is_directory(root + "/drive_c/windows/syswow64/sub"));
  EXPECT_FALSE(testutil::fs::exists(root + "/drive_c/windows/system32/sub"));
  EXPECT_EQ(plat::GetSystemDirectory(250), "C:\\windows\\system32");
  testutil::fs::remove_all(root + "/drive_c/windows/syswow64");
  EXPECT_EQ(plat::GetSystemDirectory(250), "");
  EXPECT_NE(plat::LastError(), 0u);
}

// "C:\\windows\\system32" is 19 characters, so a room of 20 holds it with its terminating null,
// while 19 fails with kErrInsufficientBuffer.
TEST_F(PathsTest, Win32PrefixUsesSystem32AndTheRoomIsChecked) {
  EXPECT_EQ(plat::ResolveWindowsPath("C:\\windows\\system32\\x.dll").Host, DriveC() + "/windows/system32/x.dll");
  EXPECT_EQ(plat::GetSystemDirectory(250), "C:\\windows\\system32");
  EXPECT_EQ(plat::GetSystemDirectory(20), "C:\\windows\\system32");
  EXPECT_EQ(plat::GetSystemDirectory(19), "");
  EXPECT_EQ(plat::LastError(), plat::kErrInsufficientBuffer);
  // With the system32 folder gone, the call fails with kErrFileNotFound.
  testutil::fs::remove_all(DriveC() + "/windows/system32");
  EXPECT_EQ(plat::GetSystemDirectory(250), "");
  EXPECT_EQ(plat::LastError(), plat::kErrFileNotFound);
}

}  // namespace
