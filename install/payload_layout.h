#pragma once
// What a payload archive must hold: the parts it can carry, the masks of the
// entries each part extracts, and the files each part registers or puts in
// the system folder. The checks before an installation's first change and
// the packer that makes a setup apply the same rules.
#include <string>
#include <vector>

namespace install {

enum class TPayloadPart { Tables, Delphi3, Delphi4, Help, Demo, Utility };

struct TPartLayout {
  TPayloadPart Part;
  const char* Name;                   // as --components names it ("d3"); the tables have none
  const char* Title;                  // for messages ("Delphi 3")
  std::vector<const char*> Masks;     // the extraction masks of the part's rows
  std::vector<const char*> Required;  // entries the installation registers or relies on
};

// Every part, in the order of the extraction rows.
const std::vector<TPartLayout>& PayloadLayout();
const TPartLayout& LayoutOf(TPayloadPart Part);

// Whether a stored entry name ("d3/qub102d3.dpl") is extracted by the mask
// ("d3\*.*"): the engine's own matching, letter case ignored, "/" as "\".
// Folder entries (a name ending in "/") are never extracted.
bool EntryMatchesMask(const std::string& StoredName, const std::string& Mask);

// Whether any of the entries is extracted by the part's rows.
bool PartCarried(const std::vector<std::string>& Entries, TPayloadPart Part);
// The part's required files that no entry provides, as stored names.
std::vector<std::string> MissingFiles(const std::vector<std::string>& Entries, TPayloadPart Part);
// Entries that no row of any part would ever extract (folder entries aside).
std::vector<std::string> EntriesNeverInstalled(const std::vector<std::string>& Entries);

// Whether the file an entry extracts to would be a device: its bare name is
// one (NUL, CON, aux.txt, COM1, ... in any letter case). The installation
// refuses such an entry before its first change.
bool EntryNamesDevice(const std::string& StoredName);
// The entries the installation cannot extract as files of their own, each
// with why: a name that is a device, and a name that lands in the folder of a
// row beside an earlier entry's that differs from it only in letter case (the
// later would replace the earlier). Folder entries aside; row by row.
std::vector<std::string> EntryNameProblems(const std::vector<std::string>& Entries);

}  // namespace install
