/*
 * Describes which archive entries belong to each installable part and checks an archive's entry
 * list against that description. The checks find whether a part is carried, which of its required
 * files are missing, which entries no part installs, and which names name a device or collide by
 * letter case. Every check reads one static table. Masks are matched against names written with
 * backslashes, and required names are compared ignoring ASCII case.
 */
#include "install/payload_layout.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "engine/utils.h"
#include "platform/codepage.h"
#include "platform/path_parts.h"
#include "platform/paths.h"

namespace install {

namespace {

std::string WithBackslashes(std::string Name) {
  // Stored names may use '/'; masks and required names are compared in backslash form.
  std::replace(Name.begin(), Name.end(), '/', '\\');
  return Name;
}

std::string AsciiUpper(std::string Text) {
  // ASCII only, so non-ASCII letters in MissingFiles must match byte for byte.
  for (char& C : Text)
    if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 'a' + 'A');
  return Text;
}

}  // namespace

const std::vector<TPartLayout>& PayloadLayout() {
  // The masks match names without regard to letter case; they are spelt as
  // the payload's folders are, which the packer's messages name.
  static const std::vector<TPartLayout> Layout = {
      {TPayloadPart::Tables, "", "ZIP-code tables", {"redist\\ziptable\\*.*"}, {}},
      {TPayloadPart::Delphi3,
       "d3",
       "Delphi 3",
       {"d3\\*.*", "windows\\system\\d3\\*.*"},
       {"d3/qub102d3.dpl", "d3/qub102r3.dpl", "windows/system/d3/qub102r3.dpl"}},
      {TPayloadPart::Delphi4,
       "d4",
       "Delphi 4",
       {"d4\\*.*", "windows\\system\\d4\\*.*"},
       {"d4/qub102d4.bpl", "d4/qub102r4.bpl", "windows/system/d4/qub102r4.bpl"}},
      {TPayloadPart::Help, "help", "help and documentation", {"help\\*.*"}, {"help/QUILLETB.HLP", "help/QUILLETB.CNT"}},
      {TPayloadPart::Demo, "demo", "demo applications", {"demo\\BDE\\*.*"}, {}},
      {TPayloadPart::Utility, "utility", "end-user utility", {"redist\\utility\\*.*"}, {}},
  };
  return Layout;
}

const TPartLayout& LayoutOf(TPayloadPart Part) {
  for (const TPartLayout& Layout : PayloadLayout())
    if (Layout.Part == Part) return Layout;
  // An unknown part falls back to the first row, the tables.
  return PayloadLayout().front();
}

bool EntryMatchesMask(const std::string& StoredName, const std::string& Mask) {
  // Empty names and folder entries (trailing separator) never match a mask.
  if (StoredName.empty() || StoredName.back() == '/' || StoredName.back() == '\\') return false;
  return ar::ArMaskMatchesName(WithBackslashes(StoredName), Mask);
}

bool PartCarried(const std::vector<std::string>& Entries, TPayloadPart Part) {
  for (const char* Mask : LayoutOf(Part).Masks)
    for (const std::string& Entry : Entries)
      if (EntryMatchesMask(Entry, Mask)) return true;
  return false;
}

std::vector<std::string> MissingFiles(const std::vector<std::string>& Entries, TPayloadPart Part) {
  std::vector<std::string> Missing;
  for (const char* Required : LayoutOf(Part).Required) {
    // "d3/qub102d3.dpl" matches an entry "D3\QUB102D3.DPL"; a missing file is reported in the
    // table's spelling.
    const std::string Wanted = AsciiUpper(WithBackslashes(Required));
    const bool Found = std::any_of(Entries.begin(), Entries.end(), [&](const std::string& Entry) {
      return AsciiUpper(WithBackslashes(Entry)) == Wanted;
    });
    if (!Found) Missing.push_back(Required);
  }
  return Missing;
}

std::vector<std::string> EntriesNeverInstalled(const std::vector<std::string>& Entries) {
  std::vector<std::string> Unused;
  for (const std::string& Entry : Entries) {
    if (Entry.empty() || Entry.back() == '/' || Entry.back() == '\\') continue;
    bool Used = false;
    for (const TPartLayout& Layout : PayloadLayout())
      for (const char* Mask : Layout.Masks) Used = Used || EntryMatchesMask(Entry, Mask);
    if (!Used) Unused.push_back(Entry);
  }
  return Unused;
}

bool EntryNamesDevice(const std::string& StoredName) {
  // Only the last name component is checked, under a made-up drive root; ':' also splits, so
  // "d3/CON" is tested as "C:\CON".
  return plat::IsDevicePath("C:\\" + std::string(plat::NamePart(StoredName, "/\\:")));
}

std::vector<std::string> EntryNameProblems(const std::vector<std::string>& Entries) {
  std::vector<std::string> Problems;
  for (const TPartLayout& Layout : PayloadLayout())
    for (const char* Mask : Layout.Masks) {
      // Seen is kept per mask, so only names under the same mask are compared for case collisions.
      std::map<std::string, std::string> Seen;  // upper-cased name -> the first entry of that name
      for (const std::string& Entry : Entries) {
        if (!EntryMatchesMask(Entry, Mask)) continue;
        const auto [At, New] = Seen.emplace(plat::AnsiUpper(WithBackslashes(Entry)), Entry);
        // A device name is reported in place of a collision, but it still enters Seen.
        if (EntryNamesDevice(Entry))
          Problems.push_back(Entry + " (the name is a device)");
        else if (!New)
          Problems.push_back(Entry + " (differs from " + At->second + " only in letter case: both are one file)");
      }
    }
  return Problems;
}

}  // namespace install
