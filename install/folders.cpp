// Run step 3: the destination folder tree and the maker's folders below the
// program-files folder.
#include <string>
#include <vector>

#include "install/footprint.h"
#include "install/globalstrings.h"
#include "install/install_run.h"
#include "install/install_view.h"
#include "install/run_log.h"
#include "install/uninstall.h"
#include "install/change_journal.h"
#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/win_errors.h"

namespace install {

namespace {

// A folder is present when its null device answers.
bool FolderPresent(const std::string& Folder) {
  return plat::FileExists(Folder + "\\nul") || plat::DirectoryExists(Folder);
}

}  // namespace

std::vector<std::string> FolderTree() {
  std::vector<std::string> Folders;
  Folders.push_back(st_DestDir);
  if (b_Delphi3) Folders.push_back(st_DestDir + "\\D3");
  if (b_Delphi4) Folders.push_back(st_DestDir + "\\D4");
  if (b_Help) Folders.push_back(st_DestDir + "\\Help");
  if (b_Demo) {
    Folders.push_back(st_DestDir + "\\Demo");
    Folders.push_back(st_DestDir + "\\Demo\\BDE");
  }
  Folders.push_back(st_DestDir + "\\Redist");
  if (b_Utility) Folders.push_back(st_DestDir + "\\Redist\\Utility");
  Folders.push_back(st_DestDir + "\\Redist\\ZipTable");
  // Fixed names: they do not follow an overridden database sub-path.
  Folders.push_back(MakerFolder(st_ProgramFilesDir));
  Folders.push_back(st_ProgramFilesDir + "\\Kelverin\\Common");
  Folders.push_back(st_ProgramFilesDir + "\\Kelverin\\Common\\Databases");
  return Folders;
}

void ReportFoldersNotCreated(const std::string& Folder, const std::string& Reason) {
  LogLine("error: Unable to create destination folders: " + plat::AnsiToUtf8(Folder) + ": " +
          plat::AnsiToUtf8(Reason));
  plat::CurrentDesktop().MessageBox("Unable to create destination folders.  Contact technical support.", "Error",
                                    plat::mbOK | plat::mbIconError);
  CurrentInstallView().FolderNotCreated(Folder, Reason);
  CurrentInstallView().EndProgram();
}

bool CreateFolders(TRunContext& Run) {
  for (const std::string& Folder : FolderTree()) {
    if (FolderPresent(Folder)) continue;
    // One level at a time: a missing parent is a failure like any refusal,
    // and the remaining folders are not attempted.
    Run.Record(TChange::Folder(Folder));
    if (!plat::CreateDirectory(Folder)) {
      const plat::WinError Reason = plat::LastError();
      // What the run made so far goes before the program ends.
      if (Run.Recording()) TakeBackJournal();
      ReportFoldersNotCreated(Folder, plat::WinErrorText(Reason));
      return false;
    }
  }
  return true;
}

}  // namespace install
