#pragma once
// The shared database folder recorded under the maker's key, and the product's
// help registered with Windows Help and linked into the IDEs' help contents.
#include <cstddef>
#include <string>

#include "install/change_journal.h"

namespace install {

// Writes "Software\Kelverin\Common" "Databases" = program-files folder +
// database sub-path below the local machine, creating the maker's keys.
void RecordDatabasePath(TRunContext& Run);
// Registers the help file and links it into each chosen IDE's contents file;
// does nothing unless help and at least one IDE are chosen.
void IntegrateHelp(TRunContext& Run);
// Adds the link and include directives of the product's help to a contents
// file (Windows path) unless it already mentions the help file. The lines
// already there keep their bytes and endings; the two new ones end as the
// file's lines do. The file is replaced atomically: a failure leaves the old
// file as it was.
void AddHelpContents(TRunContext& Run, const std::string& Path);
// Puts one of those lines, removed since, back into the contents file as its
// Line'th line (after the last when the file has fewer), recorded as added
// there; it ends as the file's lines do.
void PutBackHelpLine(TRunContext& Run, const std::string& Path, std::size_t Line, const std::string& Text);

}  // namespace install
