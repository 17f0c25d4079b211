#pragma once
// Registration of the product with a development environment: its design-time
// package among the known packages, its unit folder in the library search
// path, and its two components on a palette page of their own. All of it lives
// in the environment's per-user registry settings.
#include <string>

#include "install/change_journal.h"
#include "install/footprint.h"

namespace install {

enum class TDelphiVersion { Delphi3, Delphi4 };

// The version's palette key below the current user ("Software\Borland\Delphi\3.0\Palette").
std::string PaletteKey(TDelphiVersion Version);

// Known-packages entry and search path for one version.
void RegisterPackages(TRunContext& Run, TDelphiVersion Version);
// The palette entry "Quillet BDE" below the given key.
void RegisterPalette(TRunContext& Run, const std::string& PaletteKey);
// The text followed by ";" unless it already ends in one (empty text gives ";").
std::string AppendSemicolon(const std::string& Text);

}  // namespace install
