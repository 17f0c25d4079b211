#pragma once
// The choices of one installation, as the wizard or the command line makes
// them: one value from there to the run.
#include <string>

namespace install {

// The destination and the parts.
struct TInstallChoices {
  std::string DestDir;
  bool Delphi3 = false, Delphi4 = false, Help = false, Utility = false, Demo = false;
  // The Delphi versions asked for by name: each must be installed in the
  // prefix, or the run is refused. Otherwise a version not found is skipped.
  bool RequireDelphi3 = false, RequireDelphi4 = false;
};

}  // namespace install
