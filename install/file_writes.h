#pragma once
// The files a run's step is about to write, journaled before they are
// written: for each, what it replaces, with the replaced bytes copied aside
// into the backup folder when they differ from the new ones, so that a failed
// run and the uninstall can put them back.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "install/change_journal.h"

namespace install {

struct TFileWrite {
  std::string Target;  // Windows path
  std::uint64_t Size = 0;
  std::uint32_t Crc = 0;
};

// Journals the writes in one flush (the backup folder made first when a copy
// needs it, itself journaled), then copies the replaced bytes aside. Present,
// when given, holds the upper-cased names of the files and folders in the
// targets' one folder: a name not among them is not looked up (a lookup of a
// missing name reads the whole folder). Answers the upper-cased targets that
// replace a file. Nothing outside a run.
std::set<std::string> JournalFileWrites(TRunContext& Run, const std::vector<TFileWrite>& Writes,
                                        const std::set<std::string>* Present = nullptr);
// The same for one file a step writes besides the payload's entries.
void JournalFileWrite(TRunContext& Run, const std::string& Target, std::uint64_t Size, std::uint32_t Crc);

}  // namespace install
