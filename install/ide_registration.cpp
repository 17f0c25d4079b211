#include "install/ide_registration.h"

#include <string>
#include <vector>

#include "install/globalstrings.h"
#include "install/registry_wrapper.h"
#include "install/text_parts.h"

namespace install {

namespace {

struct TVersionKeys {
  const char* KnownPackagesKey;
  const char* PackageFolder;  // below the destination
  const char* PackageFile;
  const char* LibraryKey;
  const char* SearchPathValue;
  const char* PaletteKey;
};

const TVersionKeys& KeysOf(TDelphiVersion Version) {
  static const TVersionKeys Delphi3{"Software\\Borland\\Delphi\\3.0\\Known Packages", "\\D3",
                                    "\\qub102d3.dpl", "Software\\Borland\\Delphi\\3.0\\Library",
                                    "SearchPath", "Software\\Borland\\Delphi\\3.0\\Palette"};
  static const TVersionKeys Delphi4{"Software\\Borland\\Delphi\\4.0\\Known Packages", "\\D4",
                                    "\\qub102d4.bpl", "Software\\Borland\\Delphi\\4.0\\Library",
                                    "Search Path", "Software\\Borland\\Delphi\\4.0\\Palette"};
  return Version == TDelphiVersion::Delphi3 ? Delphi3 : Delphi4;
}

constexpr const char* kPalettePage = "Quillet BDE";
constexpr const char* kComponentClass = "TQuilletBDE";
constexpr const char* kDataComponentClass = "TDBQuilletBDE";

bool AnyLineContains(const std::vector<std::string>& Lines, const std::string& Text) {
  for (const std::string& Line : Lines)
    if (Line.find(Text) != std::string::npos) return true;
  return false;
}

// Whether one of the ';'-separated folders of a search path is the folder,
// letter for letter: "C:\Quillet\D3Old" does not hold "C:\Quillet\D3".
bool HoldsElement(const std::string& SearchPath, const std::string& Folder) {
  for (const std::string& Element : SemicolonElements(SearchPath))
    if (Element == Folder) return true;
  return false;
}

}  // namespace

std::string PaletteKey(TDelphiVersion Version) { return KeysOf(Version).PaletteKey; }

std::string AppendSemicolon(const std::string& Text) {
  if (!Text.empty() && Text.back() == ';') return Text;
  return Text + ";";
}

void RegisterPackages(TDelphiVersion Version) {
  const TVersionKeys& Keys = KeysOf(Version);
  const std::string Folder = st_DestDir + Keys.PackageFolder;
  TRegistryWrapper Registry("C_USERS");

  if (Registry.HasKey(Keys.KnownPackagesKey)) {
    Registry.SelectKey(Keys.KnownPackagesKey);
    std::vector<TValueText> Values;
    Registry.ListValuePairs(Values);
    // Only the entry listed last with the product's description is replaced.
    // Its name is taken whole: a package path may hold "=" (C:\a=b\D3\...).
    const TValueText* Previous = nullptr;
    for (const TValueText& Value : Values)
      if (Value.Data.find(kPackageDescription) != std::string::npos) Previous = &Value;
    if (Previous) Registry.RemoveValue(Previous->Name);
    Registry.WriteText(Folder + Keys.PackageFile, kPackageDescription);
  }

  if (Registry.HasKey(Keys.LibraryKey)) {
    Registry.SelectKey(Keys.LibraryKey);
    // A missing search-path value reads as "Empty" and is kept as a (harmless,
    // non-existent) first folder of the new path.
    const std::string SearchPath = Registry.ReadText(Keys.SearchPathValue, "Empty");
    if (!HoldsElement(SearchPath, Folder))
      Registry.WriteText(Keys.SearchPathValue, AppendSemicolon(SearchPath) + Folder);
  }
}

void RegisterPalette(const std::string& PaletteKey) {
  TRegistryWrapper Registry("C_USERS");
  if (!Registry.HasKey(PaletteKey)) return;
  Registry.SelectKey(PaletteKey);
  std::vector<std::string> Lines;
  Registry.ListValues(Lines);
  const bool HasComponent = AnyLineContains(Lines, kComponentClass);
  const bool HasDataComponent = AnyLineContains(Lines, kDataComponentClass);

  if (!HasComponent && !HasDataComponent) {
    Registry.WriteText(kPalettePage, std::string(kComponentClass) + ";" + kDataComponentClass);
  } else if (!HasComponent) {
    Registry.WriteText(kPalettePage,
                       std::string(kComponentClass) + ";" + Registry.ReadText(kPalettePage, ""));
  } else if (!HasDataComponent) {
    Registry.WriteText(kPalettePage,
                       std::string(kDataComponentClass) + ";" + Registry.ReadText(kPalettePage, ""));
  }
}

}  // namespace install
