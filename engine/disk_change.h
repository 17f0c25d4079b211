#pragma once
// Disk changes of a spanned set. Loading and extraction move the archive's
// stream onto another disk in one way: close the stream, find or ask for the
// disk, open its file. A floppy set keeps every disk under the archive's own
// name and each is asked for; a split set ("zip -s": NAME.z01, NAME.z02, ...
// beside NAME.zip, its last part) opens the parts that lie beside it without
// asking. A set has no disk after its last one, so a change beyond it fails
// at once instead of asking: a damaged file that only looks like a disk of a
// set would otherwise be offered as its own next disk for ever.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/archive.h"
#include "engine/current_part.h"
#include "platform/streams.h"

namespace ar {

// The disk a change is for: a number counted from 0, or the set's last disk
// (asked for before its end record tells its number).
inline constexpr std::int32_t kArLastDisk = -1;
// The number of the last disk while the end record has not been read.
inline constexpr std::int32_t kArLastDiskUnknown = 0xFFFF;

// What a disk change needs of the archive.
struct TArSpannedSet {
  TArCurrentPart* Part = nullptr;              // the archive's current part; the change replaces its stream
  std::string ArchiveName;                     // a floppy set's every disk, a split set's last part
  std::uint16_t OpenMode = 0;                  // its open mode; a created archive is reopened read-only
  std::int32_t LastDisk = kArLastDiskUnknown;  // number (from 0) of the set's last disk
  TArArchiveStatus* Status = nullptr;          // made Invalid when a change leaves no disk open
};

// Asks for a disk; setting Abort refuses.
using TArDiskQuestion = std::function<void(bool& Abort)>;

// Moves the set's stream onto Disk. A split set's part that is there beside
// the archive is opened without a question (the last disk being the archive
// itself); otherwise the disk is asked for. Raises EArReadError for a disk after the
// last one (nothing is closed or asked then), EArZipBadSpanStream when the
// stream is not a file, EArUserAbort when the question is refused (naming a
// split set's missing part), and the platform's open error when the file
// cannot be opened. Every failure after the old stream was closed leaves the
// archive Invalid.
void ArChangeDisk(const TArSpannedSet& Set, std::int32_t Disk, const TArDiskQuestion& Ask);

// The name of part DiskNumber (counted from 1) of a split set whose last
// part is ArchiveName: "set.zip" gives "set.z01", "set.z02", ... "set.z100".
// Empty when ArchiveName does not end in ".zip" (in any letter case).
std::string ArSplitPartName(const std::string& ArchiveName, std::uint32_t DiskNumber);

// Whether ArchiveName is the last part of a split set ("zip -s" writes
// NAME.z01, NAME.z02, ... and NAME.zip last): its first or second part lies
// beside it, found as the platform finds names, without regard to letter case.
bool ArIsSplitSet(const std::string& ArchiveName);

// The file of a split set that holds Disk (from 0, or kArLastDisk) when the
// set's last disk is LastDisk: the archive itself for the last disk.
std::string ArSplitPartFile(const std::string& ArchiveName, std::int32_t Disk, std::int32_t LastDisk);

// Rethrows the exception being handled. On a split set, an error saying that
// records or data did not go on as they should (an invalid record, a read
// past the end, a failed CRC check, a block that cannot be inflated) keeps its
// code and gets the parts read from FirstDisk to LastReadDisk in its message:
// a part that is short or comes from another set shows only that way.
[[noreturn]] void ArRethrowNamingParts(const std::string& ArchiveName, std::int32_t FirstDisk,
                                       std::int32_t LastReadDisk, std::int32_t LastDisk);

// "Insert disk number N of the spanned disk set", N counted from 1.
std::string ArInsertDiskText(std::uint8_t DiskNumber);

// The default disk prompt: Text in a task-modal box captioned "Insert floppy"
// with OK and Cancel. Cancel, the default answer, sets Abort: where nobody
// can answer (the headless desktop answers the default) a request for a disk
// never repeats unanswered.
void ArShowDiskPrompt(const std::string& Text, bool& Abort);

}  // namespace ar
