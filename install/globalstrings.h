#pragma once
// The installation settings: the program-wide state of one installation,
// written by the wizard and the installation run, read by every step.
#include <string>

#include "install/install_choices.h"

namespace install {

extern std::string st_SourceDir;        // folder of the running program, with a trailing '\'
extern std::string st_DestDir;          // destination folder as the user left it
extern bool b_Delphi3;
extern bool b_Delphi4;
extern bool b_Help;
extern bool b_Demo;
extern bool b_Utility;
extern std::string st_Delphi3Root;
extern std::string st_Delphi4Root;
extern std::string st_ProgramFilesDir;
extern std::string st_DatabaseSubPath;  // begins with '\'; "\Kelverin\Common\Databases" at start

// The destination and the parts of the settings, from the choices: the one
// place the settings take them from.
void UseChoices(const TInstallChoices& Choices);

// Puts every setting back to its initial value (tests run several installations).
void ResetSettings();

}  // namespace install
