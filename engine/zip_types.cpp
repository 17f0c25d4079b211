#include "engine/zip_types.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "engine/disk_change.h"
#include "engine/errors.h"
#include "engine/read_ahead_stream.h"
#include "engine/string_resource.h"
#include "platform/codepage.h"

namespace ar {

// ---------------------------------------------------------------- TArZipItem

void TArZipItem::ReadCentralEntry(plat::TStream& Stream) {
  TArZipDirectoryFileHeader Central;
  Central.ReadFromStream(Stream);
  FVersionNeeded = Central.FVersionNeeded;
  FGeneralFlags = Central.FGeneralFlags;
  FCompressionMethod = Central.FCompressionMethod;
  FDiskNumberStart = Central.FDiskNumberStart;
  FCrc32 = Central.FCrc32;
  FLocalHeaderOffset = Central.FLocalHeaderOffset;
  FCompressedSize = Central.FCompressedSize;
  FUncompressedSize = Central.FUncompressedSize;
  FLastModTime = Central.FLastModTime;
  FLastModDate = Central.FLastModDate;
  // The name in ANSI: translated from OEM, or from UTF-8 when general purpose
  // flag bit 11 says the name is UTF-8.
  const std::string Raw = Central.FileNameText();
  FStoredName = (FGeneralFlags & kArFlagUtf8Name) ? plat::Utf8ToAnsi(Raw) : plat::OemToAnsi(Raw);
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
  auto* Item = new TArZipItem();
  Item->SetStoredName(NormalizeStoredName(FileName));
  Item->FAction = TArItemAction::aaAdd;
  return Item;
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
  const std::int64_t Size = FStream->Size();
  std::int64_t Back = 0;
  std::int64_t Window = kArEndSearchFirstWindow;
  std::uint8_t Buffer[kArEndSearchWindow];
  for (;;) {
    Back += kArEndSearchFirstWindow;
    if (Back == Size + kArEndSearchFirstWindow) throw EArZipInvalid(TArInvalidReason::NoEndRecord);
    if (Back > Size) Back = Size;
    if (Back > kArEndSearchMaxBack) throw EArZipInvalid(TArInvalidReason::EndRecordOutOfReach);
    std::int64_t P = FStream->Seek(-Back, plat::soEnd);
    if (Size < Window) Window = Size;
    // Near the start of the file a window may reach past the end record's
    // position; only the bytes actually there are searched.
    std::size_t Got = FStream->Read(Buffer, static_cast<std::size_t>(Window));
    for (std::size_t K = 0; K + 4 <= Got; ++K) {
      if (Buffer[K] == 0x50 && Buffer[K + 1] == 0x4B && Buffer[K + 2] == 0x05 && Buffer[K + 3] == 0x06) {
        FStream->SetPosition(P + static_cast<std::int64_t>(K));
        return P + static_cast<std::int64_t>(K);
      }
    }
    Window = kArEndSearchWindow;
  }
}

TArSpannedSet TArZipArchive::SpannedSet() {
  TArSpannedSet Set;
  Set.Part = &FStream;
  Set.ArchiveName = FArchiveName;
  Set.OpenMode = FOpenMode;
  Set.LastDisk = FEndRecord.FDiskNumber;
  Set.Status = &FStatus;
  return Set;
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
  } catch (const EArZipInvalid& E) {
    if (E.NamesFile()) throw;
    throw E.NamingFile(FArchiveName);
  }
}

bool TArZipArchive::HoldsWholeSet() {
  try {
    const std::int64_t EndPosition = LocateEndRecord();
    TArZipDirectoryFileFooter End;
    End.ReadFromStream(*FStream);
    // A bare end record, with no directory before it, holds no set.
    if (End.FDiskNumber != End.FStartDiskNumber || End.FTotalEntries == 0 ||
        End.FEntriesOnDisk != End.FTotalEntries || End.FDirectorySize == 0 ||
        std::int64_t{End.FDirectoryOffset} + End.FDirectorySize > EndPosition)
      return false;
    const std::int64_t DirectoryEnd = std::int64_t{End.FDirectoryOffset} + End.FDirectorySize;
    std::vector<std::uint32_t> LocalHeaders;
    FStream->SetPosition(End.FDirectoryOffset);
    {
      TArReadAheadStream Directory(*FStream);
      for (int I = 0; I < End.FTotalEntries; ++I) {
        TArZipDirectoryFileHeader Header;
        Header.ReadFromStream(Directory);
        // Every entry starts on this disk, before the directory.
        if (Directory.Position() > DirectoryEnd || Header.FDiskNumberStart != End.FDiskNumber ||
            std::int64_t{Header.FLocalHeaderOffset} + 4 > End.FDirectoryOffset)
          return false;
        LocalHeaders.push_back(Header.FLocalHeaderOffset);
      }
    }
    for (const std::uint32_t Offset : LocalHeaders) {
      std::uint8_t Sig[4] = {0, 0, 0, 0};
      FStream->SetPosition(Offset);
      if (FStream->Read(Sig, 4) != 4 || Sig[0] != 'P' || Sig[1] != 'K' || Sig[2] != 3 || Sig[3] != 4) return false;
    }
    return true;
  } catch (const std::exception&) {
    // What this file lacks is asked for as the last disk, as before.
    return false;
  }
}

