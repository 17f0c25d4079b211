/*
 * Implements the format-independent archive engine. Format subclasses supply loading, decoding and
 * writing. TArArchiveList keeps the items in order plus hash chains by upper-cased name.
 * TArArchive wraps each entry operation the same way: it writes pending changes first, then holds
 * a busy scope, asks for confirmation, and points FCurrentItem at the entry so decoder progress
 * reaches the item progress event. Errors in a single entry are classified and reported through
 * the failure event instead of propagating, so mask loops continue. Confirm and abort flags start
 * permissive, so with no handlers everything proceeds.
 */
#include "engine/archive.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "engine/constants.h"
#include "engine/errors.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace ar {

// ----------------------------------------------------------- TArArchiveItem

bool TArArchiveItem::MatchesFileMask(const std::string& Mask) const {
  // Only the folder and name of the mask take part, and the stored name is compared in backslash
  // form.
  std::string Drive, Folder, Name;
  ArSplitPath(Mask, Drive, Folder, Name);
  std::string Stored = GetStoredName();
  ArToBackslashes(Stored);
  return ArMaskMatchesName(Stored, Folder + Name);
}

// ----------------------------------------------------------- TArArchiveList

TArArchiveList::TArArchiveList() : FBuckets(kArNameBucketCount, nullptr) {}

// Shift-and-fold string hash over the upper-cased name, so names differing only in case share a
// bucket. The high nibble is folded back in and cleared at each step, keeping H within 28 bits.
std::uint32_t TArArchiveList::BucketOf(const std::string& Name) {
  std::uint32_t H = 0;
  for (unsigned char C : plat::AnsiUpper(Name)) {
    H = (H << 4) + C;
    std::uint32_t G = H & 0xF0000000u;
    if (G != 0) H ^= G >> 24;
    H &= ~G;
  }
  return H % kArNameBucketCount;
}

int TArArchiveList::Add(TArArchiveItem* Item) {
  std::uint32_t Bucket = BucketOf(Item->GetStoredName());
  // The new item becomes the bucket's head, in front of earlier items with the same hash.
  Item->FBucketNext = FBuckets[Bucket];
  FBuckets[Bucket] = Item;
  FItems.push_back(Item);
  return static_cast<int>(FItems.size()) - 1;
}

void TArArchiveList::Delete(int Index) {
  TArArchiveItem* Item = FItems.at(static_cast<std::size_t>(Index));
  // Every bucket is scanned, not just BucketOf(name): RenameEntry changes a stored name without
  // relinking, so the item may sit under its old name's bucket.
  for (TArArchiveItem*& Head : FBuckets) {
    for (TArArchiveItem** Link = &Head; *Link != nullptr; Link = &(*Link)->FBucketNext) {
      if (*Link == Item) {
        *Link = Item->FBucketNext;
        break;
      }
    }
  }
  FItems.erase(FItems.begin() + Index);
  delete Item;
}

void TArArchiveList::Clear() {
  // Items are not freed here; the archive's destructor deletes them before calling this.
  FItems.clear();
  std::fill(FBuckets.begin(), FBuckets.end(), nullptr);
}

// --------------------------------------------------------------- TArArchive

TArArchive::TArArchive(const std::string& FileName, std::uint16_t Mode) {
  // The status stays Invalid until Init finishes, so a throw from opening the stream or setting
  // the base directory leaves no usable archive.
  FStatus = TArArchiveStatus::Invalid;
  FStream.Open(std::make_unique<plat::TFileStream>(FileName, Mode));
  FArchiveName = FileName;
  FOpenMode = Mode;
  Init();
}

TArArchive::TArArchive(std::unique_ptr<plat::TStream> Stream, const std::string& Name) {
  FStatus = TArArchiveStatus::Invalid;
  FStream.Open(std::move(Stream));
  FArchiveName = Name;
  FOpenMode = plat::fmOpenRead;
  Init();
}

void TArArchive::Init() {
  // Decoders report through this forwarder, which tags progress with FCurrentItem.
  FProgressForwarder = [this](std::uint8_t Progress, bool& Abort) { ForwardItemProgress(Progress, Abort); };
  SetBaseDirectory(plat::ProgramFolder());
  FDirty = false;
  FAutoWrite = false;
  FStoreOptions = 0;
  FExtractOptions = 0;
  FStatus = TArArchiveStatus::Idle;
}

