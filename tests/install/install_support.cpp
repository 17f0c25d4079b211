/*
 * Shared helpers for the installation tests. PrefixTest points the installation's global hooks
 * (settings, payload unzipper, uninstaller source, desktop, view, prefix) at per-test objects in
 * SetUp and clears each of them in TearDown, so no hook outlives the fixture members it names.
 * Free functions read and write registry values through the platform layer, run setup in-process
 * or as a child process, and read host files behind Windows paths. ObeyPermissions lowers root's
 * file-permission overrides for its lifetime and restores them when destroyed.
 */
#include "install_support.h"

#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "demo_prefix.h"
#include "install/extract_payload.h"
#include "install/globalstrings.h"
#include "install/registry_wrapper.h"
#include "install/unattended.h"
#include "install/uninstaller_copy.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "platform/registry_hive.h"
#include "support/wine_prefix.h"
#include "support/zip_builder.h"

namespace itest {

namespace fs = std::filesystem;

void WriteMinimalPrefix(const std::string& Root, const std::string& MachineSections,
                        const std::string& UserSections, bool Win64, bool WithSystemFolder) {
  testsupport::PrefixLayout Layout;
  Layout.Win64 = Win64;
  Layout.SystemFolder = WithSystemFolder;
  Layout.MachineSections = MachineSections;
  Layout.UserSections = UserSections;
  testsupport::WriteWinePrefix(Root, Layout);
}

// Settings and unzipper are reset first, so each test starts from initial values. A small shell
// script is written and named as the uninstaller source. The recording desktop and view are then
// installed so that the code under test reports to them.
void PrefixTest::SetUp() {
  install::ResetSettings();
  install::ResetPayloadUnzipper();
  // The test program is no setup: a small stand-in becomes the uninstaller copy.
  FDir.Write("uninstaller-source", testsupport::ToBytes("#!/bin/sh\necho uninstaller\n"));
  install::SetUninstallerSource(FDir.Path("uninstaller-source"));
  plat::SetDesktop(&FDesktop);
  install::SetInstallView(&FView);
}

// Each global hook that SetUp or a test may set is cleared here, because the desktop, view and
// temporary folder it could point at are destroyed with the fixture.
void PrefixTest::TearDown() {
  install::SetInstallView(nullptr);
  plat::SetDesktop(nullptr);
  install::SetRegistryCalls(nullptr);
  plat::UsePrefix("");
  install::SetPayloadListener(nullptr);
  install::ResetPayloadUnzipper();
  install::ResetSettings();
  install::SetUninstallerSource("");
}

void PrefixTest::UsePayloadArchive(const testsupport::Bytes& Archive) {
  FDir.Write("source/bdeinstall.zip", Archive);
  // Set to the Windows form of the folder, ending in a backslash.
  install::st_SourceDir = FDir.Win("source") + "\\";
}

std::vector<std::string> RecordingView::Logged(const std::string& Prefix) const {
  std::vector<std::string> Out;
  for (const std::string& Line : Log)
    if (Line.compare(0, Prefix.size(), Prefix) == 0) Out.push_back(Line.substr(Prefix.size()));
  return Out;
}

install::TInstallChoices Everything(const std::string& DestDir) {
  return {.DestDir = DestDir, .Delphi3 = true, .Delphi4 = true, .Help = true, .Utility = true, .Demo = true};
}

int RunSetup(std::vector<std::string> Args, std::string* Out, std::string* Err) {
  // "setup" becomes argv[0], as a program name. Argv points into Args, which stays alive until
  // RunUnattended returns, and ends with the null pointer that argv requires.
  Args.insert(Args.begin(), "setup");
  std::vector<char*> Argv;
  for (std::string& A : Args) Argv.push_back(A.data());
  Argv.push_back(nullptr);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int Code = install::RunUnattended(static_cast<int>(Args.size()), Argv.data());
  // Both captures are collected even when Out or Err is null, so capturing always ends before
  // returning.
  const std::string Printed = testing::internal::GetCapturedStdout();
  const std::string Complained = testing::internal::GetCapturedStderr();
  if (Out) *Out = Printed;
  if (Err) *Err = Complained;
  return Code;
}

std::vector<testsupport::ZipEntry> SmallPayloadEntries() {
  const char* const Names[] = {
      "d3/",          "d3/qub102d3.dpl",   "d3/qub102d3.dcp",   "d3/qub102r3.dpl",   "d4/",
      "d4/qub102d4.bpl",                   "d4/qub102r4.bpl",   "windows/",          "windows/system/",
      "windows/system/d3/",                "windows/system/d3/qub102r3.dpl",
      "windows/system/d4/",                "windows/system/d4/qub102r4.bpl",
      "help/",        "help/QUILLETB.HLP", "help/QUILLETB.CNT", "demo/",
      "demo/BDE/",    "demo/BDE/ZipDemo.dpr",                   "redist/",
      "redist/utility/",                   "redist/utility/ZipCheck.exe",
      "redist/ziptable/",                  "redist/ziptable/ZIPCODES.DBF",
      "redist/ziptable/ZIPCODES.NDX"};
  std::vector<testsupport::ZipEntry> Entries;
  // A name ending in '/' is a folder entry with empty data. Any other name gets its own text:
  // "d3/qub102d3.dpl" holds "content of d3/qub102d3.dpl".
  for (const std::string Name : Names)
    Entries.push_back(testsupport::Stored(
        Name, Name.back() == '/' ? testsupport::Bytes{} : testsupport::ToBytes("content of " + Name)));
  return Entries;
}

void PrefixTest::UseDemoPrefix() {
  demo::MakeDemoPrefix(PrefixRoot());
  plat::UsePrefix(PrefixRoot());
  // ASSERT in a void helper only returns from the helper on failure. The calling test keeps
  // running unless it checks for a fatal failure.
  ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
}

void PrefixTest::UseDemoPrefixAndPayload() {
  UseDemoPrefix();
  UsePayloadArchive(SmallPayload());
}

void PrefixTest::UseMinimalPrefix(const std::string& MachineSections, const std::string& UserSections,
                                  bool WithSystemFolder) {
  WriteMinimalPrefix(PrefixRoot(), MachineSections, UserSections, false, WithSystemFolder);
  plat::UsePrefix(PrefixRoot());
  ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
}

std::optional<std::string> ReadString(plat::RootKey Root, const std::string& Path,
                                      const std::string& Name) {
  plat::RegistryKey Key;
  // Answers nullopt when either the key or the value is missing, so tests can tell absence from an
  // empty string.
  if (plat::RegOpenKey(Root, Path, false, Key) != plat::kErrSuccess) return std::nullopt;
  plat::RegValue Value;
  if (Key.QueryValue(Name, Value) != plat::kErrSuccess) return std::nullopt;
  return plat::StringOfValue(Value);
}

void ExpectIdesRegistered() {
  using plat::RootKey;
  const std::string D3 = "Software\\Borland\\Delphi\\3.0\\";
  const std::string D4 = "Software\\Borland\\Delphi\\4.0\\";
  EXPECT_EQ(ReadString(RootKey::CurrentUser, D3 + "Known Packages", "C:\\Quillet\\D3\\qub102d3.dpl"),
            "Quilmark Edit for the BDE");
  EXPECT_EQ(ReadString(RootKey::CurrentUser, D4 + "Known Packages", "C:\\Quillet\\D4\\qub102d4.bpl"),
            "Quilmark Edit for the BDE");
  // The Delphi 3 value is named "SearchPath" and the Delphi 4 value "Search Path". The Delphi 4
  // path also keeps $(DELPHI)\Projects\Bpl before the install folder.
  EXPECT_EQ(ReadString(RootKey::CurrentUser, D3 + "Library", "SearchPath"),
            "$(DELPHI)\\Lib;$(DELPHI)\\Bin;$(DELPHI)\\Imports;C:\\Quillet\\D3");
  EXPECT_EQ(ReadString(RootKey::CurrentUser, D4 + "Library", "Search Path"),
            "$(DELPHI)\\Lib;$(DELPHI)\\Bin;$(DELPHI)\\Imports;$(DELPHI)\\Projects\\Bpl;C:\\Quillet\\D4");
  for (const std::string& Ide : {D3, D4})
    EXPECT_EQ(ReadString(RootKey::CurrentUser, Ide + "Palette", "Quillet BDE"), "TQuilletBDE;TDBQuilletBDE");
}

void WriteRaw(plat::RootKey Root, const std::string& Path, const plat::RegValue& Value) {
  plat::RegistryKey Key;
  // If the key cannot be created, the helper returns here and SetValue is never attempted.
  ASSERT_EQ(plat::RegCreateKey(Root, Path, Key), plat::kErrSuccess) << Path;
  ASSERT_EQ(Key.SetValue(Value), plat::kErrSuccess) << Path << " " << Value.Name;
}

void WriteString(plat::RootKey Root, const std::string& Path, const std::string& Name,
                 const std::string& Text) {
  WriteRaw(Root, Path, plat::MakeStringValue(Name, Text));
}

std::optional<std::vector<std::uint8_t>> StoredData(plat::RootKey Root, const std::string& Path,
                                                    const std::string& Name) {
  plat::RegistryKey Key;
  if (plat::RegOpenKey(Root, Path, false, Key) != plat::kErrSuccess) return std::nullopt;
  plat::RegValue Value;
  if (Key.QueryStoredValue(Name, Value) != plat::kErrSuccess) return std::nullopt;
  return Value.Data;
}

std::vector<std::uint8_t> StoredTextData(std::u16string_view Text) {
  // The terminating NUL is appended before conversion, so u"ab" gives six bytes.
  return plat::hive::Utf16LeBytes(std::u16string(Text) + u'\0');
}

void WriteStoredText(plat::RootKey Root, const std::string& Path, const std::string& Name,
                     std::u16string_view Text) {
  plat::RegistryKey Key;
  ASSERT_EQ(plat::RegCreateKey(Root, Path, Key), plat::kErrSuccess) << Path;
  ASSERT_EQ(Key.SetStoredValue(plat::RegValue{Name, plat::kRegSz, StoredTextData(Text)}), plat::kErrSuccess)
      << Path << " " << Name;
}

bool KeyExists(plat::RootKey Root, const std::string& Path) {
  plat::RegistryKey Key;
  return plat::RegOpenKey(Root, Path, false, Key) == plat::kErrSuccess;
}

std::vector<std::string> StringValues(plat::RootKey Root, const std::string& Path) {
  std::vector<std::string> Lines;
  plat::RegistryKey Key;
  if (plat::RegOpenKey(Root, Path, false, Key) != plat::kErrSuccess) return Lines;
  plat::RegValue Value;
  // Indices are tried from 0 upward until EnumValue stops succeeding. Values of types other than
  // kRegSz are skipped.
  for (std::uint32_t I = 0; Key.EnumValue(I, Value) == plat::kErrSuccess; ++I)
    if (Value.Type == plat::kRegSz) Lines.push_back(Value.Name + "=" + plat::StringOfValue(Value));
  return Lines;
}

std::string BuiltSetup() {
  const std::string Program = std::string(QUILLET_BIN_DIR) + "/setup";
  // Empty when the built program is missing or not executable, so tests can skip on it.
  return ::access(Program.c_str(), X_OK) == 0 ? Program : std::string();
}

int RunProgram(const std::string& Program, const std::vector<std::string>& Args, const std::string& PrefixRoot,
               std::string& Output, const std::string& Home) {
  Output.clear();
  int Pipe[2];
  // The child sends both stdout and stderr into the same pipe, so Output holds them interleaved in
  // the order they were written.
  if (::pipe(Pipe) != 0) return -1;
  const pid_t Child = ::fork();
  if (Child == 0) {
    ::dup2(Pipe[1], 1);
    ::dup2(Pipe[1], 2);
    ::close(Pipe[0]);
    ::close(Pipe[1]);
    // An empty PrefixRoot removes any inherited WINEPREFIX, rather than setting it to an empty
    // value.
    if (PrefixRoot.empty())
      ::unsetenv("WINEPREFIX");
    else
      ::setenv("WINEPREFIX", PrefixRoot.c_str(), 1);
    if (!Home.empty()) ::setenv("HOME", Home.c_str(), 1);
    // With these unset, the child finds no display to open.
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) ::unsetenv(Name);
    std::vector<char*> Argv{const_cast<char*>(Program.c_str())};
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    ::execvp(Program.c_str(), Argv.data());
    ::_exit(127);
  }
  ::close(Pipe[1]);
  char Buffer[4096];
  // Reads until end of file. End of file comes once every write end is closed, which is why the
  // parent closed its own copy just before.
  for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof Buffer)) > 0;) Output.append(Buffer, Got);
  ::close(Pipe[0]);
  int Status = 0;
  // A failed fork still closes and drains the pipe, then answers -1. A child ended by a signal
  // also answers -1, and a failed exec gives 127.
  if (Child < 0 || ::waitpid(Child, &Status, 0) != Child) return -1;
  return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
}

