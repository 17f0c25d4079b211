#include "engine/disk_change.h"


#include "engine/constants.h"
#include "engine/errors.h"
#include "engine/string_resource.h"
#include "engine/utils.h"
#include "platform/desktop.h"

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

void ArChangeDisk(const TArSpannedSet& Set, std::int32_t Disk, const TArDiskQuestion& Ask) {
  if (Disk != kArLastDisk && Disk > Set.LastDisk) throw EArReadError();
  if (dynamic_cast<plat::TFileStream*>(*Set.Stream) == nullptr) throw EArZipBadSpanStream();
  try {
    delete *Set.Stream;
    *Set.Stream = nullptr;
    bool abort = false;
    Ask(abort);
    if (abort) throw EArUserAbort();
    const std::uint16_t mode = Set.OpenMode == plat::fmCreate ? plat::fmOpenRead : Set.OpenMode;
    *Set.Stream = new plat::TFileStream(Set.ArchiveName, mode);
  } catch (...) {
    if (Set.Status != nullptr) *Set.Status = TArArchiveStatus::Invalid;
    throw;
  }
}

}  // namespace ar
