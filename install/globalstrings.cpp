/*
 * Defines the program-wide installation settings with their initial values. UseChoices copies the
 * wizard's choices into them, and ResetSettings puts them all back so that consecutive
 * installations start alike.
 */
#include "install/globalstrings.h"

#include <string>

namespace install {

namespace {
constexpr const char* kDefaultDatabaseSubPath = "\\Kelverin\\Common\\Databases";
}

std::string st_SourceDir;
std::string st_DestDir;
bool b_Delphi3 = false;
bool b_Delphi4 = false;
bool b_Help = false;
bool b_Demo = false;
bool b_Utility = false;
std::string st_Delphi3Root;
std::string st_Delphi4Root;
std::string st_ProgramFilesDir;
std::string st_DatabaseSubPath = kDefaultDatabaseSubPath;

// Leaves the source folder, the IDE roots, the program-files folder and the sub-path untouched.
void UseChoices(const TInstallChoices& Choices) {
  st_DestDir = Choices.DestDir;
  b_Delphi3 = Choices.Delphi3;
  b_Delphi4 = Choices.Delphi4;
  b_Help = Choices.Help;
  b_Utility = Choices.Utility;
  b_Demo = Choices.Demo;
}

void ResetSettings() {
  st_SourceDir.clear();
  // Empty choices reset the destination and the part flags to TInstallChoices' defaults.
  UseChoices({});
  st_Delphi3Root.clear();
  st_Delphi4Root.clear();
  st_ProgramFilesDir.clear();
  // This must be the default, not empty, because RecordDatabasePath appends it to the
  // program-files folder.
  st_DatabaseSubPath = kDefaultDatabaseSubPath;
}

}  // namespace install
