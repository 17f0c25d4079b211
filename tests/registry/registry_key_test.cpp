// Registry keys of a prefix made at test time: roots, the 32-bit view, links,
// changes reaching the disk, the busy server and files that must not change.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/prefix.h"
#include "platform/prefix_lock.h"
#include "platform/registry.h"
#include "platform/registry_hive.h"
#include "platform/registry_hive_file.h"
#include "support/fixtures.h"
#include "support/host_files.h"
#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace {

namespace fs = std::filesystem;
using namespace plat;

using testsupport::ReadHostFile;
using testsupport::WriteHostFile;

// A small system.reg in Wine's text format marked #arch=win64. It has a 64-bit CurrentVersion key
// with a value, a Help key with no 32-bit counterpart, a key under Software\Classes\Wow6432Node, a
// #link key whose SymbolicLinkValue is a REG_LINK byte list, and a 32-bit Run key under
// Wow6432Node. The tests below depend on each of these sections.
constexpr const char* kSystem64 =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n"
    "\n[Software\\\\Classes\\\\.txt] 1797224171\n#time=1dd8b877096ac5a\n@=\"txtfile\"\n"
    "\n[Software\\\\Classes\\\\Wow6432Node\\\\Shared] 1797224171\n#time=1dd8b877096ac5a\n\"Where\"=\"target\"\n"
    "\n[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion] 1797224171\n#time=1dd8b877096ac5a\n"
    "\"ProgramFilesDir\"=\"C:\\\\Program Files\"\n"
    "\n[Software\\\\Microsoft\\\\Windows\\\\Help] 1797224171\n#time=1dd8b877096ac5a\n"
    "\n[Software\\\\Wow6432Node\\\\Classes] 1797224165\n#time=1dd8b8770000000\n#link\n"
    "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,\\\n"
    "  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,6f,00,66,00,\\\n"
    "  74,00,77,00,61,00,72,00,65,00,5c,00,43,00,6c,00,61,00,73,00,73,00,65,00,73,\\\n"
    "  00,5c,00,57,00,6f,00,77,00,36,00,34,00,33,00,32,00,4e,00,6f,00,64,00,65,00\n"
    "\n[Software\\\\Wow6432Node\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Run] 1797224171\n#time=1dd8b877096ac5a\n";

// A prefix in a temporary folder with the given hives, made current for the test.
class PrefixTest : public ::testing::Test {
 protected:
  // Each test starts with only drive_c in the folder, so no hive exists until Use writes one or a
  // test copies or links one in.
  void SetUp() override { fs::create_directory(FRoot + "/drive_c"); }
  // An empty path clears the current prefix, so no later test finds this temporary folder still
  // current.
  void TearDown() override { UsePrefix(""); }
  // An empty text leaves that hive as it is, whether absent, copied in or linked, which is why
  // some tests pass "". The ASSERT inside this void helper ends only the helper, not the calling
  // test.
  void Use(const std::string& System, const std::string& User = "") {
    if (!System.empty()) WriteHostFile(FRoot + "/system.reg", System);
    if (!User.empty()) WriteHostFile(FRoot + "/user.reg", User);
    UsePrefix(FRoot);
    ASSERT_NE(CurrentPrefix(), nullptr) << PrefixError();
  }
  // Host path of an entry directly in the prefix folder, e.g. File("user.reg") gives
  // "<root>/user.reg".
  std::string File(const char* Name) const { return FRoot + "/" + Name; }
  // Files other than the hives and the two folders of the prefix (temp files).
  std::vector<std::string> Strays() const {
    // Any name not in the fixed set below counts, so a temporary file left next to a hive after a
    // save makes the result non-empty.
    std::vector<std::string> S;
    for (const auto& E : fs::directory_iterator(FRoot)) {
      const std::string N = E.path().filename();
      // wineserver is allowed because the busy-server test writes it into the prefix folder.
      if (N != "drive_c" && N != "system.reg" && N != "user.reg" && N != "userdef.reg" && N != "wineserver") S.push_back(N);
    }
    return S;
  }
  // Returns marker strings instead of failing, so one EXPECT_EQ tells a missing key from a missing
  // value from the value's text.
  std::string Read(RootKey Root, const std::string& Path, const std::string& Name) {
    // Opens with false for the flag that tests pass as true before changing a key through it.
    RegistryKey K;
    if (RegOpenKey(Root, Path, false, K) != kErrSuccess) return "<no key>";
    RegValue V;
    if (K.QueryValue(Name, V) != kErrSuccess) return "<no value>";
    return StringOfValue(V);
  }
  // Creates the key, then sets one string value. An error from creation is returned before any
  // value is set, so kErrBusy or kErrBadRegistryFile reaches the test unchanged.
  WinError Write(RootKey Root, const std::string& Path, const std::string& Name, const std::string& Text) {
    RegistryKey K;
    if (const WinError E = RegCreateKey(Root, Path, K)) return E;
    return K.SetValue(MakeStringValue(Name, Text));
  }
  // FTemp is declared before FRoot, so it is built first and FRoot can read its path; reversing
  // the two would read an unbuilt TempDir.
  testsupport::TempDir FTemp{"quillet-reg"};
  const std::string FRoot = FTemp.Path();
};

// The same on the hives of each Wine release.
class RealHivePrefixTest : public PrefixTest, public ::testing::WithParamInterface<testsupport::THiveSet> {};
// One test instance per entry of kWineHiveSets, each named by THiveSetName.
INSTANTIATE_TEST_SUITE_P(Wine, RealHivePrefixTest, ::testing::ValuesIn(testsupport::kWineHiveSets),
                         testsupport::THiveSetName());

