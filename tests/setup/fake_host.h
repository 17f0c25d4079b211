/*
 * Wizard test doubles: Recorder appends each request to Log as a short string, keeps each
 * install's choices in Installs, and returns answers that a test sets beforehand. FakeHost and
 * FakeServices both inherit Recorder and send their install and shell-open overrides through its
 * Install and Open, so host tests and window tests read the same log. FakeFolders serves a made-up
 * folder tree from a flat list of paths, compared without regard to ASCII case.
 */
#pragma once
// A wizard host that records what the model asks of the world, with answers
// chosen by each test.
#include <cctype>
#include <stdexcept>
#include <string>
#include <vector>

#include "setup/folder_model.h"
#include "setup/wizard_model.h"
#include "setup/wizard_services.h"

namespace setup_test {

// Copies the choice fields so tests can compare them after the call.
struct InstallCall {
  std::string DestDir;
  bool Delphi3, Delphi4, Help, Utility, Demo;
};

// Everything the model or the window asks, in order: "quit?", "browse",
// "install", "open <target>", "beep", "end".
class Recorder {
 public:
  std::vector<std::string> Log;
  std::vector<InstallCall> Installs;
  int QuitAnswer = 2;
  // Only an answer of 1 copies BrowseText into the folder; any other answer leaves it as it was.
  int BrowseAnswer = 2;
  std::string BrowseText;
  std::string InstallError;  // non-empty: the run raises it
  bool InstallEndsProgram = false;  // the run ended the program (folder failure)
  int ShellResult = 42;
  std::string DestDirSetting = "C:\\Quillet";

  // The call is logged and its choices recorded before any throw, so a failing run still shows in
  // Log and Installs. It returns false when InstallEndsProgram is set.
  bool Install(const install::TInstallChoices& C) {
    Log.push_back("install");
    Installs.push_back({C.DestDir, C.Delphi3, C.Delphi4, C.Help, C.Utility, C.Demo});
    if (!InstallError.empty()) throw std::runtime_error(InstallError);
    return !InstallEndsProgram;
  }
  int Open(const std::string& Target) {
    Log.push_back("open " + Target);
    return ShellResult;
  }
};

class FakeHost : public setup::TWizardHost, public Recorder {
 public:
  int ConfirmQuit() override {
    Log.push_back("quit?");
    return QuitAnswer;
  }
  int SelectFolder(std::string& Folder) override {
    Log.push_back("browse");
    if (BrowseAnswer == 1) Folder = BrowseText;
    return BrowseAnswer;
  }
  bool RunInstall(const install::TInstallChoices& Choices) override { return Install(Choices); }
  std::string DestDir() override { return DestDirSetting; }
  int ShellOpen(const std::string& Target) override { return Open(Target); }
  void Beep() override { Log.push_back("beep"); }
  void EndProgram() override { Log.push_back("end"); }
};

// Folders of a made-up prefix: each entry a folder path ("C:\A\B").
class FakeFolders : public setup::TFolderSource {
 public:
  std::vector<std::string> Folders;
  std::vector<std::string> DriveNames{"c:", "d:"};
  std::string Current = "D:\\Work";

  // Characters pass through unsigned char, since std::toupper on a negative char is undefined.
  static std::string Upper(std::string S) {
    for (char& C : S) C = static_cast<char>(std::toupper(static_cast<unsigned char>(C)));
    return S;
  }
  bool Has(const std::string& Path) const {
    for (const auto& F : Folders)
      if (Upper(F) == Upper(Path)) return true;
    return false;
  }
  bool FolderExists(const std::string& Path) override {
    std::string P = Path;
    // One trailing backslash is dropped, but not from a drive root: "C:\Work\" becomes "C:\Work",
    // while "C:\" stays.
    if (P.size() > 3 && P.back() == '\\') P.pop_back();
    return Has(P);
  }
  std::vector<std::string> Drives() override { return DriveNames; }
  bool Subfolders(const std::string& Path, std::vector<std::string>& Names) override {
    // An unlisted folder fails and leaves Names as it was.
    if (!Has(Path)) return false;
    Names.clear();
    // Only direct children count: with Folders {"C:\A", "C:\A\B", "C:\A\B\C"}, Subfolders("c:\a")
    // gives {"B"}, kept in its listed case.
    const std::string Prefix = Upper(Path.back() == '\\' ? Path : Path + "\\");
    for (const auto& F : Folders) {
      const std::string U = Upper(F);
      if (U.size() > Prefix.size() && U.compare(0, Prefix.size(), Prefix) == 0 &&
          U.find('\\', Prefix.size()) == std::string::npos)
        Names.push_back(F.substr(Prefix.size()));
    }
    return true;
  }
  std::string CurrentFolder() override { return Current; }
};

// The window's services over the same recorder.
class FakeServices : public setup::TWizardServices, public Recorder {
 public:
  FakeFolders FolderSource;
  int SourceDirRecorded = 0;
  setup::TComponentOffer Offer;  // what the components page offers
  FakeServices() = default;
  explicit FakeServices(const setup::TComponentOffer& Offered) : Offer(Offered) {}
  // Counts calls, so tests can check how many times the source folder was recorded.
  void RecordSourceDir() override { ++SourceDirRecorded; }
  setup::TComponentOffer ComponentOffer() override { return Offer; }
  bool RunInstall(const install::TInstallChoices& Choices) override { return Install(Choices); }
  std::string DestDir() override { return DestDirSetting; }
  int ShellOpen(const std::string& Target) override { return Open(Target); }
  void Beep() override { Log.push_back("beep"); }
  setup::TFolderSource& Folders() override { return FolderSource; }
};

}  // namespace setup_test
