#pragma once
// The installation run performed on Finish, and its first steps.
#include <string>

namespace install {

// Runs every step in order; answers true when all ran, raises what a step
// raises. A failure to create the folder tree shows "Unable to create
// destination folders.  Contact technical support." and ends the program
// through the view (InstallView::EndProgram); should the view return from it
// (a windowed view that quits from its event loop), the run answers false
// without performing another step.
bool RunInstall(const std::string& DestDir, bool Delphi3, bool Delphi4, bool Help, bool Utility,
                bool Demo);

// Environment discovery: the IDEs' install folders, the database sub-path
// override and the program-files folder, from the local-machine hive.
void ReadEnvironment();
// Creates the missing folders of the destination tree and the maker's folders.
// On a refusal: shows the folder-failure message, ends the program through the
// view and answers false (when the view returns at all); true otherwise.
bool CreateFolders();
// The Windows system folder without a trailing backslash; empty text when the
// system cannot supply it in 250 characters.
std::string GetSystemFolder();

}  // namespace install
