#pragma once
// What the installation run needs of the windows, so that the run stays plain
// C++: the windows (or a headless stand-in) implement it and install it
// before the run.
#include <string>

namespace install {

class InstallView {
 public:
  virtual ~InstallView() = default;

  // Creates the progress window with a title and 0 %, hides the wizard and
  // shows the progress window.
  virtual void BeginProgress(const std::string& Title) = 0;
  virtual void SetProgressStatus(const std::string& Text) = 0;
  // The archive entry whose percentages follow (its name in the archive).
  // The progress window shows no names; a console shows one line per entry.
  virtual void SetProgressEntry(const std::string& /*StoredName*/) {}
  // 0..100 of the current entry; repaints on a change and processes pending
  // window messages.
  virtual void SetProgressPercent(int Percent) = 0;
  // Hides and frees the progress window and shows the wizard again.
  virtual void EndProgress() = 0;
  virtual void ProcessMessages() = 0;

  // Ends the program after the folder-failure message was closed: the windows
  // close and the process exits with no further step.
  virtual void EndProgram() = 0;

  // Called after the folder-failure message, before EndProgram: the folder
  // that could not be created and the system's reason. The windows show the
  // message alone; a view without windows says which folder failed and why.
  virtual void FolderNotCreated(const std::string& /*Folder*/, const std::string& /*Reason*/) {}
};

// The exit status of a run whose destination folders could not be created
// (kExitFoldersNotCreated; its meaning is the footprint's).
inline constexpr int kEndProgramExitCode = 3;

// The view in use; a headless one (progress on standard output, EndProgram
// leaves the ending to the run's caller) until another is installed. Not owned; nullptr restores
// the headless one.
InstallView& CurrentInstallView();
void SetInstallView(InstallView* View);

}  // namespace install