std::string HostPath(const std::string& WindowsPath) {
  const plat::ResolvedPath Resolved = plat::ResolveWindowsPath(WindowsPath);
  // EXPECT rather than ASSERT: the failure is recorded and Resolved.Host is returned anyway.
  EXPECT_EQ(Resolved.Error, plat::kErrSuccess) << WindowsPath;
  return Resolved.Host;
}

std::vector<std::string> FolderEntries(const std::string& Host) {
  std::vector<std::string> Names;
  std::error_code Error;
  // The error_code overload turns a missing or unreadable folder into an empty list instead of an
  // exception. Sorting makes the result independent of directory order.
  for (const auto& Entry : fs::directory_iterator(Host, Error)) Names.push_back(Entry.path().filename());
  std::sort(Names.begin(), Names.end());
  return Names;
}

std::string HiveWithoutTimes(const std::string& Host) {
  std::istringstream In(testsupport::ReadHostFile(Host));
  std::string Line, Out;
  // Drops the number after a key header, so "[Software\\Kelverin] 1700000000" becomes
  // "[Software\\Kelverin]". Lines starting "#time=" are dropped whole.
  static const std::regex KeyTime(R"(^(\[.*\]) [0-9]+$)");
  while (std::getline(In, Line)) {
    if (Line.rfind("#time=", 0) == 0) continue;
    Out += std::regex_replace(Line, KeyTime, "$1") + "\n";
  }
  return Out;
}

