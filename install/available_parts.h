#pragma once
// What an installation can offer: the parts the payload archive carries and
// the Delphi versions the prefix has. A part the payload does not carry is
// not offered (the wizard shows its box unticked and disabled, the unattended
// run leaves it out and refuses it by name); a Delphi version the prefix does
// not have is not offered either.
#include <string>
#include <vector>

#include "install/payload_layout.h"

namespace install {

struct TAvailableParts {
  // The parts the payload carries, in the layout's order (the tables aside).
  std::vector<TPayloadPart> FCarried;
  // Whether the payload archive could be read at all. When it cannot, every
  // part counts as carried, and the checks before the first change refuse
  // the archive by name.
  bool FArchiveRead = false;
  bool FDelphi3Installed = false, FDelphi4Installed = false;
  std::string FDelphi3Root, FDelphi4Root;

  bool Carries(TPayloadPart Part) const;
  // Carried, and for a Delphi version also installed.
  bool Offers(TPayloadPart Part) const;
};

// Reads the payload archive's directory (the Delphi versions left unknown:
// not installed), then the prefix's registry, or both.
TAvailableParts PayloadParts();
void FindDelphi(TAvailableParts& Parts);
TAvailableParts AvailableParts();

// "d3, help": the --components names of the parts, in order.
std::string PartNames(const std::vector<TPayloadPart>& Parts);

// The line that says which Delphi versions the prefix has: "Delphi found in
// this Wine prefix: Delphi 3 (C:\...), Delphi 4 (C:\...)", or that it has
// none and the parts for Delphi are left out.
// ANSI text.
std::string DelphiFoundText(const TAvailableParts& Parts);

}  // namespace install
