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

class TArZipItem : public TArArchiveItem {
 public:
  TArZipItem() = default;

  std::uint32_t GetCompressedSize() const override { return FCentral.FCompressedSize; }
  // The stored name in ANSI: translated from OEM, or from UTF-8 when general
  // purpose flag bit 11 says the name is UTF-8.
  std::string GetStoredName() const override;
  std::uint32_t GetUncompressedSize() const override { return FCentral.FUncompressedSize; }
  void SetCompressedSize(std::uint32_t Value) override;
  void SetStoredName(const std::string& Value) override;
  void SetUncompressedSize(std::uint32_t Value) override;

  void ReadCentralEntry(plat::TStream& Stream);
  void WriteLocalHeader(plat::TStream& Stream) const;
  void WriteCentralEntry(plat::TStream& Stream) const;
  void WriteDataDescriptor(plat::TStream& Stream) const;

  std::uint32_t Crc32() const { return FCentral.FCrc32; }
  std::uint8_t MethodByte() const { return FCentral.MethodByte(); }
  std::uint16_t GeneralFlags() const { return FCentral.FGeneralFlags; }
  std::uint16_t VersionNeeded() const { return FCentral.FVersionNeeded; }
  std::uint16_t DiskNumberStart() const { return FCentral.FDiskNumberStart; }
  std::uint32_t LocalHeaderOffset() const { return FCentral.FLocalHeaderOffset; }
  bool IsEncrypted() const { return FCentral.IsEncrypted(); }
  std::uint8_t ImplodeDictionary() const { return FCentral.ImplodeDictionary(); }
  std::uint8_t ImplodeTrees() const { return FCentral.ImplodeTrees(); }
  std::uint16_t LastModTime() const { return FLastModTime; }
  std::uint16_t LastModDate() const { return FLastModDate; }

  TArZipDirectoryFileHeader FCentral;
  std::unique_ptr<TArZDecoder> FDecoder;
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
  // Inside a catch block while loading: rethrows, an invalid archive's error
  // naming the archive's file.
  [[noreturn]] void RethrowNamingArchive() const;
};

}  // namespace ar
