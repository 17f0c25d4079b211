#include "install/ide_registration.h"

#include <string>
#include <vector>

#include "install/globalstrings.h"
#include "install/registry_wrapper.h"
#include "install/text_parts.h"
#include "platform/codepage.h"

namespace install {

namespace {

const TIdeFootprint& KeysOf(TDelphiVersion Version) {
  return Version == TDelphiVersion::Delphi3 ? kDelphi3Footprint : kDelphi4Footprint;
}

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

void RegisterPackages(TRunContext& Run, TDelphiVersion Version) {
  const TIdeFootprint& Keys = KeysOf(Version);
  const std::string Folder = st_DestDir + Keys.PackageFolder;
  TRegistryWrapper Registry("C_USERS", Run);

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
    // non-existent) first folder of the new path. The path is edited as the
    // text the hive stores, so that the user's folders keep every character,
    // those outside the ANSI code page too; only our folder is ANSI text.
    const std::string SearchPath = Registry.ReadUnicodeText(Keys.SearchPathValue, "Empty");
    const std::string OurFolder = plat::AnsiToUtf8(Folder);
    if (!HoldsElement(SearchPath, OurFolder))
      Registry.WriteUnicodeText(Keys.SearchPathValue, AppendSemicolon(SearchPath) + OurFolder);
  }
}

void RegisterPalette(TRunContext& Run, const std::string& PaletteKey) {
  TRegistryWrapper Registry("C_USERS", Run);
  if (!Registry.HasKey(PaletteKey)) return;
  Registry.SelectKey(PaletteKey);
  std::vector<std::string> Lines;
  Registry.ListValues(Lines);
  const bool HasComponent = AnyLineContains(Lines, kComponentClass);
  const bool HasDataComponent = AnyLineContains(Lines, kDataComponentClass);

  // A page that is there is edited as the text the hive stores (see the
  // search path above); the class names are ASCII.
  if (!HasComponent && !HasDataComponent) {
    Registry.WriteText(kPalettePage, std::string(kComponentClass) + ";" + kDataComponentClass);
  } else if (!HasComponent) {
    Registry.WriteUnicodeText(kPalettePage,
                              std::string(kComponentClass) + ";" + Registry.ReadUnicodeText(kPalettePage, ""));
  } else if (!HasDataComponent) {
    Registry.WriteUnicodeText(kPalettePage,
                              std::string(kDataComponentClass) + ";" + Registry.ReadUnicodeText(kPalettePage, ""));
  }
}

}  // namespace install
