#pragma once
// Shared pieces of the installation tests: prefixes in temporary folders,
// recording stand-ins for the desktop and the windows, and small readers of
// what the installation left in the registry and on disk.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "install/install_view.h"
#include "platform/desktop.h"
#include "platform/prefix.h"
#include "platform/registry.h"
#include "support/host_files.h"
#include "support/temp_dir.h"

namespace itest {

struct MessageBoxCall {
  std::string Text, Caption;
  unsigned Style = 0;
};

class RecordingDesktop : public plat::Desktop {
 public:
  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) override {
    Boxes.push_back({Text, Caption, Style});
    return plat::idOK;
  }
  void Beep() override {}
  int ShellOpen(const std::string&) override { return 33; }
  std::vector<MessageBoxCall> Boxes;
};

class RecordingView : public install::InstallView {
 public:
  void BeginProgress(const std::string&) override {}
  void SetProgressStatus(const std::string&) override {}
  void SetProgressPercent(int) override {}
  void EndProgress() override {}
  void ProcessMessages() override {}
  void EndProgram() override { ++EndProgramCalls; }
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
  // Makes a hand-written prefix (see WriteMinimalPrefix) and points at it.
  void UseMinimalPrefix(const std::string& MachineSections, const std::string& UserSections,
                        bool WithSystemFolder = true);
  std::string PrefixRoot() const { return FDir.Path() + "/prefix"; }

  testsupport::TempDir FDir{"install-test"};
  RecordingDesktop FDesktop;
  RecordingView FView;
};

// Registry reads and writes through the platform, for arranging and checking.
std::optional<std::string> ReadString(plat::RootKey Root, const std::string& Path,
                                      const std::string& Name);
void WriteString(plat::RootKey Root, const std::string& Path, const std::string& Name,
                 const std::string& Text);
void WriteRaw(plat::RootKey Root, const std::string& Path, const plat::RegValue& Value);
bool KeyExists(plat::RootKey Root, const std::string& Path);
// "name=data" of every string value of a key, in enumeration order.
std::vector<std::string> StringValues(plat::RootKey Root, const std::string& Path);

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
