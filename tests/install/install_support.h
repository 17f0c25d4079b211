#pragma once
// Shared pieces of the installation tests: prefixes in temporary folders,
// recording stand-ins for the desktop and the windows, and small readers of
// what the installation left in the registry and on disk.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "install/checks.h"
#include "install/install_view.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "support/host_files.h"
#include "support/recording_desktop.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

namespace itest {

// Logs what the run shows: "begin TITLE", "status TEXT", "entry NAME",
// "end"; percentages are kept apart, per entry.
class RecordingView : public install::InstallView {
 public:
  void BeginProgress(const std::string& Title) override { Log.push_back("begin " + Title); }
  void SetProgressStatus(const std::string& Text) override { Log.push_back("status " + Text); }
  void SetProgressEntry(const std::string& Name) override {
    Log.push_back("entry " + Name);
    Percents.emplace_back();
  }
  void SetProgressPercent(int Percent) override {
    if (!Percents.empty()) Percents.back().push_back(Percent);
  }
  void EndProgress() override { Log.push_back("end"); }
  void ProcessMessages() override {}
  void EndProgram() override { ++EndProgramCalls; }
  // The log's lines that start with Prefix, with the prefix cut off.
  std::vector<std::string> Logged(const std::string& Prefix) const;

  std::vector<std::string> Log;
  std::vector<std::vector<int>> Percents;
  int EndProgramCalls = 0;
};

// Writes a small win32 or win64 prefix by hand (see testsupport::WriteWinePrefix)
// whose hives hold the given sections (the text after the header, in Wine's grammar).
void WriteMinimalPrefix(const std::string& Root, const std::string& MachineSections,
                        const std::string& UserSections, bool Win64 = false,
                        bool WithSystemFolder = true);

// A test on its own prefix, with recording desktop and view installed and the
// installation settings at their initial values.
class PrefixTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Makes the demo prefix and points the process at it.
  void UseDemoPrefix();
  // The demo prefix with the small payload beside the program.
  void UseDemoPrefixAndPayload();
  // Makes a hand-written prefix (see WriteMinimalPrefix) and points at it.
  void UseMinimalPrefix(const std::string& MachineSections, const std::string& UserSections,
                        bool WithSystemFolder = true);
  std::string PrefixRoot() const { return FDir.Path() + "/prefix"; }
  // Puts Archive beside the program as its payload archive (st_SourceDir
  // names a folder that holds it as "bdeinstall.zip").
  void UsePayloadArchive(const testsupport::Bytes& Archive);

  testsupport::TempDir FDir{"install-test"};
  testsupport::RecordingDesktop FDesktop;
  RecordingView FView;
};

// Registry reads and writes through the platform, for arranging and checking.
std::optional<std::string> ReadString(plat::RootKey Root, const std::string& Path,
                                      const std::string& Name);
void WriteString(plat::RootKey Root, const std::string& Path, const std::string& Name,
                 const std::string& Text);
void WriteRaw(plat::RootKey Root, const std::string& Path, const plat::RegValue& Value);
bool KeyExists(plat::RootKey Root, const std::string& Path);
// A value's data exactly as the hive stores it (string types: UTF-16LE with
// their NUL); nullopt when the key or value is missing. And the writing of
// a string value from its UTF-16 text (a NUL is added).
std::optional<std::vector<std::uint8_t>> StoredData(plat::RootKey Root, const std::string& Path,
                                                    const std::string& Name);
void WriteStoredText(plat::RootKey Root, const std::string& Path, const std::string& Name,
                     std::u16string_view Text);
// The UTF-16LE data of a string value holding Text and its NUL.
std::vector<std::uint8_t> StoredTextData(std::u16string_view Text);
// Both IDEs of the demo prefix registered for C:\Quillet: the packages, the
// search paths and the palette page, as the current user's hive holds them.
void ExpectIdesRegistered();
// "name=data" of every string value of a key, in enumeration order.
std::vector<std::string> StringValues(plat::RootKey Root, const std::string& Path);

// The choices of a run that installs every part into DestDir.
install::TInstallChoices Everything(const std::string& DestDir = "C:\\Quillet");

// "setup ARGS" run in this process: answers its exit status; what it printed
// on standard output and on standard error goes to Out and Err.
int RunSetup(std::vector<std::string> Args, std::string* Out = nullptr, std::string* Err = nullptr);

// A small payload in the layout the extraction expects: folder entries, and
// a file or two per folder, each holding "content of " and its stored name.
std::vector<testsupport::ZipEntry> SmallPayloadEntries();
inline testsupport::Bytes SmallPayload() { return testsupport::BuildZip(SmallPayloadEntries()); }


// The program as built, with its payload appended; empty when it is not built.
std::string BuiltSetup();
// Runs Program (a path, or a name looked up on PATH) with Args on the prefix at PrefixRoot (WINEPREFIX), without a
// display; answers its exit status and fills Output with what it printed on
// standard output and standard error. An empty PrefixRoot leaves WINEPREFIX
// unset; a Home given becomes HOME.
int RunProgram(const std::string& Program, const std::vector<std::string>& Args, const std::string& PrefixRoot,
               std::string& Output, const std::string& Home = {});

// Host files behind Windows paths.
std::string HostPath(const std::string& WindowsPath);
std::vector<std::string> FolderEntries(const std::string& Host);
// A hive file with its key times left out, for comparing contents.
std::string HiveWithoutTimes(const std::string& Host);

// While alive, the process obeys file permissions even when it runs as root
// (its override capabilities are dropped from the effective set). Works()
// says whether a read-only folder now really refuses new files.
class ObeyPermissions {
 public:
  ObeyPermissions();
  ~ObeyPermissions();
  ObeyPermissions(const ObeyPermissions&) = delete;
  ObeyPermissions& operator=(const ObeyPermissions&) = delete;
  bool Works() const { return FWorks; }

 private:
  bool FDropped = false;
  bool FWorks = false;
  unsigned FSavedEffective[2] = {0, 0};
};

}  // namespace itest
