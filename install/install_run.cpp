// The installation run, environment discovery and the system folder lookup.
#include "install/install_run.h"

#include "install/extract_payload.h"
#include "install/globalstrings.h"
#include "install/help_integration.h"
#include "install/ide_registration.h"
#include "install/registry_wrapper.h"
#include "install/uninstall_record.h"
#include "platform/files.h"

namespace install {

namespace {

// The default of every registry read in discovery.
constexpr const char* kEmpty = "Empty";

// Reads one IDE's install folder; clears its flag when the IDE is not there.
void DiscoverIde(TRegistryWrapper& Registry, const std::string& KeyPath, bool& Chosen,
                 std::string& Root) {
  if (!Chosen) return;
  if (Registry.HasKey(KeyPath)) {
    Registry.SelectKey(KeyPath);
    Root = Registry.ReadText("RootDir", kEmpty);
    Chosen = Root != kEmpty;
  } else {
    Chosen = false;
  }
}

}  // namespace

void ReadEnvironment() {
  TRegistryWrapper Registry("MACHINE");
  DiscoverIde(Registry, "Software\\Borland\\Delphi\\3.0", b_Delphi3, st_Delphi3Root);
  DiscoverIde(Registry, "Software\\Borland\\Delphi\\4.0", b_Delphi4, st_Delphi4Root);
  if (Registry.HasKey("Common")) {
    Registry.SelectKey("Common");
    st_DatabaseSubPath = Registry.ReadText("Databases", kEmpty);
  }
  if (Registry.HasKey("Software\\Microsoft\\Windows\\CurrentVersion")) {
    Registry.SelectKey("Software\\Microsoft\\Windows\\CurrentVersion");
    st_ProgramFilesDir = Registry.ReadText("ProgramFilesDir", kEmpty);
  }
}

std::string GetSystemFolder() {
  std::string Folder = plat::GetSystemDirectory(250);
  while (Folder.size() > 3 && Folder.back() == '\\') Folder.pop_back();
  return Folder;
}

bool RunInstall(const std::string& DestDir, bool Delphi3, bool Delphi4, bool Help, bool Utility,
                bool Demo) {
  st_DestDir = DestDir;
  b_Delphi3 = Delphi3;
  b_Delphi4 = Delphi4;
  b_Help = Help;
  b_Utility = Utility;
  b_Demo = Demo;

  ReadEnvironment();
  // Every change from here on is recorded for the uninstall, in the
  // destination folder (written once that folder exists).
  const TRecordingScope RecordingChanges(UninstallRecordPath(st_DestDir));
  if (!CreateFolders()) return false;
  ExtractPayload();
  RecordDatabasePath();
  if (b_Delphi3) {
    RegisterPackages(TDelphiVersion::Delphi3);
    RegisterPalette(PaletteKey(TDelphiVersion::Delphi3));
  }
  if (b_Delphi4) {
    RegisterPackages(TDelphiVersion::Delphi4);
    RegisterPalette(PaletteKey(TDelphiVersion::Delphi4));
  }
  if (b_Help) IntegrateHelp();
  return true;
}

}  // namespace install
