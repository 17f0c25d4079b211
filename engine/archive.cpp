#include "engine/archive.h"

#include "engine/constants.h"
#include "engine/errors.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace ar {

// ----------------------------------------------------------- TArArchiveItem

bool TArArchiveItem::MatchesFileMask(const std::string& Mask) const {
  std::string drive, folder, name;
  ArSplitPath(Mask, drive, folder, name);
  std::string stored = GetStoredName();
  ArToBackslashes(stored);
  return ArMaskMatchesName(stored, folder + name);
}

// ----------------------------------------------------------- TArArchiveList

TArArchiveList::TArArchiveList() : FBuckets(kArNameBucketCount, nullptr) {}

std::uint32_t TArArchiveList::BucketOf(const std::string& Name) {
  std::uint32_t h = 0;
  for (unsigned char c : plat::AnsiUpper(Name)) {
    h = (h << 4) + c;
    std::uint32_t g = h & 0xF0000000u;
    if (g != 0) h ^= g >> 24;
    h &= ~g;
  }
  return h % kArNameBucketCount;
}

int TArArchiveList::Add(TArArchiveItem* Item) {
  std::uint32_t bucket = BucketOf(Item->GetStoredName());
  Item->FBucketNext = FBuckets[bucket];
  FBuckets[bucket] = Item;
  FItems.push_back(Item);
  return static_cast<int>(FItems.size()) - 1;
}

void TArArchiveList::Delete(int Index) {
  TArArchiveItem* item = FItems.at(static_cast<std::size_t>(Index));
  for (TArArchiveItem*& head : FBuckets) {
    for (TArArchiveItem** link = &head; *link != nullptr; link = &(*link)->FBucketNext) {
      if (*link == item) {
        *link = item->FBucketNext;
        break;
      }
    }
  }
  FItems.erase(FItems.begin() + Index);
  delete item;
}

void TArArchiveList::Clear() {
  FItems.clear();
  std::fill(FBuckets.begin(), FBuckets.end(), nullptr);
}

// --------------------------------------------------------------- TArArchive

TArArchive::TArArchive(const std::string& FileName, std::uint16_t Mode) {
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
  FProgressForwarder = [this](std::uint8_t Progress, bool& Abort) { ForwardItemProgress(Progress, Abort); };
  SetBaseDirectory(plat::ProgramFolder());
  FDirty = false;
  FAutoWrite = false;
  FStoreOptions = 0;
  FExtractOptions = 0;
  FStatus = TArArchiveStatus::Idle;
}

TArArchive::~TArArchive() {
  for (int i = FItems.Count() - 1; i >= 0; --i) delete FItems.Items(i);
  FItems.Clear();
}

void TArArchive::SetBaseDirectory(const std::string& Value) {
  std::string v = Value;
  if (!v.empty() && v.back() == '\\') v.pop_back();
  if (!v.empty() && !ArFolderExists(v)) throw EArNoSuchDirectory();
  FBaseDirectory = v;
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
  TBusyScope busy(*this);
  try {
    LoadDirectory();
  } catch (...) {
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
  const int count = Count();
  if (count == 0) return;
  for (int i = 0; i < count; ++i) {
    if (FItems.Items(i)->MatchesFileMask(FileMask)) ExtractEntry(i, "");
    bool abort = false;
    NotifyArchiveProgress(ArPercentOf(i + 1, count), abort);
    if (abort) throw EArUserAbort();
  }
  bool ignored = false;
  NotifyArchiveProgress(100, ignored);
}

void TArArchive::ExtractEntry(int Index, std::string NewName) {
  EnsureValid();
  TArArchiveItem* item = FItems.Items(Index);
  if (item->FAction != TArItemAction::aaNone) SaveIfDirty();
  TBusyScope busy(*this);
  bool confirm = true;
  AskConfirmItem(item, TArProcessType::ptExtract, confirm);
  if (!confirm) return;
  if (NewName.empty()) NewName = item->GetStoredName();
  FCurrentItem = item;
  try {
    ExtractEntryData(Index, NewName);
  } catch (...) {
    TArErrorClass errorClass;
    std::int32_t errorCode;
    ArClassifyCurrentError(errorClass, errorCode);
    NotifyItemFailure(item, TArProcessType::ptExtract, errorClass, errorCode);
  }
}

void TArArchive::TestByMask(const std::string& FileMask) {
  // Nothing is written: the base directory is not needed.
  EnsureValid();
  const int count = Count();
  if (count == 0) return;
  for (int i = 0; i < count; ++i) {
    if (FItems.Items(i)->MatchesFileMask(FileMask)) TestEntry(i);
    bool abort = false;
    NotifyArchiveProgress(ArPercentOf(i + 1, count), abort);
    if (abort) throw EArUserAbort();
  }
  bool ignored = false;
  NotifyArchiveProgress(100, ignored);
}

void TArArchive::TestEntry(int Index) {
  EnsureValid();
  TArArchiveItem* item = FItems.Items(Index);
  if (item->FAction != TArItemAction::aaNone) SaveIfDirty();
  TBusyScope busy(*this);
  bool confirm = true;
  AskConfirmItem(item, TArProcessType::ptTest, confirm);
  if (!confirm) return;
  FCurrentItem = item;
  try {
    TestEntryData(Index);
  } catch (...) {
    TArErrorClass errorClass;
    std::int32_t errorCode;
    ArClassifyCurrentError(errorClass, errorCode);
    NotifyItemFailure(item, TArProcessType::ptTest, errorClass, errorCode);
  }
}

void TArArchive::SaveIfDirty() {
  if (FStatus == TArArchiveStatus::Invalid || !FDirty) return;
  TBusyScope busy(*this);
  bool confirm = true;
  AskConfirmWrite(confirm);
  if (confirm) {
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

std::string TArArchive::NormalizeStoredName(const std::string& Name) {
  std::string s = Name;
  ArToBackslashes(s);
  if (FStoreOptions & soStripDrive) ArRemoveDriveSpec(s);
  if (!s.empty() && s[0] == '\\') s.erase(0, 1);
  if (FStoreOptions & soStripPath) {
    std::size_t cut = s.find_last_of("\\:");
    if (cut != std::string::npos) s.erase(0, cut + 1);
  }
  if (FStoreOptions & soRemoveDots) ArStripParentRefs(s);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

void TArArchive::RenameEntry(TArArchiveItem* Item, const std::string& NewName) {
  std::string name = NormalizeStoredName(NewName);
  std::string upper = plat::AsciiUpper(name);
  for (int i = 0; i < Count(); ++i) {
    TArArchiveItem* other = FItems.Items(i);
    if (other->FAction != TArItemAction::aaDelete && plat::AsciiUpper(other->GetStoredName()) == upper) {
      NotifyItemFailure(Item, TArProcessType::ptMove, TArErrorClass::ecEngine, kArMsgZipDuplicateName);
      return;
    }
  }
  if (Item->FAction != TArItemAction::aaNone) SaveIfDirty();
  TBusyScope busy(*this);
  bool confirm = true;
  AskConfirmItem(Item, TArProcessType::ptMove, confirm);
  if (confirm) {
    Item->SetStoredName(name);
    Item->FAction = TArItemAction::aaRename;
    FDirty = true;
    if (FAutoWrite) SaveIfDirty();
  }
}

}  // namespace ar