void TArZipArchive::LoadDirectory() {
  std::uint32_t LowestOffset = 2147483647u;
  bool Abort = false;
  if (FStream->Size() == 0) return;

  std::uint8_t First[4] = {0, 0, 0, 0};
  FStream->SetPosition(0);
  FStream->Read(First, 4);
  // An executable is a DOS/Windows program ("MZ") or an ELF program: either
  // may carry an archive appended to it.
  FIsExecutable = (First[0] == 'M' && First[1] == 'Z') ||
                  (First[0] == 0x7F && First[1] == 'E' && First[2] == 'L' && First[3] == 'F');
  const bool StartsWithPk = First[0] == 'P' && First[1] == 'K';
  if (StartsWithPk) {
    std::uint32_t Sig = static_cast<std::uint32_t>(First[0]) | (static_cast<std::uint32_t>(First[1]) << 8) |
                        (static_cast<std::uint32_t>(First[2]) << 16) | (static_cast<std::uint32_t>(First[3]) << 24);
    FSpanned = Sig == kArSigSpanMarker || Sig == kArSigCentralHeader || Sig == kArSigEndRecord;
  }
  // A set of one part (zip -s when everything fits) begins with the spanning
  // marker but is a whole archive: no other disk is asked for.
  if (FSpanned && HoldsWholeSet()) FSpanned = false;
  if (FSpanned) MoveToDisk(kArLastDisk);

  std::int64_t EndPosition;
  try {
    EndPosition = LocateEndRecord();
  } catch (const EArZipInvalid& E) {
    FStatus = TArArchiveStatus::Invalid;
    // The file searched is the archive itself, a set's last part included.
    throw E.NamingFile(FArchiveName);
  }
  if (!StartsWithPk && !FIsExecutable) FSpanned = true;  // a later disk of a set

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

  int Count = 0;
  const std::int32_t DirectoryDisk = FCurrentDisk;
  try {
    // The records are read through a view that reads a block at a time; a
    // disk change replaces the stream, and the view with it.
    FStream->SetPosition(FEndRecord.FDirectoryOffset);
    auto Directory = std::make_unique<TArReadAheadStream>(*FStream);
    while (!(Directory->Position() == EndPosition && FEndRecord.FDiskNumber == FCurrentDisk)) {
      // A set's directory holds no more entries than its end record counts;
      // a damaged one that seems to run on from disk to disk stops here.
      if (FSpanned && Count >= FEndRecord.FTotalEntries) throw EArZipInvalid(TArInvalidReason::EntryCount);
      // The directory goes on to the next disk where this one ends.
      if (FSpanned && Directory->Position() >= Directory->Size()) {
        ++FCurrentDisk;
        Directory.reset();
        MoveToDisk(FCurrentDisk);
        FStream->SetPosition(0);
        Directory = std::make_unique<TArReadAheadStream>(*FStream);
      }

      auto Item = std::make_unique<TArZipItem>();
      Item->ReadCentralEntry(*Directory);
      if (FIsExecutable && Item->LocalHeaderOffset() < LowestOffset) LowestOffset = Item->LocalHeaderOffset();
      FItems.Add(Item.release());
      ++Count;
      // An end record that counts fewer entries than the directory holds (or
      // none) must not make the percentage run past 100.
      int Percent = FEndRecord.FTotalEntries == 0 ? 100 : (Count * 100) / FEndRecord.FTotalEntries;
      NotifyArchiveProgress(static_cast<std::uint8_t>(std::min(Percent, 100)), Abort);
      if (Abort) {
        FStatus = TArArchiveStatus::Invalid;
        throw EArUserAbort();
      }
    }
    FStream->SetPosition(Directory->Position());
  } catch (...) {
    // A split set names the parts read; any other archive its file.
    if (FSpanned && ArIsSplitSet(FArchiveName))
      ArRethrowNamingParts(FArchiveName, DirectoryDisk, FCurrentDisk, FEndRecord.FDiskNumber);
    RethrowNamingArchive();
  }
  NotifyArchiveProgress(100, Abort);
  if (FIsExecutable) FStubSize = LowestOffset;
  FDirty = false;
}

}  // namespace ar
