#pragma once
// The installation run performed on Finish, and its first steps.
#include <exception>
#include <string>
#include <vector>

#include "install/change_journal.h"
#include "install/checks.h"
#include "install/ide_registration.h"
#include "install/uninstall.h"

namespace install {

// Runs every step in order; answers true when all ran, raises what a step
// raises. A failure to create the folder tree shows "Unable to create
// destination folders.  Contact technical support." and ends the program
// through the view (InstallView::EndProgram); should the view return from it
// (a windowed view that quits from its event loop), the run answers false
// without performing another step.
//
// Before its first change the run holds the prefix's lock (raising
// ERunRefused when another run holds it), takes back a run that was
// interrupted, and checks what it needs (CheckBeforeChanges: ERunRefused,
// nothing changed). Every change is journaled before it is made; when
// anything fails after the first change, the run takes back every change it
// made, newest first, before the error passes on: the same error when all
// was taken back, ERunNotTakenBack naming what was not otherwise.
bool RunInstall(const TInstallChoices& Choices);
// The same run, with the choices as the ready page names them: the
// destination text and the five boxes (Delphi 3, Delphi 4, help, utility,
// demo).
bool RunInstall(const std::string& DestDir, bool Delphi3, bool Delphi4, bool Help, bool Utility,
                bool Demo);

// A run failed, and some of its changes could not be taken back: the message
// says why the run failed and names what is left.
class ERunNotTakenBack : public plat::Exception {
 public:
  ERunNotTakenBack(const std::string& Failure, TUninstallReport Report);
  const TUninstallReport& Report() const { return FReport; }

 private:
  TUninstallReport FReport;
};

// For the handler of a failed run that changes the prefix: logs Said, takes
// back every change the run's journal holds and passes the failure on: the
// same error when all was taken back, ERunNotTakenBack naming what was not
// otherwise. Only called while the failure is being handled (it rethrows it).
[[noreturn]] void TakeBackFailedRun(const std::exception& Failure, const std::string& Said);

// Environment discovery: the IDEs' install folders, the database sub-path
// override and the program-files folder, from the local-machine hive.
void ReadEnvironment();
// A Delphi version's key below the local machine ("Software\Borland\Delphi\3.0").
std::string DelphiKey(TDelphiVersion Version);
// Whether discovery would find the version in the prefix (its key with a
// RootDir value); Root gets its install folder. Reads only.
bool DelphiInstalled(TDelphiVersion Version, std::string& Root);
// The folders of the destination tree and the maker's folders, in the order
// they are made.
std::vector<std::string> FolderTree();
// Shows the folder-failure message, tells the view which folder failed and
// why, and ends the program through the view.
void ReportFoldersNotCreated(const std::string& Folder, const std::string& Reason);
// Creates the missing folders of the destination tree and the maker's folders.
// On a refusal: shows the folder-failure message, ends the program through the
// view and answers false (when the view returns at all); true otherwise.
bool CreateFolders(TRunContext& Run);
// The Windows system folder without a trailing backslash; empty text when the
// system cannot supply it in 250 characters.
std::string GetSystemFolder();

}  // namespace install
