// The entry of the installed product in the prefix's list of programs.
#include "install/uninstall_entry.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "install/extract_payload.h"
#include "install/globalstrings.h"
#include "install/registry_wrapper.h"
#include "install/uninstaller_copy.h"
#include "platform/codepage.h"
#include "platform/registry.h"

namespace install {

namespace {

// One argument of a Windows command line, quoted: backslashes are literal
// except before a quote, where they are doubled, and a quote is escaped.
std::string Quoted(const std::string& Argument) {
  std::string Text = "\"";
  std::size_t Backslashes = 0;
  for (const char C : Argument) {
    if (C == '\\') {
      ++Backslashes;
      continue;
    }
    Text.append(C == '"' ? 2 * Backslashes + 1 : Backslashes, '\\');
    Backslashes = 0;
    Text += C;
  }
  Text.append(2 * Backslashes, '\\');
  return Text + "\"";
}

plat::RegValue DwordValue(const std::string& Name, std::uint32_t Number) {
  plat::RegValue Value;
  Value.Name = Name;
  Value.Type = plat::kRegDword;
  for (int Shift = 0; Shift < 32; Shift += 8) Value.Data.push_back(static_cast<std::uint8_t>(Number >> Shift));
  return Value;
}

// The extracted bytes in whole kilobytes, rounded up, as the list shows them.
std::uint32_t EstimatedKilobytes() {
  const std::uint64_t Kilobytes = (ExtractedSize() + 1023) / 1024;
  return Kilobytes > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(Kilobytes);
}

}  // namespace

std::string UninstallEntryCommand(const std::string& DestDir) {
  std::string Folder = DestDir;
  while (Folder.size() > 3 && (Folder.back() == '\\' || Folder.back() == '/')) Folder.pop_back();
  return plat::AnsiToUtf8(Quoted(UninstallerPath(Folder)) + " --uninstall " + Quoted("--dir=" + Folder));
}

void WriteUninstallEntry(TRunContext& Run) {
  TRegistryWrapper Registry("MACHINE", Run);
  Registry.SelectKey(kUninstallEntryKey);
  Registry.WriteText("DisplayName", kUninstallDisplayName);
  Registry.WriteText("DisplayVersion", QUILLET_VERSION);
  Registry.WriteText("Publisher", kUninstallPublisher);
  Registry.WriteText("InstallLocation", st_DestDir);
  Registry.WriteValue(DwordValue("EstimatedSize", EstimatedKilobytes()));
  Registry.WriteValue(DwordValue("NoModify", 1));
  Registry.WriteValue(DwordValue("NoRepair", 1));
  Registry.WriteUnicodeText("UninstallString", UninstallEntryCommand(st_DestDir));
}

std::string NewestInstallation() {
  TRegistryWrapper Registry("MACHINE");
  if (!Registry.HasKey(kUninstallEntryKey)) return {};
  Registry.SelectKey(kUninstallEntryKey);
  return Registry.ReadText("InstallLocation", "");
}

}  // namespace install
