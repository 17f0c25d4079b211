#include "install/install_view.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "install/run_log.h"
#include "platform/codepage.h"

namespace install {

namespace {

// Without windows: the progress window becomes the console. The title and
// each status text take a line; each entry takes one line that shows its
// percentage, updated in place on a terminal and written once, with the
// final percentage, when standard output is a file or a pipe (a log stays
// readable). Ending the program is left to the caller of the run.
class HeadlessInstallView : public InstallView {
 public:
  void BeginProgress(const std::string& Title) override {
    FInPlace = ::isatty(::fileno(stdout)) != 0;
    std::printf("%s\n", Title.c_str());
    std::fflush(stdout);
  }
  void SetProgressStatus(const std::string& Text) override {
    EndEntryLine();
    std::printf("  %s\n", Text.c_str());
    std::fflush(stdout);
  }
  void SetProgressEntry(const std::string& StoredName) override {
    EndEntryLine();
    FEntry = plat::AnsiToUtf8(StoredName);
    FPercent = 0;
    FHasEntry = true;
    ShowInPlace();
  }
  void SetProgressPercent(int Percent) override {
    if (Percent == FPercent) return;
    FPercent = Percent;
    ShowInPlace();
  }
  void EndProgress() override { EndEntryLine(); }
  void ProcessMessages() override {}
  // Below the message box's text on standard error; the texts are ANSI, the
  // terminal speaks UTF-8.
  void FolderNotCreated(const std::string& Folder, const std::string& Reason) override {
    std::fflush(stdout);
    std::fprintf(stderr, "The folder %s could not be created: %s\n", plat::AnsiToUtf8(Folder).c_str(),
                 plat::AnsiToUtf8(Reason).c_str());
    std::fflush(stderr);
  }
  // The run returns its failure to the unattended run, which ends with the
  // folder-failure status once everything the run held (the prefix's lock
  // among them) is released: exiting here would skip that.
  void EndProgram() override {
    EndEntryLine();
    std::fflush(stdout);
    std::fflush(stderr);
  }

 private:
  void ShowInPlace() {
    if (!FHasEntry || !FInPlace) return;
    std::printf("\r    %s %3d%%", FEntry.c_str(), FPercent);
    std::fflush(stdout);
  }
  // Finishes the current entry's line.
  void EndEntryLine() {
    if (!FHasEntry) return;
    FHasEntry = false;
    if (FInPlace)
      std::printf("\n");
    else
      std::printf("    %s %3d%%\n", FEntry.c_str(), FPercent);
    std::fflush(stdout);
  }

  bool FInPlace = false;
  bool FHasEntry = false;
  std::string FEntry;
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
