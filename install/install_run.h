#pragma once
// The installation run performed on Finish, and its first steps.
#include <string>

namespace install {

// Runs every step in order; returns when all ran, raises what a step raises.
// A failure to create the folder tree shows "Unable to create destination
// folders.  Contact technical support." and ends the program through the view.
void RunInstall(const std::string& DestDir, bool Delphi3, bool Delphi4, bool Help, bool Utility,
                bool Demo);

void ReadEnvironment();
void CreateFolders();
std::string GetSystemFolder();

}  // namespace install
