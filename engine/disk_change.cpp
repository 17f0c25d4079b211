#include "engine/disk_change.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>


#include "engine/constants.h"
#include "engine/errors.h"
#include "engine/string_resource.h"
#include "engine/utils.h"
#include "platform/codepage.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/scope_guard.h"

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
  char Caption[kMaxPromptCaption + 1];
  ArEngineMessages().MessageTextZ(kArMsgInsertFloppy, Caption, sizeof Caption);
  const int Answer = plat::CurrentDesktop().MessageBox(Text.substr(0, kMaxPromptText), Caption,
                                                       plat::mbOKCancel | plat::mbDefButton2 | kMbTaskModal);
  Abort = Answer != plat::idOK;
}

std::string ArSplitPartName(const std::string& ArchiveName, std::uint32_t DiskNumber) {
  const std::size_t N = ArchiveName.size();
  if (N < 4 || plat::AsciiUpper(ArchiveName.substr(N - 4)) != ".ZIP") return {};
  std::string Number = std::to_string(DiskNumber);
  if (Number.size() < 2) Number.insert(0, 1, '0');
  return ArchiveName.substr(0, N - 3) + "z" + Number;
}

bool ArIsSplitSet(const std::string& ArchiveName) {
  for (std::uint32_t Part = 1; Part <= 2; ++Part) {
    const std::string Name = ArSplitPartName(ArchiveName, Part);
    if (!Name.empty() && plat::FileExists(Name)) return true;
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
  } catch (const EArException& E) {
    if (!IsDamagedDataError(E) || !ArIsSplitSet(ArchiveName)) throw;
    // Each part read is named, up to a few; a longer run by its ends.
    constexpr std::int32_t kPartsListed = 5;
    const std::int32_t Count = LastReadDisk - FirstDisk + 1;
    std::string Names = Shown(ArSplitPartFile(ArchiveName, FirstDisk, LastDisk));
    if (Count > kPartsListed) {
      Names += " to " + Shown(ArSplitPartFile(ArchiveName, LastReadDisk, LastDisk));
    } else {
      for (std::int32_t Disk = FirstDisk + 1; Disk <= LastReadDisk; ++Disk)
        Names += (Disk == LastReadDisk ? " and " : ", ") + Shown(ArSplitPartFile(ArchiveName, Disk, LastDisk));
    }
    const std::string Where = Count > 1 ? "it was read from the parts " + Names + ", one of which"
                                        : "it was read from the part " + Names + ", which";
    throw EArException(std::string(E.what()) + " (" + Where + " may be damaged or belong to another set)", E.ErrorCode,
                       E.Detail());
  }
}

void ArChangeDisk(const TArSpannedSet& Set, std::int32_t Disk, const TArDiskQuestion& Ask) {
  if (Disk != kArLastDisk && Disk > Set.LastDisk) throw EArReadError();
  if (dynamic_cast<plat::TFileStream*>(Set.Part->Get()) == nullptr) throw EArZipBadSpanStream();
  // A part that could not be brought leaves the archive unusable.
  auto Invalidate = plat::ScopeGuard([&Set] {
    if (Set.Status != nullptr) *Set.Status = TArArchiveStatus::Invalid;
  });
  Set.Part->Close();
  // A split set's parts lie beside its last part: one that is there is
  // opened without a question, one that is not is asked for (someone may
  // bring it) and, when still not there, fails to open under its own name.
  // A floppy set keeps every disk under the archive's name.
  const bool Split = ArIsSplitSet(Set.ArchiveName);
  const std::string File = Split ? ArSplitPartFile(Set.ArchiveName, Disk, Set.LastDisk) : Set.ArchiveName;
  if (!Split || !plat::FileExists(File)) {
    bool Abort = false;
    Ask(Abort);
    if (Abort) {
      if (Split) throw EArUserAbort("the part " + Shown(File) + " of the split set is not there");
      throw EArUserAbort();
    }
  }
  const std::uint16_t Mode = Set.OpenMode == plat::fmCreate ? plat::fmOpenRead : Set.OpenMode;
  Set.Part->Open(std::make_unique<plat::TFileStream>(File, Mode));
  Invalidate.Dismiss();
}

}  // namespace ar
