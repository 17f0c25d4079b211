#include "install/install_view.h"

#include <cstdio>
#include <cstdlib>

#include "platform/codepage.h"

namespace install {

namespace {

// Without windows: the progress window becomes lines on standard output, and
// ending the program ends the process with a failure status.
class HeadlessInstallView : public InstallView {
 public:
  void BeginProgress(const std::string& Title) override {
    FPercent = 0;
    std::printf("%s\n", Title.c_str());
    std::fflush(stdout);
  }
  void SetProgressStatus(const std::string& Text) override {
    std::printf("  %s\n", Text.c_str());
    std::fflush(stdout);
  }
  void SetProgressPercent(int Percent) override {
    // Only the passing of each quarter reaches the terminal, so a large
    // entry does not flood it.
    if (Percent / 25 != FPercent / 25) {
      std::printf("    %d%%\n", Percent);
      std::fflush(stdout);
    }
    FPercent = Percent;
  }
  void EndProgress() override {}
  void ProcessMessages() override {}
  // Below the message box's text on standard error; the texts are ANSI, the
  // terminal speaks UTF-8.
  void FolderNotCreated(const std::string& Folder, const std::string& Reason) override {
    std::fflush(stdout);
    std::fprintf(stderr, "The folder %s could not be created: %s\n", plat::AnsiToUtf8(Folder).c_str(),
                 plat::AnsiToUtf8(Reason).c_str());
    std::fflush(stderr);
  }
  void EndProgram() override {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(kEndProgramExitCode);
  }

 private:
  int FPercent = 0;
};

HeadlessInstallView& Headless() {
  static HeadlessInstallView View;
  return View;
}

InstallView* Installed = nullptr;

}  // namespace

InstallView& CurrentInstallView() { return Installed ? *Installed : Headless(); }

void SetInstallView(InstallView* View) { Installed = View; }

}  // namespace install
