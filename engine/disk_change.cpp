#include "engine/disk_change.h"


#include "engine/constants.h"
#include "engine/errors.h"
#include "engine/string_resource.h"
#include "engine/utils.h"
#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/files.h"

namespace ar {

namespace {
constexpr unsigned kMbTaskModal = 0x2000;
constexpr std::size_t kMaxPromptText = 255;
constexpr std::size_t kMaxPromptCaption = 80;
}  // namespace

std::string ArInsertDiskText(std::uint8_t DiskNumber) {
  return ArFormat(ArEngineMessages().MessageText(kArMsgInsertDiskN), {std::to_string(DiskNumber)});
}

void ArShowDiskPrompt(const std::string& Text, bool& Abort) {
  char caption[kMaxPromptCaption + 1];
  ArEngineMessages().MessageTextZ(kArMsgInsertFloppy, caption, sizeof caption);
  const int answer = plat::CurrentDesktop().MessageBox(Text.substr(0, kMaxPromptText), caption,
                                                       plat::mbOKCancel | plat::mbDefButton2 | kMbTaskModal);
  Abort = answer != plat::idOK;
}

std::string ArSplitPartName(const std::string& ArchiveName, std::uint32_t DiskNumber) {
  const std::size_t n = ArchiveName.size();
  if (n < 4 || plat::AsciiUpper(ArchiveName.substr(n - 4)) != ".ZIP") return {};
  std::string number = std::to_string(DiskNumber);
  if (number.size() < 2) number.insert(0, 1, '0');
  return ArchiveName.substr(0, n - 3) + "z" + number;
}

bool ArIsSplitSet(const std::string& ArchiveName) {
  for (std::uint32_t part = 1; part <= 2; ++part) {
    const std::string name = ArSplitPartName(ArchiveName, part);
    if (!name.empty() && plat::FileExists(name)) return true;
  }
  return false;
}

std::string ArSplitPartFile(const std::string& ArchiveName, std::int32_t Disk, std::int32_t LastDisk) {
  if (Disk == kArLastDisk || Disk >= LastDisk) return ArchiveName;
  return ArSplitPartName(ArchiveName, static_cast<std::uint32_t>(Disk) + 1);
}

namespace {

// A part's name as messages show it.
std::string Shown(const std::string& Name) { return ArShownPath(Name); }

// Whether E says that what was read did not go on as the records say: what a
// damaged part, or one of another set, makes of the records and data in it.
bool IsDamagedDataError(const EArException& E) {
  switch (E.ErrorCode) {
    case kArMsgZipInvalid:
    case kArMsgReadError:
    case kArMsgBadCRC:
    case kArMsgInflateBlock:
      return true;
    default:
      return false;
  }
}

}  // namespace

void ArRethrowNamingParts(const std::string& ArchiveName, std::int32_t FirstDisk, std::int32_t LastReadDisk,
                          std::int32_t LastDisk) {
  try {
    throw;
  } catch (const EArException& e) {
    if (!IsDamagedDataError(e) || !ArIsSplitSet(ArchiveName)) throw;
    // Each part read is named, up to a few; a longer run by its ends.
    constexpr std::int32_t kPartsListed = 5;
    const std::int32_t count = LastReadDisk - FirstDisk + 1;
    std::string names = Shown(ArSplitPartFile(ArchiveName, FirstDisk, LastDisk));
    if (count > kPartsListed) {
      names += " to " + Shown(ArSplitPartFile(ArchiveName, LastReadDisk, LastDisk));
    } else {
      for (std::int32_t disk = FirstDisk + 1; disk <= LastReadDisk; ++disk)
        names += (disk == LastReadDisk ? " and " : ", ") + Shown(ArSplitPartFile(ArchiveName, disk, LastDisk));
    }
    const std::string where = count > 1 ? "it was read from the parts " + names + ", one of which"
                                        : "it was read from the part " + names + ", which";
    throw EArException(std::string(e.what()) + " (" + where + " may be damaged or belong to another set)",
                       e.ErrorCode, e.Detail());
  }
}

void ArChangeDisk(const TArSpannedSet& Set, std::int32_t Disk, const TArDiskQuestion& Ask) {
  if (Disk != kArLastDisk && Disk > Set.LastDisk) throw EArReadError();
  if (dynamic_cast<plat::TFileStream*>(Set.Part->Get()) == nullptr) throw EArZipBadSpanStream();
  try {
    Set.Part->Close();
    // A split set's parts lie beside its last part: one that is there is
    // opened without a question, one that is not is asked for (someone may
    // bring it) and, when still not there, fails to open under its own name.
    // A floppy set keeps every disk under the archive's name.
    const bool split = ArIsSplitSet(Set.ArchiveName);
    const std::string file = split ? ArSplitPartFile(Set.ArchiveName, Disk, Set.LastDisk) : Set.ArchiveName;
    if (!split || !plat::FileExists(file)) {
      bool abort = false;
      Ask(abort);
      if (abort) {
        if (split) throw EArUserAbort("the part " + Shown(file) + " of the split set is not there");
        throw EArUserAbort();
      }
    }
    const std::uint16_t mode = Set.OpenMode == plat::fmCreate ? plat::fmOpenRead : Set.OpenMode;
    Set.Part->Open(std::make_unique<plat::TFileStream>(file, mode));
  } catch (...) {
    if (Set.Status != nullptr) *Set.Status = TArArchiveStatus::Invalid;
    throw;
  }
}

}  // namespace ar
