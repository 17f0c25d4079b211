#include "install_support.h"

#include <dirent.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "demo_prefix.h"
#include "install/globalstrings.h"
#include "install/registry_wrapper.h"
#include "platform/paths.h"
#include "platform/prefix.h"
#include "support/wine_prefix.h"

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

void PrefixTest::SetUp() {
  install::ResetSettings();
  plat::SetDesktop(&FDesktop);
  install::SetInstallView(&FView);
}

void PrefixTest::TearDown() {
  install::SetInstallView(nullptr);
  plat::SetDesktop(nullptr);
  install::SetRegistryCalls(nullptr);
  plat::UsePrefix("");
  install::ResetSettings();
}

void PrefixTest::UseDemoPrefix() {
  demo::MakeDemoPrefix(PrefixRoot());
  plat::UsePrefix(PrefixRoot());
  ASSERT_NE(plat::CurrentPrefix(), nullptr) << plat::PrefixError();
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
  if (plat::RegOpenKey(Root, Path, false, Key) != plat::kErrSuccess) return std::nullopt;
  plat::RegValue Value;
  if (Key.QueryValue(Name, Value) != plat::kErrSuccess) return std::nullopt;
  return plat::StringOfValue(Value);
}

void WriteRaw(plat::RootKey Root, const std::string& Path, const plat::RegValue& Value) {
  plat::RegistryKey Key;
  ASSERT_EQ(plat::RegCreateKey(Root, Path, Key), plat::kErrSuccess) << Path;
  ASSERT_EQ(Key.SetValue(Value), plat::kErrSuccess) << Path << " " << Value.Name;
}

void WriteString(plat::RootKey Root, const std::string& Path, const std::string& Name,
                 const std::string& Text) {
  WriteRaw(Root, Path, plat::MakeStringValue(Name, Text));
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
  for (std::uint32_t I = 0; Key.EnumValue(I, Value) == plat::kErrSuccess; ++I)
    if (Value.Type == plat::kRegSz) Lines.push_back(Value.Name + "=" + plat::StringOfValue(Value));
  return Lines;
}

std::string HostPath(const std::string& WindowsPath) {
  const plat::ResolvedPath Resolved = plat::ResolveWindowsPath(WindowsPath);
  EXPECT_EQ(Resolved.Error, plat::kErrSuccess) << WindowsPath;
  return Resolved.Host;
}

std::vector<std::string> FolderEntries(const std::string& Host) {
  std::vector<std::string> Names;
  std::error_code Error;
  for (const auto& Entry : fs::directory_iterator(Host, Error)) Names.push_back(Entry.path().filename());
  std::sort(Names.begin(), Names.end());
  return Names;
}

std::string HiveWithoutTimes(const std::string& Host) {
  std::istringstream In(testsupport::ReadHostFile(Host));
  std::string Line, Out;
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
  testsupport::TempDir Probe;
  const std::string Folder = Probe.Path() + "/ro";
  ::mkdir(Folder.c_str(), 0555);
  const bool Refused = ::mkdir((Folder + "/x").c_str(), 0755) != 0;
  ::chmod(Folder.c_str(), 0755);
  return Refused;
}

}  // namespace

ObeyPermissions::ObeyPermissions() {
  if (::geteuid() == 0) {
    __user_cap_data_struct Data[2]{};
    if (GetCaps(Data)) {
      FSavedEffective[0] = Data[0].effective;
      FSavedEffective[1] = Data[1].effective;
      Data[0].effective &= ~kOverrideCaps;
      FDropped = SetCaps(Data);
    }
  }
  FWorks = ReadOnlyFolderRefuses();
}

ObeyPermissions::~ObeyPermissions() {
  if (!FDropped) return;
  __user_cap_data_struct Data[2]{};
  if (GetCaps(Data)) {
    Data[0].effective = FSavedEffective[0];
    Data[1].effective = FSavedEffective[1];
    SetCaps(Data);
  }
}

}  // namespace itest
