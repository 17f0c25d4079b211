#pragma once
// The ZIP form of the archive: an entry backed by its central directory
// header, and an archive that finds the end record at the end of its file
// (a plain ZIP file or one appended to an executable), reads the central
// directory and hands single entries to an extract handler.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/archive.h"
#include "engine/disk_change.h"
#include "engine/zip_crypt.h"
#include "engine/zip_records.h"

namespace ar {

// An entry as its central directory header describes it. The item keeps the
// header's fixed fields and the name once, in ANSI (the base class's stored
// name); the record's raw name, extra field and comment are not kept.
class TArZipItem : public TArArchiveItem {
 public:
  TArZipItem() = default;

  // Reads the entry's central directory header at the stream's position.
  void ReadCentralEntry(plat::TStream& Stream);

  std::uint32_t Crc32() const { return FCrc32; }
  std::uint8_t MethodByte() const { return static_cast<std::uint8_t>(FCompressionMethod & 0xFF); }
  std::uint16_t GeneralFlags() const { return FGeneralFlags; }
  std::uint16_t VersionNeeded() const { return FVersionNeeded; }
  std::uint16_t DiskNumberStart() const { return FDiskNumberStart; }
  std::uint32_t LocalHeaderOffset() const { return FLocalHeaderOffset; }
  bool IsEncrypted() const { return (FGeneralFlags & kArFlagEncrypted) != 0; }
  // An imploded entry's dictionary (1: 4 KB, 2: 8 KB) and number of trees
  // (2 or 3), as its flags say; 0 for the other methods.
  std::uint8_t ImplodeDictionary() const;
  std::uint8_t ImplodeTrees() const;
  std::uint16_t LastModTime() const { return FLastModTime; }
  std::uint16_t LastModDate() const { return FLastModDate; }

  std::unique_ptr<TArZDecoder> FDecoder;

 private:
  std::uint16_t FVersionNeeded = 0;
  std::uint16_t FGeneralFlags = 0;
  std::uint16_t FCompressionMethod = 0;
  std::uint16_t FDiskNumberStart = 0;
  std::uint32_t FCrc32 = 0;
  std::uint32_t FLocalHeaderOffset = 0;
};

class TArZipArchive;
using TArExtractHandler = std::function<void(TObject* Sender, TArZipItem* Item, const std::string& NewName)>;
// Tests one entry (decodes and checks it, writing nothing).
using TArTestHandler = std::function<void(TObject* Sender, TArZipItem* Item)>;
using TArInsertHandler = std::function<void(TObject* Sender, TArZipItem* Item, plat::TStream& OutStream)>;

class TArZipArchive : public TArArchive {
 public:
  TArZipArchive(const std::string& FileName, std::uint16_t Mode);
  // Over a stream made elsewhere (owned); used for archives held in memory.
  TArZipArchive(std::unique_ptr<plat::TStream> Stream, const std::string& Name);
  ~TArZipArchive() override;

  TArZipItem* ZipItems(int Index) const { return static_cast<TArZipItem*>(Items(Index)); }
  // Finds the end record; returns its position and leaves the stream there.
  std::int64_t LocateEndRecord();

  virtual void AskForLastDisk(bool& Abort);
  virtual void AskForDisk(std::uint8_t DiskNumber, bool& Abort);
  virtual void AskForEmptyDisk(bool& Abort);

  TArArchiveItem* NewItem(const std::string& FileName) override;
  void ExtractEntryData(int Index, const std::string& NewName) override;
  void TestEntryData(int Index) override;
  std::string NormalizeStoredName(const std::string& Name) override;
  void LoadDirectory() override;
  void WriteArchive() override;

  // The set as a disk change sees it, and the change onto Disk (counted from
  // 0, or kArLastDisk) asked for through AskForDisk or AskForLastDisk.
  TArSpannedSet SpannedSet();
  void MoveToDisk(std::int32_t Disk);

  std::uint32_t FStubSize = 0;
  TArZipDirectoryFileFooter FEndRecord;
  TArExtractHandler FExtractHandler;
  TArTestHandler FTestHandler;
  TArInsertHandler FInsertHandler;
  bool FIsExecutable = false;
  TArNeedPasswordEvent FOnNeedPassword;
  std::string FPassword;
  std::uint8_t FPasswordRetries = 3;
  bool FSpanned = false;
  std::uint16_t FCurrentDisk = 0;
  TArRequestDiskEvent OnRequestLastDisk;
  TArRequestNthDiskEvent OnRequestNthDisk;
  TArRequestDiskEvent OnRequestEmptyDisk;

 private:
  void Init();
  // Whether the open file, although it begins as a disk of a spanned set,
  // holds the whole set: its end record names its own disk as the one where
  // the directory starts, the directory lies whole before that record, and
  // every entry it names starts on that disk with a local header in this
  // file. Leaves the stream's position anywhere.
  bool HoldsWholeSet();
  // Inside a catch block while loading: rethrows, an invalid archive's error
  // naming the archive's file.
  [[noreturn]] void RethrowNamingArchive() const;
};

}  // namespace ar