// Copies the three hives of a Wine release, reads through every root, then writes one machine key
// and checks that only that key's section was added to the file.
TEST_P(RealHivePrefixTest, ReadAndChangeOnlyWhatChanged) {
  const std::string Dir = testsupport::HiveSetFolder(GetParam());
  // Hive sets that are not present on this host are skipped, not failed.
  if (Dir.empty()) GTEST_SKIP() << testsupport::HiveSetAbsent(GetParam()) << " to work on";
  for (const char* Name : {"system.reg", "user.reg", "userdef.reg"}) fs::copy_file(Dir + "/" + Name, File(Name));
  // No hive text is given, so the copied files are used exactly as Wine wrote them.
  Use("");
  ASSERT_TRUE(CurrentPrefix()->Win64);
  // Snapshot taken before any write; the new section is cut out of the changed file and the rest
  // compared against this.
  const std::string Original = ReadHostFile(File("system.reg"));

  // The 32-bit view of this prefix has the key but not its values.
  EXPECT_EQ(Read(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"), "C:\\Program Files");
  // The lower-case path still finds the key, so key lookups ignore case.
  EXPECT_EQ(Read(RootKey::LocalMachine, "software\\microsoft\\windows\\currentversion", "ProgramFilesDir (x86)"),
            "C:\\Program Files (x86)");
  EXPECT_EQ(Read(RootKey::CurrentUser, "Software\\Wine\\Drivers", "Graphics"), "<no key>");
  EXPECT_EQ(Read(RootKey::CurrentUser, "Control Panel\\Desktop", "WheelScrollLines"), "3");
  // HKEY_USERS\.Default is backed by userdef.reg, the third copied hive.
  EXPECT_EQ(Read(RootKey::Users, ".Default\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Desktop"),
            "C:\\users\\root\\Desktop");
  // An empty name reads the key's default value.
  EXPECT_EQ(Read(RootKey::ClassesRoot, ".exe", ""), "exefile");

  // A new key lands in the 32-bit branch; the rest of the file stays as Wine wrote it.
  ASSERT_EQ(Write(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases", "C:\\Program Files\\Kelverin"), kErrSuccess);
  const std::string Changed = ReadHostFile(File("system.reg"));
  // On a win64 prefix the section name has Wow6432Node after Software. The pattern ends in "] "
  // because the time follows the bracket.
  const std::size_t At = Changed.find("\n[Software\\\\Wow6432Node\\\\Kelverin\\\\Common] ");
  ASSERT_NE(At, std::string::npos);
  // End is where the next section's bracket line starts.
  const std::size_t End = Changed.find("\n[", At + 1);
  const std::string Section = Changed.substr(At, End - At);
  EXPECT_NE(Section.find("\n\"Databases\"=\"C:\\\\Program Files\\\\Kelverin\"\n"), std::string::npos) << Section;
  // With the new section removed, the file must equal the original byte for byte, so the save
  // rewrote no other key, time or line.
  EXPECT_EQ(Changed.substr(0, At) + Changed.substr(End), Original);
  // A machine write must leave user.reg untouched.
  EXPECT_EQ(ReadHostFile(File("user.reg")), ReadHostFile(Dir + "/user.reg"));
  // No temporary file of the save may remain beside the hives.
  EXPECT_TRUE(Strays().empty());
}

// On a win64 prefix, a machine key written without Wow6432Node lands in the 32-bit branch, and
// reads see that branch first.
TEST_F(PrefixTest, ThirtyTwoBitViewOfAWin64Prefix) {
  Use(kSystem64);
  // Software has a Wow6432Node child: the path runs through it.
  ASSERT_EQ(Write(RootKey::LocalMachine, "Software\\Borland\\Delphi\\3.0", "RootDir", "C:\\D3"), kErrSuccess);
  // The saved text is parsed separately to see where the key really went, independent of the API's
  // own redirection.
  hive::Hive H;
  std::string Error;
  ASSERT_TRUE(hive::ParseHive(ReadHostFile(File("system.reg")), 1, H, Error)) << Error;
  ASSERT_NE(H.Root.FindSubKey(u"Software")->FindSubKey(u"Wow6432Node")->FindSubKey(u"Borland"), nullptr);
  // Nothing may appear at the 64-bit location of the written path.
  EXPECT_EQ(H.Root.FindSubKey(u"Software")->FindSubKey(u"Borland"), nullptr);
  // A path that already names Wow6432Node is not redirected a second time and finds the same
  // value.
  EXPECT_EQ(Read(RootKey::LocalMachine, "Software\\Wow6432Node\\Borland\\Delphi\\3.0", "RootDir"), "C:\\D3");
  // The 32-bit key exists without values: they are read from the 64-bit key.
  EXPECT_EQ(Read(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"), "C:\\Program Files");
  RegistryKey Run;
  // Run opens because Software\Wow6432Node\Microsoft\Windows\CurrentVersion\Run exists in the
  // file.
  EXPECT_EQ(RegOpenKey(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run", false, Run), kErrSuccess);
  // Absent from the 32-bit branch: absent, even though the 64-bit key exists.
  EXPECT_EQ(Read(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\Help", "x"), "<no key>");
  // HKEY_CURRENT_USER is never redirected.
  ASSERT_EQ(Write(RootKey::CurrentUser, "Software\\Borland\\Delphi\\3.0\\Library", "SearchPath", "x"), kErrSuccess);
  // The user key keeps its path as given.
  EXPECT_NE(ReadHostFile(File("user.reg")).find("\n[Software\\\\Borland\\\\Delphi\\\\3.0\\\\Library] "), std::string::npos);
  // Wow6432Node must not appear anywhere in user.reg.
  EXPECT_EQ(ReadHostFile(File("user.reg")).find("Wow6432Node"), std::string::npos);
}

// Key deletion follows the same 32-bit redirection as creation, refuses keys that still have
// subkeys, and refuses the root.
TEST_F(PrefixTest, DeletedKeysLeaveTheirViewAsItWasAndKeysWithSubkeysStay) {
  Use(kSystem64);
  const std::string Before = ReadHostFile(File("system.reg"));
  // Creates both Software\Kelverin and its Common subkey in the 32-bit branch.
  ASSERT_EQ(Write(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases", "x"), kErrSuccess);
  // A key with a subkey is refused; one with values goes with its values.
  EXPECT_EQ(RegDeleteKey(RootKey::LocalMachine, "Software\\Kelverin"), kErrAccessDenied);
  EXPECT_EQ(RegDeleteKey(RootKey::LocalMachine, "Software\\Kelverin\\Common"), kErrSuccess);
  EXPECT_EQ(RegDeleteKey(RootKey::LocalMachine, "Software\\Kelverin"), kErrSuccess);
  // A second delete of the same key reports it absent.
  EXPECT_EQ(RegDeleteKey(RootKey::LocalMachine, "Software\\Kelverin"), kErrFileNotFound);
  // An empty path names the root itself, which cannot be deleted.
  EXPECT_EQ(RegDeleteKey(RootKey::LocalMachine, ""), kErrAccessDenied);
  // The key went from the 32-bit branch it was made in; the file is as it was.
  EXPECT_EQ(ReadHostFile(File("system.reg")), Before);
  EXPECT_TRUE(Strays().empty());
}

// With #arch=win32 no Wow6432Node branch is used, and the key is written straight under Software.
TEST_F(PrefixTest, Win32PrefixHasNoRedirection) {
  std::string System = kSystem64;
  // The only "win64" in kSystem64 is on the #arch line, so this changes just the architecture.
  System.replace(System.find("win64"), 5, "win32");
  Use(System);
  ASSERT_EQ(Write(RootKey::LocalMachine, "Software\\Kelverin", "A", "1"), kErrSuccess);
  EXPECT_NE(ReadHostFile(File("system.reg")).find("\n[Software\\\\Kelverin] "), std::string::npos);
}

// Link keys are followed on read and write, and nothing is ever stored under the link key itself.
TEST_F(PrefixTest, LinkKeysAreFollowedAndNeverWrittenUnder) {
  Use(kSystem64);
  // Software\Wow6432Node\Classes links to Software\Classes\Wow6432Node.
  EXPECT_EQ(Read(RootKey::LocalMachine, "Software\\Wow6432Node\\Classes\\Shared", "Where"), "target");
  // The value is added to the link's target key, not to a copy at the link path.
  ASSERT_EQ(Write(RootKey::LocalMachine, "Software\\Wow6432Node\\Classes\\Shared", "Added", "yes"), kErrSuccess);
  // A new key made through the link is created under the target.
  ASSERT_EQ(Write(RootKey::LocalMachine, "Software\\Wow6432Node\\Classes\\New", "Made", "here"), kErrSuccess);
  const std::string Text = ReadHostFile(File("system.reg"));
  EXPECT_NE(Text.find("[Software\\\\Classes\\\\Wow6432Node\\\\New] "), std::string::npos);
  // The trailing backslash in the pattern skips the link key's own section, which ends in "]". Any
  // section under the link path would match.
  EXPECT_EQ(Text.find("[Software\\\\Wow6432Node\\\\Classes\\\\"), std::string::npos);
  hive::Hive H;
  std::string Error;
  ASSERT_TRUE(hive::ParseHive(Text, 1, H, Error)) << Error;
  const hive::HiveKey* Target = H.Root.FindSubKey(u"Software")->FindSubKey(u"Classes")->FindSubKey(u"Wow6432Node");
  // Added must sit on Shared under Software\Classes\Wow6432Node in the parsed file.
  ASSERT_NE(Target->FindSubKey(u"Shared")->FindValue(u"Added"), nullptr);
  // Through the 32-bit view of HKEY_LOCAL_MACHINE, "Software\Classes" is the link too.
  EXPECT_EQ(Read(RootKey::LocalMachine, "Software\\Classes\\New", "Made"), "here");
  // HKEY_CLASSES_ROOT is Software\Classes of system.reg.
  EXPECT_EQ(Read(RootKey::ClassesRoot, ".TXT", ""), "txtfile");
}

// Each change to a new user key is written straight to user.reg in Wine's text form, and the file
// is read again on every call.
TEST_F(PrefixTest, ChangesReachTheDiskInWinesFormat) {
  Use(kSystem64);
  RegistryKey K;
  ASSERT_EQ(RegCreateKey(RootKey::CurrentUser, "Software\\Borland\\Delphi\\4.0\\Known Packages", K), kErrSuccess);
  // user.reg did not exist: a new file in Wine's format, the new key empty.
  const std::string Header =
      "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000\n\n#arch=win64\n\n[";
  // Only the header up to the first section's bracket is checked, because the sections after it
  // carry fresh times.
  EXPECT_EQ(ReadHostFile(File("user.reg")).substr(0, Header.size()), Header);
  const std::string Pkg = "C:\\Quillet\\D4\\qub102d4.bpl";
  ASSERT_EQ(K.SetValue(MakeStringValue(Pkg, "Quilmark Edit for the BDE")), kErrSuccess);
  // Name and data hold non-ASCII single bytes, kept as ANSI text.
  ASSERT_EQ(K.SetValue(MakeStringValue("Caf\xe9", "na\xefve")), kErrSuccess);
  // REG_DWORD data is four bytes, least significant first, so this is the number 7.
  RegValue Dword{"Count", kRegDword, {7, 0, 0, 0}};
  ASSERT_EQ(K.SetValue(Dword), kErrSuccess);
  // REG_MULTI_SZ: two strings, each ending in a zero, plus a final zero; five bytes in all.
  RegValue Multi{"List", kRegMultiSz, {'a', 0, 'b', 0, 0}};
  ASSERT_EQ(K.SetValue(Multi), kErrSuccess);
  // An empty name sets the key's default value.
  ASSERT_EQ(K.SetValue(MakeStringValue("", "default")), kErrSuccess);
  // "count" removes the value set as "Count", so value names ignore case too. The second call
  // finds nothing.
  ASSERT_EQ(K.DeleteValue("count"), kErrSuccess);
  EXPECT_EQ(K.DeleteValue("count"), kErrFileNotFound);

  const std::string Text = ReadHostFile(File("user.reg"));
  const std::size_t At = Text.find("\n[Software\\\\Borland\\\\Delphi\\\\4.0\\\\Known Packages] ");
  ASSERT_NE(At, std::string::npos) << Text;
  const std::string Section = Text.substr(At);
  const std::size_t TimeLine = Section.find("\n#time=");
  ASSERT_NE(TimeLine, std::string::npos);
  // Values holds everything after the #time line, i.e. only the value lines of this last section.
  const std::string Values = Section.substr(Section.find('\n', TimeLine + 1) + 1);
  // The default value "@" comes first although set last, the others follow in the order they were
  // set, non-ASCII bytes are written as \x escapes, and the multi-string becomes str(7) with
  // escaped zeros.
  EXPECT_EQ(Values,
            "@=\"default\"\n"
            "\"C:\\\\Quillet\\\\D4\\\\qub102d4.bpl\"=\"Quilmark Edit for the BDE\"\n"
            "\"Caf\\xe9\"=\"na\\xefve\"\n"
            "\"List\"=str(7):\"a\\0b\\0\"\n");
  // The bracket time and #time are the same, fresh moment.
  hive::Hive H;
  std::string Error;
  ASSERT_TRUE(hive::ParseHive(Text, 1, H, Error)) << Error;
  const hive::HiveKey* Key = H.Root.FindSubKey(u"Software")->FindSubKey(u"Borland")->FindSubKey(u"Delphi")->FindSubKey(u"4.0")
                                 ->FindSubKey(u"Known Packages");
  // Key->FileTime is a FILETIME: 100-nanosecond ticks since 1601. It must not lie in the future
  // and must be less than 600 seconds (600 * 10^7 ticks) old.
  const std::uint64_t Now = hive::NowFileTime();
  EXPECT_LE(Key->FileTime, Now);
  EXPECT_GT(Key->FileTime, Now - 600ULL * 10000000ULL);
  // 116444736000000000 is the tick count from 1601 to the Unix epoch. For example, FileTime = that
  // count + 5 * 10^7 gives Secs = 5.
  const std::uint64_t Secs = (Key->FileTime - 116444736000000000ULL) / 10000000ULL;
  // The section's first line, after its leading newline, must carry that same Unix second after
  // the bracket.
  EXPECT_EQ(Section.substr(1, Section.find('\n', 1) - 1),
            "[Software\\\\Borland\\\\Delphi\\\\4.0\\\\Known Packages] " + std::to_string(Secs));

  // Read back through the API, in Wine's order, as ANSI text.
  RegistryKey Again;
  // A different mix of cases still opens the same key.
  ASSERT_EQ(RegOpenKey(RootKey::CurrentUser, "SOFTWARE\\borland\\Delphi\\4.0\\known packages", false, Again), kErrSuccess);
  // SubKeys starts at 9 so the test can see that QueryInfo overwrote it with 0.
  std::uint32_t SubKeys = 9, Count = 0;
  ASSERT_EQ(Again.QueryInfo(SubKeys, Count), kErrSuccess);
  EXPECT_EQ(SubKeys, 0u);
  EXPECT_EQ(Count, 4u);
  std::vector<std::string> Names;
  RegValue V;
  // Enumerates by index until the first non-success result.
  for (std::uint32_t I = 0; Again.EnumValue(I, V) == kErrSuccess; ++I) Names.push_back(V.Name);
  EXPECT_EQ(Names, (std::vector<std::string>{"", Pkg, "Caf\xe9", "List"}));
  // The name differs from the stored one only in the case of its non-ASCII letter, so value-name
  // matching folds case beyond ASCII.
  ASSERT_EQ(Again.QueryValue("caf\xc9", V), kErrSuccess);
  EXPECT_EQ(V.Type, kRegSz);
  // REG_SZ data comes back as the ANSI bytes with one terminating zero.
  EXPECT_EQ(V.Data, (std::vector<std::uint8_t>{'n', 'a', 0xef, 'v', 'e', 0}));
  ASSERT_EQ(Again.QueryValue("List", V), kErrSuccess);
  // The multi-string reads back as the same five bytes that were set.
  EXPECT_EQ(V.Data, Multi.Data);
  // Index 4 is one past the four values.
  EXPECT_EQ(Again.EnumValue(4, V), kErrNoMoreItems);

  // An edit made on disk meanwhile is seen by the next call.
  std::string Edited = Text;
  // "\"default\"" and "\"outside\"" are both 9 characters, so the rest of the file stays as it
  // was.
  Edited.replace(Edited.find("\"default\""), 9, "\"outside\"");
  WriteHostFile(File("user.reg"), Edited);
  // Again was opened before the edit, so the key reads the file afresh rather than keeping the
  // earlier contents.
  ASSERT_EQ(Again.QueryValue("", V), kErrSuccess);
  EXPECT_EQ(StringOfValue(V), "outside");
  EXPECT_TRUE(Strays().empty());
}

// HKEY_USERS lists exactly the default profile and the current user, refuses values on its root
// and other users, and only a write creates a missing hive.
TEST_F(PrefixTest, UsersRootAndMissingHives) {
  Use(kSystem64);
  RegistryKey Users;
  // An empty path opens the HKEY_USERS root itself.
  ASSERT_EQ(RegOpenKey(RootKey::Users, "", false, Users), kErrSuccess);
  std::string Name;
  ASSERT_EQ(Users.EnumKey(0, Name), kErrSuccess);
  EXPECT_EQ(Name, ".Default");
  ASSERT_EQ(Users.EnumKey(1, Name), kErrSuccess);
  EXPECT_EQ(Name, "S-1-5-21-0-0-0-1000");
  EXPECT_EQ(Users.EnumKey(2, Name), kErrNoMoreItems);
  // The HKEY_USERS root takes no values.
  EXPECT_EQ(Users.SetValue(MakeStringValue("x", "y")), kErrAccessDenied);
  // Missing hives read as empty and are not created by reading.
  RegistryKey K;
  // kSystem64 holds no user hive, so user.reg is absent and the open fails as if the key were
  // missing.
  EXPECT_EQ(RegOpenKey(RootKey::CurrentUser, "Software", false, K), kErrFileNotFound);
  EXPECT_EQ(RegOpenKey(RootKey::Users, ".Default\\Software", false, K), kErrFileNotFound);
  // Failed opens must not have created user.reg.
  EXPECT_FALSE(fs::exists(File("user.reg")));
  // HKEY_USERS\S-1-5-21-0-0-0-1000 is the current user's hive.
  ASSERT_EQ(Write(RootKey::Users, "S-1-5-21-0-0-0-1000\\Software\\Kelverin", "V", "1"), kErrSuccess);
  // The value written through the user's SID is read back through HKEY_CURRENT_USER.
  EXPECT_EQ(Read(RootKey::CurrentUser, "Software\\Kelverin", "V"), "1");
  ASSERT_EQ(Write(RootKey::Users, ".Default\\Software\\Kelverin", "V", "2"), kErrSuccess);
  // Writing under .Default creates userdef.reg with its own header line.
  EXPECT_NE(ReadHostFile(File("userdef.reg")).find(";; All keys relative to REGISTRY\\\\User\\\\.Default\n"), std::string::npos);
  // Any other SID under HKEY_USERS is refused.
  EXPECT_EQ(RegCreateKey(RootKey::Users, "S-1-5-18\\Software", K), kErrAccessDenied);
}

// Holds the write lock on byte 0 of LockFile in a child process until killed.
pid_t HoldLock(const std::string& LockFile) {
  int Ready[2];
  // With no pipe, -1 is returned before anything is forked.
  if (::pipe(Ready) != 0) return -1;
  const pid_t Pid = ::fork();
  if (Pid == 0) {
    const int Fd = ::open(LockFile.c_str(), O_RDWR | O_CREAT, 0600);
    struct flock Fl{};
    Fl.l_type = F_WRLCK;
    Fl.l_whence = SEEK_SET;
    Fl.l_start = 0;
    Fl.l_len = 1;
    // 'y' only when the file opened and F_SETLK took the lock without waiting.
    const char Ok = (Fd >= 0 && ::fcntl(Fd, F_SETLK, &Fl) == 0) ? 'y' : 'n';
    // If the report cannot be sent the child exits, the parent reads end of file and treats it as
    // a failure.
    if (::write(Ready[1], &Ok, 1) != 1) ::_exit(1);
    ::pause();
    ::_exit(0);
  }
  ::close(Ready[1]);
  char Ok = 'n';
  // End of file or 'n' both count as a failure, so a positive result means the lock was already
  // held when this returns.
  if (::read(Ready[0], &Ok, 1) != 1 || Ok != 'y') Ok = 'n';
  ::close(Ready[0]);
  // A child that failed to lock is killed and reaped so no process is left behind.
  if (Ok != 'y') {
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    return -1;
  }
  return Pid;
}

// A live lock in either wineserver folder layout makes every change fail with kErrBusy and leave
// the file alone, while reads still work. A lock file whose holder has died does not block writes.
TEST_F(PrefixTest, RunningServerRefusesWritesButNotReads) {
  Use(kSystem64);
  struct stat St;
  // The server folder name is "server-<dev>-<ino>" in hex, built from the device and inode of the
  // prefix folder.
  ASSERT_EQ(::stat(FRoot.c_str(), &St), 0);
  char Server[64];
  std::snprintf(Server, sizeof Server, "server-%llx-%llx", static_cast<unsigned long long>(St.st_dev),
                static_cast<unsigned long long>(St.st_ino));
  // Debian's layout: the prefix names a folder below /tmp.
  char Template[] = "/tmp/quillet-wine-XXXXXX";
  ASSERT_NE(::mkdtemp(Template), nullptr);
  const std::string Named = Template;
  // The prefix's wineserver file holds one line: the name of the folder under /tmp.
  WriteHostFile(File("wineserver"), fs::path(Named).filename().string() + "\n");
  // Upstream's layout: /tmp/.wine-<uid>/server-<dev>-<ino>.
  const std::string Upstream = "/tmp/.wine-" + std::to_string(::getuid()) + "/" + Server;
  // Each layout is tested in turn, and its folder is removed before the next.
  for (const std::string& Folder : {Named + "/" + Server, Upstream}) {
    SCOPED_TRACE(Folder);
    fs::create_directories(Folder);
    // Snapshot of the hive before the lock, compared after every refused change.
    const std::string Before = ReadHostFile(File("system.reg"));
    const pid_t Holder = HoldLock(Folder + "/lock");
    ASSERT_GT(Holder, 0);
    EXPECT_TRUE(hive::ServerRunning(FRoot));
    EXPECT_TRUE(RegistryServerRunning());
    EXPECT_EQ(RegDeleteKey(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion\\Run"), kErrBusy);
    EXPECT_EQ(Write(RootKey::LocalMachine, "Software\\Kelverin\\Common", "Databases", "x"), kErrBusy);
    RegistryKey K;
    // Opening for change still succeeds; the busy check is made when a change is attempted.
    ASSERT_EQ(RegOpenKey(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", true, K), kErrSuccess);
    EXPECT_EQ(K.SetValue(MakeStringValue("X", "y")), kErrBusy);
    EXPECT_EQ(K.DeleteValue("ProgramFilesDir"), kErrBusy);
    EXPECT_EQ(Read(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir"), "C:\\Program Files");
    EXPECT_EQ(ReadHostFile(File("system.reg")), Before);
    ::kill(Holder, SIGKILL);
    ::waitpid(Holder, nullptr, 0);
    // A leftover lock file without a holder is a crashed server: writes go on.
    EXPECT_FALSE(hive::ServerRunning(FRoot));
    // The same key object, opened while the server was busy, can now write.
    EXPECT_EQ(K.SetValue(MakeStringValue("X", "y")), kErrSuccess);
    // The server folder is removed so the next layout starts without a lock file.
    fs::remove_all(Folder);
  }
  // The mkdtemp folder is removed only after both layouts are done.
  fs::remove_all(Named);
  std::error_code Ignored;
  fs::remove(fs::path(Upstream).parent_path(), Ignored);  // only when empty
}

TEST_F(PrefixTest, UnparsableHiveIsNeverWritten) {
  // The UTF-8 byte-order mark before the header makes the first line not match "WINE REGISTRY
  // Version 2".
  const std::string Bom = "\xEF\xBB\xBF" + std::string(kSystem64);
  // The prefix is made current with the valid text first, then the hive is replaced on disk.
  Use(kSystem64);
  WriteHostFile(File("system.reg"), Bom);
  RegistryKey K;
  // Both creation and opening fail with kErrBadRegistryFile.
  EXPECT_EQ(RegCreateKey(RootKey::LocalMachine, "Software\\Kelverin", K), kErrBadRegistryFile);
  EXPECT_EQ(RegOpenKey(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", false, K), kErrBadRegistryFile);
  // The detail names the file, the line number and the reason.
  EXPECT_EQ(RegistryFailureDetail(), File("system.reg") +
                                         " is not a valid registry file: line 1: not a registry file (the first line "
                                         "must be \"WINE REGISTRY Version 2\")");
  // The failed calls did not rewrite or repair the file.
  EXPECT_EQ(ReadHostFile(File("system.reg")), Bom);
  // A key opened before the file went bad fails too, and changes nothing.
  WriteHostFile(File("system.reg"), kSystem64);
  // With the valid hive back, the key opens for change.
  ASSERT_EQ(RegOpenKey(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", true, K), kErrSuccess);
  // An unclosed bracket line is appended, so the hive now fails to parse with a malformed key
  // line.
  WriteHostFile(File("system.reg"), std::string(kSystem64) + "\n[Software\\\\Open\n");
  EXPECT_EQ(K.SetValue(MakeStringValue("X", "y")), kErrBadRegistryFile);
  const std::string Detail = RegistryFailureDetail();
  EXPECT_NE(Detail.find(File("system.reg")), std::string::npos) << Detail;
  EXPECT_NE(Detail.find("malformed key line"), std::string::npos) << Detail;
  // A file that is not a registry at all is refused the same way and is left with its bytes
  // unchanged.
  WriteHostFile(File("system.reg"), "garbage\n");
  EXPECT_EQ(K.SetValue(MakeStringValue("X", "y")), kErrBadRegistryFile);
  EXPECT_EQ(ReadHostFile(File("system.reg")), "garbage\n");
  EXPECT_TRUE(Strays().empty());
}

// Run in a child under RLIMIT_FSIZE, a save that cannot fit fails with kErrFileTooLarge and leaves
// both the old hive and no temporary file.
TEST_F(PrefixTest, FailedSaveLeavesTheOldFile) {
  // Pad the hive so the new file cannot be written under a small size limit.
  std::string Big = kSystem64;
  // 200000 bytes of padding make the new system.reg far larger than the 4096-byte limit set in the
  // child.
  Big += "\n[Software\\\\Padding] 1797224171\n#time=1dd8b877096ac5a\n\"P\"=\"" + std::string(200000, 'p') + "\"\n";
  Use(Big);
  // The size limit and signal setting are changed only in the forked child, so the test process
  // keeps writing freely.
  const pid_t Child = ::fork();
  if (Child == 0) {
    // With SIGXFSZ ignored, a write over the limit fails with an error instead of killing the
    // process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limits are both 4096 bytes.
    struct rlimit Limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &Limit);
    RegistryKey K;
    // A new user.reg holding one empty key stays under 4096 bytes, so this step must succeed.
    WinError E = RegCreateKey(RootKey::CurrentUser, "Software\\Small", K);  // a small new file fits
    // The exit code separates success (0), the expected kErrFileTooLarge (2) and any other error
    // (3).
    if (E == kErrSuccess) E = Write(RootKey::LocalMachine, "Software\\Kelverin", "A", "1");
    ::_exit(E == kErrSuccess ? 0 : (E == kErrFileTooLarge ? 2 : 3));
  }
  int Status = 0;
  ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
  ASSERT_TRUE(WIFEXITED(Status));
  EXPECT_EQ(WEXITSTATUS(Status), 2);  // the write hit the size limit, after the small file was made
  // system.reg still holds exactly the text written before the fork.
  EXPECT_EQ(ReadHostFile(File("system.reg")), Big);
  EXPECT_TRUE(Strays().empty());
  // The same change succeeds without the limit.
  EXPECT_EQ(Write(RootKey::LocalMachine, "Software\\Kelverin", "A", "1"), kErrSuccess);
  EXPECT_EQ(Read(RootKey::LocalMachine, "Software\\Kelverin", "A"), "1");
}

// A hive with other hard links is written in place. A new text over the
// process's file-size limit is refused before the first byte, whatever
// becomes of SIGXFSZ: the hive and its twin keep their bytes, the process
// lives on, and the failure names the hive and the limit.
TEST_F(PrefixTest, AHardLinkedHiveOverTheSizeLimitIsRefusedUnwritten) {
  // The twin lives in another folder so Strays in the prefix folder does not list it.
  const testsupport::TempDir Elsewhere{"quillet-reg-twin"};
  const std::string Twin = Elsewhere.Path() + "/system-twin.reg";
  Use(kSystem64);
  // The hard link gives the hive a link count of 2, which the save must keep.
  fs::create_hard_link(File("system.reg"), Twin);
  // The key is made beforehand, so the limited write only adds a value, and Before already
  // includes the key.
  ASSERT_EQ(Write(RootKey::LocalMachine, "Software\\Kelverin", "B", "1"), kErrSuccess);  // the key is there
  const std::string Before = ReadHostFile(File("system.reg"));
  // Both SIGXFSZ dispositions must give the same error with no bytes written.
  for (const bool Ignored : {true, false}) {
    SCOPED_TRACE(Ignored ? "SIGXFSZ ignored" : "SIGXFSZ at its default");
    // The child's error and detail exist only in its own process, so they are sent back through
    // this pipe.
    int Pipe[2];
    ASSERT_EQ(::pipe(Pipe), 0);
    const pid_t Child = ::fork();
    if (Child == 0) {
      ::close(Pipe[0]);
      if (Ignored) std::signal(SIGXFSZ, SIG_IGN);
      // The limit is the current size plus 512 bytes. A 4096-byte value makes the new text larger:
      // if Before is 2000 bytes the limit is 2512, while the new file is over 6000.
      const rlim_t Bytes = Before.size() + 512;
      const rlimit Limit{Bytes, Bytes};
      ::setrlimit(RLIMIT_FSIZE, &Limit);
      const WinError E = Write(RootKey::LocalMachine, "Software\\Kelverin", "A", std::string(4096, 'a'));
      // Report is "<error code> <detail>"; the code is split off at the first space below.
      const std::string Report = std::to_string(E) + " " + RegistryFailureDetail();
      const bool Sent = ::write(Pipe[1], Report.data(), Report.size()) == static_cast<ssize_t>(Report.size());
      ::_exit(Sent ? 0 : 1);
    }
    ::close(Pipe[1]);
    std::string Report;
    char Buffer[1024];
    // Reads until end of file, which comes once the child exits and closes its write end.
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Report.append(Buffer, static_cast<std::size_t>(Got));
    ::close(Pipe[0]);
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    // Fails if the child was killed, for example by SIGXFSZ at its default action, and names the
    // signal.
    ASSERT_TRUE(WIFEXITED(Status)) << "the child died of signal " << (WIFSIGNALED(Status) ? WTERMSIG(Status) : 0);
    EXPECT_EQ(WEXITSTATUS(Status), 0);
    EXPECT_EQ(Report.substr(0, Report.find(' ')), std::to_string(kErrFileTooLarge)) << Report;
    EXPECT_NE(Report.find(File("system.reg")), std::string::npos) << Report;
    EXPECT_NE(Report.find("file size limit"), std::string::npos) << Report;
    EXPECT_EQ(ReadHostFile(File("system.reg")), Before);
    // A link count of 2 shows the hive and its twin still share one file.
    EXPECT_EQ(fs::hard_link_count(File("system.reg")), 2u);
    EXPECT_TRUE(Strays().empty());
  }
  // Without the limit the same change is written through both links.
  EXPECT_EQ(Write(RootKey::LocalMachine, "Software\\Kelverin", "A", std::string(4096, 'a')), kErrSuccess);
  // The twin shows the new value, so the write went into the shared file.
  EXPECT_NE(ReadHostFile(Twin).find(std::string(4096, 'a')), std::string::npos);
}

// A hive that is a symbolic link, or one of several hard links, is saved through the link so the
// shared file changes.
TEST_F(PrefixTest, AHiveThatIsALinkIsSavedThroughIt) {
  // system.reg a symbolic link to a file in another folder, user.reg one of
  // two hard links: Wine writes through both, and so do we.
  const testsupport::TempDir Elsewhere{"quillet-reg-shared"};
  const std::string Shared = Elsewhere.Path();
  WriteHostFile(Shared + "/system.reg", kSystem64);
  fs::create_symlink(Shared + "/system.reg", File("system.reg"));
  // user.reg is made first so the hard link can be added before the prefix is used.
  WriteHostFile(File("user.reg"), testsupport::HiveText(testsupport::kUserHive, true));
  fs::create_hard_link(File("user.reg"), Shared + "/user-twin.reg");
  // Both hives already exist, so Use writes none.
  Use("");
  EXPECT_EQ(Write(RootKey::LocalMachine, "Software\\Kelverin", "A", "1"), kErrSuccess);
  EXPECT_EQ(Write(RootKey::CurrentUser, "Software\\Kelverin", "B", "2"), kErrSuccess);
  // After the save system.reg is still a symbolic link, not a regular file put in its place.
  EXPECT_TRUE(fs::is_symlink(File("system.reg")));
  EXPECT_NE(ReadHostFile(Shared + "/system.reg").find("\"A\"=\"1\""), std::string::npos);
  // The user hive still shares its file with user-twin.reg.
  EXPECT_EQ(fs::hard_link_count(File("user.reg")), 2u);
  EXPECT_NE(ReadHostFile(Shared + "/user-twin.reg").find("\"B\"=\"2\""), std::string::npos);
  EXPECT_EQ(Read(RootKey::LocalMachine, "Software\\Kelverin", "A"), "1");
  EXPECT_EQ(Read(RootKey::CurrentUser, "Software\\Kelverin", "B"), "2");
  EXPECT_TRUE(Strays().empty());
  // Only the two shared hives remain in the other folder, so no temporary file was left beside the
  // link target.
  for (const auto& E : fs::directory_iterator(Shared))
    EXPECT_TRUE(E.path().filename() == "system.reg" || E.path().filename() == "user-twin.reg") << E.path();
}

// A leftover temporary file of the save's own naming is removed only by a save made while the
// prefix lock is held. Other files stay.
TEST_F(PrefixTest, TemporaryFilesOfAnInterruptedSaveGoAtTheNextSaveUnderThePrefixLock) {
  Use(kSystem64);
  // Only this name has the form that saves use for their temporary files.
  WriteHostFile(File(".quillet-regAb12Cd"), "half a hive");  // left by a save that was killed
  WriteHostFile(File(".quillet-regNotOurs"), "kept");       // not of our naming
  WriteHostFile(File("notes.txt"), "kept");
  // Without the lock another run may be writing it: it stays.
  EXPECT_EQ(Write(RootKey::LocalMachine, "Software\\Kelverin", "A", "1"), kErrSuccess);
  EXPECT_TRUE(fs::exists(File(".quillet-regAb12Cd")));

  {
    plat::TPrefixLock Lock;
    std::string Why;
    ASSERT_TRUE(Lock.Acquire(Why)) << Why;
    EXPECT_EQ(Write(RootKey::LocalMachine, "Software\\Kelverin", "A", "2"), kErrSuccess);
  }
  // The save under the lock removed the leftover.
  EXPECT_FALSE(fs::exists(File(".quillet-regAb12Cd")));
  std::vector<std::string> Left = Strays();
  // Sorted because directory iteration order is unspecified.
  std::sort(Left.begin(), Left.end());
  EXPECT_EQ(Left, (std::vector<std::string>{".quillet-regNotOurs", "notes.txt"}));
}

// Only one TPrefixLock holds the prefix lock at a time, even within one process, and releasing it
// removes the lock file.
TEST_F(PrefixTest, ThePrefixLockIsHeldByOneAtATime) {
  Use(kSystem64);
  plat::TPrefixLock First, Second;
  std::string Why;
  ASSERT_TRUE(First.Acquire(Why)) << Why;
  EXPECT_TRUE(plat::PrefixLockHeld());
  // Refused although the holder is in the same process.
  EXPECT_FALSE(Second.Acquire(Why));
  EXPECT_NE(Why.find(plat::PrefixLockPath()), std::string::npos) << Why;
  // The reason names the lock file and the holding process's ID.
  EXPECT_NE(Why.find("process " + std::to_string(::getpid())), std::string::npos) << Why;
  First.Release();
  // Release removes the lock file.
  EXPECT_FALSE(fs::exists(plat::PrefixLockPath()));
  // Once the lock is released another object can take it.
  EXPECT_TRUE(Second.Acquire(Why)) << Why;
}

// Acquire replaces a lock path that shares its file with others by a new file of its own, leaving
// the other links' bytes alone, and removes leftover take-over files of its own naming.
TEST_F(PrefixTest, ALockFileWithOtherLinksIsTakenOverAndTheirBytesKept) {
  // A prefix copied with "cp -al" shares its lock file with the original; a
  // lock file linked by anyone else to a file of theirs is the same case.
  Use(kSystem64);
  const testsupport::TempDir Elsewhere{"quillet-lock-link"};
  const struct {
    const char* Name;
    int Links;  // other links to the lock file
  } Cases[] = {{"one other link", 1}, {"two other links", 2}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<std::string> Others;
    for (int I = 0; I < C.Links; ++I) {
      // The first entry makes the file, and any further ones are hard links to it, so each has
      // C.Links links before the lock path joins.
      Others.push_back(Elsewhere.Path() + "/victim" + std::to_string(I));
      if (I == 0)
        WriteHostFile(Others[0], "private bytes\n");
      else
        fs::create_hard_link(Others[0], Others[I]);
    }
    // The lock path becomes one more link to the same file.
    fs::create_hard_link(Others[0], PrefixLockPath());
    // Only the first leftover has the naming of a take-over's temporary file.
    WriteHostFile(File(".quillet-setup.lock.Ab12Cd"), "");    // left by a take-over that was killed
    WriteHostFile(File(".quillet-setup.lock.kept"), "kept");  // not of our naming
    {
      TPrefixLock Lock, Second;
      std::string Why;
      ASSERT_TRUE(Lock.Acquire(Why)) << Why;
      // A link count of 1 means the lock path is now its own file, no longer linked to the others.
      EXPECT_EQ(fs::hard_link_count(PrefixLockPath()), 1u);
      // The new lock file holds the process ID and a newline.
      EXPECT_EQ(ReadHostFile(PrefixLockPath()), std::to_string(::getpid()) + "\n");
      EXPECT_FALSE(Second.Acquire(Why));
      EXPECT_NE(Why.find("process " + std::to_string(::getpid())), std::string::npos) << Why;
      EXPECT_FALSE(fs::exists(File(".quillet-setup.lock.Ab12Cd")));
    }
    // Leaving the block releases both objects, and the lock file is gone.
    EXPECT_FALSE(fs::exists(PrefixLockPath()));
    for (const std::string& Other : Others) {
      EXPECT_EQ(ReadHostFile(Other), "private bytes\n") << Other;
      // The other files keep their link count without the lock path's link.
      EXPECT_EQ(fs::hard_link_count(Other), static_cast<std::uintmax_t>(C.Links)) << Other;
    }
    EXPECT_EQ(Strays(), std::vector<std::string>{".quillet-setup.lock.kept"});
    // Cleanup so the next case starts with no other links and no leftovers.
    for (const std::string& Other : Others) fs::remove(Other);
    fs::remove(File(".quillet-setup.lock.kept"));
  }
}

// A lock path that is a FIFO, a folder or a symbolic link makes Acquire fail with a reason naming
// the path, and leaves the entry and any target untouched.
TEST_F(PrefixTest, ALockFileThatIsNotARegularFileIsRefusedAndLeftAsItWas) {
  Use(kSystem64);
  const testsupport::TempDir Elsewhere{"quillet-lock-odd"};
  const std::string Target = Elsewhere.Path() + "/private";
  const struct {
    const char* Name;
    // Makes the odd entry at the lock path. A failed ASSERT inside the lambda ends only the
    // lambda.
    std::function<void(const std::string&)> Make;
    const char* Why;
  } Cases[] = {
      {"a FIFO", [](const std::string& P) { ASSERT_EQ(::mkfifo(P.c_str(), 0600), 0); }, "is not a regular file"},
      {"a folder", [](const std::string& P) { fs::create_directory(P); }, "is not a regular file"},
      {"a symbolic link", [&Target](const std::string& P) { fs::create_symlink(Target, P); }, "cannot open"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    WriteHostFile(Target, "private bytes\n");
    C.Make(PrefixLockPath());
    // symlink_status reports the link itself, not what it points to, so a symbolic link is
    // recorded as one.
    const fs::file_type Type = fs::symlink_status(PrefixLockPath()).type();
    TPrefixLock Lock;
    std::string Why;
    EXPECT_FALSE(Lock.Acquire(Why));
    EXPECT_NE(Why.find(C.Why), std::string::npos) << Why;
    EXPECT_NE(Why.find(PrefixLockPath()), std::string::npos) << Why;
    EXPECT_EQ(fs::symlink_status(PrefixLockPath()).type(), Type);
    // The link's target keeps its bytes.
    EXPECT_EQ(ReadHostFile(Target), "private bytes\n");
    // Removes the FIFO, the empty folder or the link itself, so each case starts from an absent
    // lock path.
    fs::remove(PrefixLockPath());
  }
}

}  // namespace
