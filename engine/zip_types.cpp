#include "engine/zip_types.h"

#include <cstring>

#include "engine/constants.h"
#include "engine/disk_change.h"
#include "engine/errors.h"
#include "engine/read_ahead_stream.h"
#include "engine/string_resource.h"
#include "platform/codepage.h"

namespace ar {

// ---------------------------------------------------------------- TArZipItem

void TArZipItem::ReadCentralEntry(plat::TStream& Stream) {
  TArZipDirectoryFileHeader central;
  central.ReadFromStream(Stream);
  FVersionNeeded = central.FVersionNeeded;
  FGeneralFlags = central.FGeneralFlags;
  FCompressionMethod = central.FCompressionMethod;
  FDiskNumberStart = central.FDiskNumberStart;
  FCrc32 = central.FCrc32;
  FLocalHeaderOffset = central.FLocalHeaderOffset;
  FCompressedSize = central.FCompressedSize;
  FUncompressedSize = central.FUncompressedSize;
  FLastModTime = central.FLastModTime;
  FLastModDate = central.FLastModDate;
  // The name in ANSI: translated from OEM, or from UTF-8 when general purpose
  // flag bit 11 says the name is UTF-8.
  const std::string raw = central.FileNameText();
  FStoredName = (FGeneralFlags & kArFlagUtf8Name) ? plat::Utf8ToAnsi(raw) : plat::OemToAnsi(raw);
  FAction = TArItemAction::aaNone;
}

std::uint8_t TArZipItem::ImplodeDictionary() const {
  if (MethodByte() != kArMethodImploded) return 0;
  return (FGeneralFlags & kArFlagImplode8K) ? 2 : 1;
}

std::uint8_t TArZipItem::ImplodeTrees() const {
  if (MethodByte() != kArMethodImploded) return 0;
  return (FGeneralFlags & kArFlagImplode3Trees) ? 3 : 2;
}

// ------------------------------------------------------------- TArZipArchive

TArZipArchive::TArZipArchive(const std::string& FileName, std::uint16_t Mode) : TArArchive(FileName, Mode) {
  Init();
}

TArZipArchive::TArZipArchive(std::unique_ptr<plat::TStream> Stream, const std::string& Name)
    : TArArchive(std::move(Stream), Name) {
  Init();
}

void TArZipArchive::Init() {
  FStoreOptions |= soStripDrive;
  FSpanned = false;
  FPasswordRetries = 3;
}

TArZipArchive::~TArZipArchive() = default;

void TArZipArchive::AskForLastDisk(bool& Abort) {
  Abort = false;
  if (OnRequestLastDisk) {
    OnRequestLastDisk(this, Abort);
  } else {
    ArShowDiskPrompt(ArEngineMessages().MessageText(kArMsgInsertLastDisk), Abort);
  }
}

void TArZipArchive::AskForDisk(std::uint8_t DiskNumber, bool& Abort) {
  Abort = false;
  if (OnRequestNthDisk) {
    OnRequestNthDisk(this, DiskNumber, Abort);
  } else {
    ArShowDiskPrompt(ArInsertDiskText(DiskNumber), Abort);
  }
}

void TArZipArchive::AskForEmptyDisk(bool& Abort) {
  Abort = false;
  FSpanned = true;
  if (OnRequestEmptyDisk) {
    OnRequestEmptyDisk(this, Abort);
  } else {
    ArShowDiskPrompt(ArEngineMessages().MessageText(kArMsgInsertBlankDisk), Abort);
  }
}

TArArchiveItem* TArZipArchive::NewItem(const std::string& FileName) {
  auto* item = new TArZipItem();
  item->SetStoredName(NormalizeStoredName(FileName));
  item->FAction = TArItemAction::aaAdd;
  return item;
}

void TArZipArchive::ExtractEntryData(int Index, const std::string& NewName) {
  if (!FExtractHandler) throw EArZipNoExtraction();
  FExtractHandler(this, ZipItems(Index), NewName);
}

void TArZipArchive::TestEntryData(int Index) {
  if (!FTestHandler) throw EArZipNoExtraction();
  FTestHandler(this, ZipItems(Index));
}

std::string TArZipArchive::NormalizeStoredName(const std::string& Name) {
  FStoreOptions |= soStripDrive;
  return TArArchive::NormalizeStoredName(Name);
}

void TArZipArchive::WriteArchive() {
  // Nothing in this program adds, replaces or renames entries, so archives
  // are never written; a request to write one is refused.
  if (FSpanned) throw EArZipSpanOverwrite();
  throw EArZipNoInsertion();
}

std::int64_t TArZipArchive::LocateEndRecord() {
  const std::int64_t size = FStream->Size();
  std::int64_t back = 0;
  std::int64_t window = kArEndSearchFirstWindow;
  std::uint8_t buffer[kArEndSearchWindow];
  for (;;) {
    back += kArEndSearchFirstWindow;
    if (back == size + kArEndSearchFirstWindow) throw EArZipInvalid(TArInvalidReason::NoEndRecord);
    if (back > size) back = size;
    if (back > kArEndSearchMaxBack) throw EArZipInvalid(TArInvalidReason::EndRecordOutOfReach);
    std::int64_t p = FStream->Seek(-back, plat::soEnd);
    if (size < window) window = size;
    // Near the start of the file a window may reach past the end record's
    // position; only the bytes actually there are searched.
    std::size_t got = FStream->Read(buffer, static_cast<std::size_t>(window));
    for (std::size_t k = 0; k + 4 <= got; ++k) {
      if (buffer[k] == 0x50 && buffer[k + 1] == 0x4B && buffer[k + 2] == 0x05 && buffer[k + 3] == 0x06) {
        FStream->SetPosition(p + static_cast<std::int64_t>(k));
        return p + static_cast<std::int64_t>(k);
      }
    }
    window = kArEndSearchWindow;
  }
}

TArSpannedSet TArZipArchive::SpannedSet() {
  TArSpannedSet set;
  set.Part = &FStream;
  set.ArchiveName = FArchiveName;
  set.OpenMode = FOpenMode;
  set.LastDisk = FEndRecord.FDiskNumber;
  set.Status = &FStatus;
  return set;
}

void TArZipArchive::MoveToDisk(std::int32_t Disk) {
  ArChangeDisk(SpannedSet(), Disk, [this, Disk](bool& Abort) {
    if (Disk == kArLastDisk) {
      AskForLastDisk(Abort);
    } else {
      AskForDisk(static_cast<std::uint8_t>(Disk + 1), Abort);
    }
  });
}

void TArZipArchive::RethrowNamingArchive() const {
  try {
    throw;
  } catch (const EArZipInvalid& e) {
    if (e.NamesFile()) throw;
    throw e.NamingFile(FArchiveName);
  }
}

void TArZipArchive::LoadDirectory() {
  std::uint32_t lowestOffset = 2147483647u;
  bool abort = false;
  if (FStream->Size() == 0) return;

  std::uint8_t first[4] = {0, 0, 0, 0};
  FStream->SetPosition(0);
  FStream->Read(first, 4);
  // An executable is a DOS/Windows program ("MZ") or an ELF program: either
  // may carry an archive appended to it.
  FIsExecutable = (first[0] == 'M' && first[1] == 'Z') ||
                  (first[0] == 0x7F && first[1] == 'E' && first[2] == 'L' && first[3] == 'F');
  const bool startsWithPK = first[0] == 'P' && first[1] == 'K';
  if (startsWithPK) {
    std::uint32_t sig = static_cast<std::uint32_t>(first[0]) | (static_cast<std::uint32_t>(first[1]) << 8) |
                        (static_cast<std::uint32_t>(first[2]) << 16) | (static_cast<std::uint32_t>(first[3]) << 24);
    FSpanned = sig == kArSigSpanMarker || sig == kArSigCentralHeader || sig == kArSigEndRecord;
  }
  if (FSpanned) MoveToDisk(kArLastDisk);

  std::int64_t endPosition;
  try {
    endPosition = LocateEndRecord();
  } catch (const EArZipInvalid& e) {
    FStatus = TArArchiveStatus::Invalid;
    // The file searched is the archive itself, a set's last part included.
    throw e.NamingFile(FArchiveName);
  }
  if (!startsWithPK && !FIsExecutable) FSpanned = true;  // a later disk of a set

  FEndRecord.ReadFromStream(*FStream);
  // An end record on a disk after the first is the last disk of a set,
  // whatever the file begins with (a split set's last part may begin with a
  // local header).
  if (FEndRecord.FDiskNumber != 0) FSpanned = true;
  FCurrentDisk = FEndRecord.FDiskNumber;
  if (FSpanned && FEndRecord.FDiskNumber != FEndRecord.FStartDiskNumber) {
    FCurrentDisk = FEndRecord.FStartDiskNumber;
    MoveToDisk(FCurrentDisk);
  }

  int count = 0;
  const std::int32_t directoryDisk = FCurrentDisk;
  try {
    // The records are read through a view that reads a block at a time; a
    // disk change replaces the stream, and the view with it.
    FStream->SetPosition(FEndRecord.FDirectoryOffset);
    auto directory = std::make_unique<TArReadAheadStream>(*FStream);
    while (!(directory->Position() == endPosition && FEndRecord.FDiskNumber == FCurrentDisk)) {
      // A set's directory holds no more entries than its end record counts;
      // a damaged one that seems to run on from disk to disk stops here.
      if (FSpanned && count >= FEndRecord.FTotalEntries) throw EArZipInvalid(TArInvalidReason::EntryCount);
      // The directory goes on to the next disk where this one ends.
      if (FSpanned && directory->Position() >= directory->Size()) {
        ++FCurrentDisk;
        directory.reset();
        MoveToDisk(FCurrentDisk);
        FStream->SetPosition(0);
        directory = std::make_unique<TArReadAheadStream>(*FStream);
      }

      auto item = std::make_unique<TArZipItem>();
      item->ReadCentralEntry(*directory);
      if (FIsExecutable && item->LocalHeaderOffset() < lowestOffset) lowestOffset = item->LocalHeaderOffset();
      FItems.Add(item.release());
      ++count;
      // An end record that counts fewer entries than the directory holds (or
      // none) must not make the percentage run past 100.
      int percent = FEndRecord.FTotalEntries == 0 ? 100 : (count * 100) / FEndRecord.FTotalEntries;
      NotifyArchiveProgress(static_cast<std::uint8_t>(std::min(percent, 100)), abort);
      if (abort) {
        FStatus = TArArchiveStatus::Invalid;
        throw EArUserAbort();
      }
    }
    FStream->SetPosition(directory->Position());
  } catch (...) {
    // A split set names the parts read; any other archive its file.
    if (FSpanned && ArIsSplitSet(FArchiveName))
      ArRethrowNamingParts(FArchiveName, directoryDisk, FCurrentDisk, FEndRecord.FDiskNumber);
    RethrowNamingArchive();
  }
  NotifyArchiveProgress(100, abort);
  if (FIsExecutable) FStubSize = lowestOffset;
  FDirty = false;
}

}  // namespace ar