TArArchive::~TArArchive() {
  // Frees the items this archive created, then empties the list so it holds no freed pointers.
  for (int I = FItems.Count() - 1; I >= 0; --I) delete FItems.Items(I);
  FItems.Clear();
}

void TArArchive::SetBaseDirectory(const std::string& Value) {
  std::string V = Value;
  // A trailing backslash is dropped. An empty value is accepted without a folder check, and a
  // missing folder throws and leaves the old value in place.
  if (!V.empty() && V.back() == '\\') V.pop_back();
  if (!V.empty() && !ArFolderExists(V)) throw EArNoSuchDirectory();
  FBaseDirectory = V;
}

void TArArchive::EnsureValid() const {
  if (FStatus == TArArchiveStatus::Invalid) throw EArNoArchive();
}

TArArchive::TBusyScope::TBusyScope(TArArchive& Archive) : FArchive(Archive) {
  FArchive.FPadLock.Hold(true);
  FArchive.FStatus = TArArchiveStatus::Busy;
}

TArArchive::TBusyScope::~TBusyScope() {
  if (FArchive.FStatus == TArArchiveStatus::Busy) FArchive.FStatus = TArArchiveStatus::Idle;
  FArchive.FPadLock.Hold(false);
}

void TArArchive::Load() {
  TBusyScope Busy(*this);
  try {
    LoadDirectory();
  } catch (...) {
    // OnLoad still fires on failure, and the error is rethrown.
    NotifyLoaded();
    throw;
  }
  FStatus = TArArchiveStatus::Idle;
  NotifyLoaded();
}

void TArArchive::ExtractByMask(const std::string& FileMask) {
  // The base directory is checked again: it may have gone since it was set.
  SetBaseDirectory(FBaseDirectory);
  EnsureValid();
  const int Total = Count();
  // An empty archive gets no progress event at all.
  if (Total == 0) return;
  for (int I = 0; I < Total; ++I) {
    if (FItems.Items(I)->MatchesFileMask(FileMask)) ExtractEntry(I, "");
    bool Abort = false;
    // Progress fires after each entry, matching or not: entry 3 of 4 reports ArPercentOf(3, 4).
    // Abort is checked only here, between entries.
    NotifyArchiveProgress(ArPercentOf(I + 1, Total), Abort);
    if (Abort) throw EArUserAbort();
  }
  bool Ignored = false;
  NotifyArchiveProgress(100, Ignored);
}

void TArArchive::ExtractEntry(int Index, std::string NewName) {
  EnsureValid();
  TArArchiveItem* Item = FItems.Items(Index);
  // Pending changes are written before the busy scope is taken, since SaveIfDirty opens and closes
  // its own scope.
  if (Item->FAction != TArItemAction::aaNone) SaveIfDirty();
  TBusyScope Busy(*this);
  bool Confirm = true;
  AskConfirmItem(Item, TArProcessType::ptExtract, Confirm);
  // A refused entry is skipped silently, without a failure event.
  if (!Confirm) return;
  if (NewName.empty()) NewName = Item->GetStoredName();
  // Set before decoding so the forwarder reports progress against this entry.
  FCurrentItem = Item;
  try {
    ExtractEntryData(Index, NewName);
  } catch (...) {
    TArErrorClass ErrorClass;
    std::int32_t ErrorCode;
    // The error is classified and reported, not rethrown, so ExtractByMask goes on to the next
    // entry.
    ArClassifyCurrentError(ErrorClass, ErrorCode);
    NotifyItemFailure(Item, TArProcessType::ptExtract, ErrorClass, ErrorCode);
  }
}

void TArArchive::TestByMask(const std::string& FileMask) {
  // Nothing is written: the base directory is not needed.
  EnsureValid();
  const int Total = Count();
  if (Total == 0) return;
  for (int I = 0; I < Total; ++I) {
    if (FItems.Items(I)->MatchesFileMask(FileMask)) TestEntry(I);
    bool Abort = false;
    NotifyArchiveProgress(ArPercentOf(I + 1, Total), Abort);
    if (Abort) throw EArUserAbort();
  }
  bool Ignored = false;
  NotifyArchiveProgress(100, Ignored);
}