namespace {

// Capabilities that let root ignore file permissions.
constexpr unsigned kOverrideCaps =
    (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// Version 3 capability sets span two 32-bit words: capabilities 0 to 31 in Data[0] and the rest in
// Data[1]. Every bit of kOverrideCaps lies in Data[0].
bool GetCaps(__user_cap_data_struct (&Data)[2]) {
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &Header, Data) == 0;
}

bool SetCaps(__user_cap_data_struct (&Data)[2]) {
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capset, &Header, Data) == 0;
}

// Whether a new file can be made in a folder without write permission.
bool ReadOnlyFolderRefuses() {
  // The probe runs in a fresh temporary folder, so it leaves nothing behind in the tests' own
  // folders.
  testsupport::TempDir Probe;
  const std::string Folder = Probe.Path() + "/ro";
  ::mkdir(Folder.c_str(), 0555);
  // True when creating a child in the 0555 folder fails. The folder is then made writable again so
  // the temporary folder can be removed.
  const bool Refused = ::mkdir((Folder + "/x").c_str(), 0755) != 0;
  ::chmod(Folder.c_str(), 0755);
  return Refused;
}

}  // namespace

ObeyPermissions::ObeyPermissions() {
  // Only root has capabilities to drop. Both effective words are saved before clearing, and
  // FDropped is set only when capset succeeds, so the destructor restores only what was actually
  // changed.
  if (::geteuid() == 0) {
    __user_cap_data_struct Data[2]{};
    if (GetCaps(Data)) {
      FSavedEffective[0] = Data[0].effective;
      FSavedEffective[1] = Data[1].effective;
      Data[0].effective &= ~kOverrideCaps;
      FDropped = SetCaps(Data);
    }
  }
  // Measured whether or not anything was dropped, so a non-root run also reports whether read-only
  // folders refuse new files.
  FWorks = ReadOnlyFolderRefuses();
}

ObeyPermissions::~ObeyPermissions() {
  // Nothing to restore when the constructor did not lower the capabilities.
  if (!FDropped) return;
  __user_cap_data_struct Data[2]{};
  if (GetCaps(Data)) {
    Data[0].effective = FSavedEffective[0];
    Data[1].effective = FSavedEffective[1];
    SetCaps(Data);
  }
}

}  // namespace itest
