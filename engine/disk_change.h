#pragma once
// Disk changes of a spanned set. Loading and extraction move the archive's
// stream onto another disk in one way: close the stream, ask for the disk,
// open the archive file again. A set has no disk after its last one, so a
// change beyond it fails at once instead of asking: a damaged file that only
// looks like a disk of a set would otherwise be offered as its own next disk
// for ever.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/archive.h"
#include "platform/streams.h"

namespace ar {

// The disk a change is for: a number counted from 0, or the set's last disk
// (asked for before its end record tells its number).
inline constexpr std::int32_t kArLastDisk = -1;
// The number of the last disk while the end record has not been read.
inline constexpr std::int32_t kArLastDiskUnknown = 0xFFFF;

// What a disk change needs of the archive.
struct TArSpannedSet {
  plat::TStream** Stream = nullptr;            // the archive's stream field; the change replaces it
  std::string ArchiveName;                     // every disk is opened under this name
  std::uint16_t OpenMode = 0;                  // its open mode; a created archive is reopened read-only
  std::int32_t LastDisk = kArLastDiskUnknown;  // number (from 0) of the set's last disk
  TArArchiveStatus* Status = nullptr;          // made Invalid when a change leaves no disk open
};

// Asks for a disk; setting Abort refuses.
using TArDiskQuestion = std::function<void(bool& Abort)>;

// Moves the set's stream onto Disk. Raises EArReadError for a disk after the
// last one (nothing is closed or asked then), EArZipBadSpanStream when the
// stream is not a file, EArUserAbort when the question is refused, and the
// platform's open error when the file cannot be opened again. Every failure
// after the old stream was closed leaves the archive Invalid.
void ArChangeDisk(const TArSpannedSet& Set, std::int32_t Disk, const TArDiskQuestion& Ask);

// "Insert disk number N of the spanned disk set", N counted from 1.
std::string ArInsertDiskText(std::uint8_t DiskNumber);

// The default disk prompt: Text in a task-modal box captioned "Insert floppy"
// with OK and Cancel. Cancel, the default answer, sets Abort: where nobody
// can answer (the headless desktop answers the default) a request for a disk
// never repeats unanswered.
void ArShowDiskPrompt(const std::string& Text, bool& Abort);

}  // namespace ar