void TArArchive::TestEntry(int Index) {
  EnsureValid();
  TArArchiveItem* Item = FItems.Items(Index);
  if (Item->FAction != TArItemAction::aaNone) SaveIfDirty();
  TBusyScope Busy(*this);
  bool Confirm = true;
  AskConfirmItem(Item, TArProcessType::ptTest, Confirm);
  if (!Confirm) return;
  FCurrentItem = Item;
  try {
    TestEntryData(Index);
  } catch (...) {
    TArErrorClass ErrorClass;
    std::int32_t ErrorCode;
    ArClassifyCurrentError(ErrorClass, ErrorCode);
    NotifyItemFailure(Item, TArProcessType::ptTest, ErrorClass, ErrorCode);
  }
}

void TArArchive::SaveIfDirty() {
  if (FStatus == TArArchiveStatus::Invalid || !FDirty) return;
  TBusyScope Busy(*this);
  bool Confirm = true;
  AskConfirmWrite(Confirm);
  // FDirty clears only after a successful write. A refusal or a throw from WriteArchive keeps it
  // set, and the next call asks again.
  if (Confirm) {
    WriteArchive();
    FDirty = false;
    NotifyWritten();
  }
}

void TArArchive::NotifyItemFailure(TArArchiveItem* Item, TArProcessType ProcessType, TArErrorClass ErrorClass,
                                   std::int32_t ErrorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, Item, ProcessType, ErrorClass, ErrorCode);
}

void TArArchive::NotifyArchiveProgress(std::uint8_t Progress, bool& Abort) {
  // Reset before the handler, so with no handler the caller continues.
  Abort = false;
  if (OnArchiveProgress) OnArchiveProgress(this, Progress, Abort);
}

void TArArchive::NotifyItemProgress(TArArchiveItem* Item, std::uint8_t Progress, bool& Abort) {
  Abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, Item, Progress, Abort);
}

void TArArchive::AskConfirmItem(TArArchiveItem* Item, TArProcessType ProcessType, bool& Confirm) {
  Confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, Item, ProcessType, Confirm);
}

void TArArchive::AskConfirmWrite(bool& Confirm) {
  Confirm = true;
  if (OnConfirmWrite) OnConfirmWrite(this, Confirm);
}

void TArArchive::NotifyLoaded() {
  if (OnLoad) OnLoad(this);
}

void TArArchive::ForwardItemProgress(std::uint8_t Progress, bool& Abort) {
  Abort = false;
  NotifyItemProgress(FCurrentItem, Progress, Abort);
}

void TArArchive::NotifyWritten() {
  if (OnWritten) OnWritten(this);
}

// With no options, "\docs\a.txt" becomes "docs/a.txt". With soStripPath, "docs/sub/a.txt" becomes
// "a.txt", and ':' also counts as a cut point.
std::string TArArchive::NormalizeStoredName(const std::string& Name) {
  std::string S = Name;
  ArToBackslashes(S);
  if (FStoreOptions & soStripDrive) ArRemoveDriveSpec(S);
  if (!S.empty() && S[0] == '\\') S.erase(0, 1);
  if (FStoreOptions & soStripPath) {
    std::size_t Cut = S.find_last_of("\\:");
    if (Cut != std::string::npos) S.erase(0, Cut + 1);
  }
  if (FStoreOptions & soRemoveDots) ArStripParentRefs(S);
  for (char& C : S) {
    if (C == '\\') C = '/';
  }
  return S;
}

void TArArchive::RenameEntry(TArArchiveItem* Item, const std::string& NewName) {
  std::string Name = NormalizeStoredName(NewName);
  std::string Upper = plat::AsciiUpper(Name);
  // The check is ASCII case-insensitive and ignores items marked for deletion. Item itself is
  // scanned too, so a name equal to its current one up to case is reported as a duplicate.
  for (int I = 0; I < Count(); ++I) {
    TArArchiveItem* Other = FItems.Items(I);
    if (Other->FAction != TArItemAction::aaDelete && plat::AsciiUpper(Other->GetStoredName()) == Upper) {
      NotifyItemFailure(Item, TArProcessType::ptMove, TArErrorClass::ecEngine, kArMsgZipDuplicateName);
      return;
    }
  }
  if (Item->FAction != TArItemAction::aaNone) SaveIfDirty();
  TBusyScope Busy(*this);
  bool Confirm = true;
  AskConfirmItem(Item, TArProcessType::ptMove, Confirm);
  if (Confirm) {
    // The bucket chain is not relinked for the new name; TArArchiveList::Delete scans all buckets
    // to cope with that.
    Item->SetStoredName(Name);
    Item->FAction = TArItemAction::aaRename;
    FDirty = true;
    if (FAutoWrite) SaveIfDirty();
  }
}

}  // namespace ar
