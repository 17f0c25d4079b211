// The parts an installation can offer.
#include "install/available_parts.h"

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

#include "engine/unzipper.h"
#include "install/extract_payload.h"
#include "install/install_run.h"

namespace install {

namespace {

// The stored names of the payload archive's entries; false when it cannot be read.
bool PayloadEntryNames(std::vector<std::string>& Names) {
  // SetFileName may throw on a payload it cannot open, and a null Archive() afterwards also counts
  // as unreadable; either way the caller gets false and Names stays as it was.
  ar::TArUnZipper Zip;
  try {
    Zip.SetFileName(PayloadArchivePath());
  } catch (const std::exception&) {
    return false;
  }
  const bool Read = Zip.Archive() != nullptr;
  if (Read)
    for (int I = 0; I < Zip.Archive()->Count(); ++I) Names.push_back(Zip.Archive()->Items(I)->GetStoredName());
  Zip.SetFileName("");
  return Read;
}

}  // namespace

// Tables always counts as carried, although PayloadParts never puts it in FCarried.
bool TAvailableParts::Carries(TPayloadPart Part) const {
  return Part == TPayloadPart::Tables || std::find(FCarried.begin(), FCarried.end(), Part) != FCarried.end();
}

// A Delphi part also needs its version found by FindDelphi; before that call both flags are false,
// so neither Delphi part is offered.
bool TAvailableParts::Offers(TPayloadPart Part) const {
  if (Part == TPayloadPart::Delphi3 && !FDelphi3Installed) return false;
  if (Part == TPayloadPart::Delphi4 && !FDelphi4Installed) return false;
  return Carries(Part);
}

TAvailableParts PayloadParts() {
  TAvailableParts Parts;
  std::vector<std::string> Names;
  Parts.FArchiveRead = PayloadEntryNames(Names);
  // When the archive could not be read, every layout part except Tables goes into FCarried, so
  // Carries answers true for all of them.
  for (const TPartLayout& Layout : PayloadLayout())
    if (Layout.Part != TPayloadPart::Tables && (!Parts.FArchiveRead || PartCarried(Names, Layout.Part)))
      Parts.FCarried.push_back(Layout.Part);
  return Parts;
}

void FindDelphi(TAvailableParts& Parts) {
  Parts.FDelphi3Installed = DelphiInstalled(TDelphiVersion::Delphi3, Parts.FDelphi3Root);
  Parts.FDelphi4Installed = DelphiInstalled(TDelphiVersion::Delphi4, Parts.FDelphi4Root);
}

// The payload is read first, then the registry; FindDelphi only fills the Delphi flags and roots,
// leaving FCarried as PayloadParts made it.
TAvailableParts AvailableParts() {
  TAvailableParts Parts = PayloadParts();
  FindDelphi(Parts);
  return Parts;
}

std::string PartNames(const std::vector<TPayloadPart>& Parts) {
  std::string Text;
  // The separator goes only between names: two parts give "a, b", one gives just its name, and an
  // empty list gives an empty string.
  for (const TPayloadPart Part : Parts) Text += (Text.empty() ? "" : ", ") + std::string(LayoutOf(Part).Name);
  return Text;
}

std::string DelphiFoundText(const TAvailableParts& Parts) {
  std::string Found;
  if (Parts.FDelphi3Installed) Found += "Delphi 3 (" + Parts.FDelphi3Root + ")";
  // With only Delphi 4 found, Found is still empty here, so the text starts with "Delphi 4 (" and
  // has no leading comma.
  if (Parts.FDelphi4Installed)
    Found += (Found.empty() ? "" : ", ") + std::string("Delphi 4 (") + Parts.FDelphi4Root + ")";
  if (Found.empty())
    return "no Delphi version found in this Wine prefix (neither Delphi 3 nor Delphi 4); the parts for Delphi are "
           "left out";
  return "Delphi found in this Wine prefix: " + Found;
}

}  // namespace install
