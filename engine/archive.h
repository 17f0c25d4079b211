#pragma once
// The format-independent core of the archive engine: the entry, the ordered
// entry list with its name index, and the archive that owns its stream, runs
// extraction by mask one entry at a time and reports through its events.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/current_part.h"
#include "engine/errors.h"
#include "engine/utils.h"
#include "platform/streams.h"

namespace ar {

class TArArchiveItem;

enum class TArProcessType : std::uint8_t {
  ptAdd = 0,
  ptDelete = 1,
  ptExtract = 2,
  ptFreshen = 3,
  ptMove = 4,
  ptTest = 5,  // decoded and checked, nothing written
};

enum class TArArchiveStatus : std::uint8_t { Invalid = 0, Idle = 1, Busy = 2 };

// A set of extract options: eoCreateDirs, eoRestorePath (bit flags).
using TArExtractOptions = std::uint8_t;
inline constexpr TArExtractOptions eoCreateDirs = 1;
inline constexpr TArExtractOptions eoRestorePath = 2;

// Events: callbacks with their context captured in the function object.
using TArArchiveEvent = std::function<void(TObject* Sender)>;
using TArNotifyEvent = TArArchiveEvent;
using TArArchiveProgressEvent = std::function<void(TObject* Sender, std::uint8_t Progress, bool& Abort)>;
using TArArchiveItemProgressEvent =
    std::function<void(TObject* Sender, TArArchiveItem* Item, std::uint8_t Progress, bool& Abort)>;
using TArArchiveItemConfirmEvent =
    std::function<void(TObject* Sender, TArArchiveItem* Item, TArProcessType ProcessType, bool& Confirm)>;
using TArConfirmOverwriteEvent = std::function<void(std::string& Name, bool& Confirm)>;
using TArConfirmWriteEvent = std::function<void(TObject* Sender, bool& Confirm)>;
using TArArchiveItemFailureEvent = std::function<void(TObject* Sender, TArArchiveItem* Item,
                                                      TArProcessType ProcessType, TArErrorClass ErrorClass,
                                                      std::int32_t ErrorCode)>;
using TArNeedPasswordEvent = std::function<void(TObject* Sender, std::string& NewPassword)>;
using TArRequestDiskEvent = std::function<void(TObject* Sender, bool& Abort)>;
using TArRequestNthDiskEvent = std::function<void(TObject* Sender, std::uint8_t DiskNumber, bool& Abort)>;
// Progress of the entry being decoded (bound to the archive's forwarder).
using TArProgressCallback = std::function<void(std::uint8_t Progress, bool& Abort)>;

enum class TArItemAction : std::uint8_t {
  aaFailed = 0,
  aaNone = 1,
  aaAdd = 2,
  aaDelete = 3,
  aaStreamAdd = 4,
  aaRename = 5,
};

class TArArchiveItem : public TObject {
 public:
  TArArchiveItem() = default;

  std::uint32_t GetCompressedSize() const { return FCompressedSize; }
  // The entry's name as stored, in ANSI, with the archive's '/' separators.
  const std::string& GetStoredName() const { return FStoredName; }
  std::uint32_t GetUncompressedSize() const { return FUncompressedSize; }
  void SetCompressedSize(std::uint32_t Value) { FCompressedSize = Value; }
  void SetStoredName(const std::string& Value) { FStoredName = Value; }
  void SetUncompressedSize(std::uint32_t Value) { FUncompressedSize = Value; }

  bool MatchesFileMask(const std::string& Mask) const;

  TArArchiveItem* FBucketNext = nullptr;  // name index chain, not owned
  TArItemAction FAction = TArItemAction::aaNone;
  std::uint32_t FCompressedSize = 0;
  std::string FStoredName;
  std::uint16_t FLastModTime = 0;
  std::uint16_t FLastModDate = 0;
  std::uint32_t FUncompressedSize = 0;
};

// Ordered entries plus a name index; does not own the items.
class TArArchiveList : public TObject {
 public:
  TArArchiveList();
  int Add(TArArchiveItem* Item);
  TArArchiveItem* Items(int Index) const { return FItems.at(static_cast<std::size_t>(Index)); }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Unlinks, frees and removes the item at Index.
  void Delete(int Index);
  // Empties the list and the index without freeing items.
  void Clear();
  static std::uint32_t BucketOf(const std::string& Name);
  TArArchiveItem* BucketHead(std::uint32_t Bucket) const { return FBuckets[Bucket]; }

 private:
  std::vector<TArArchiveItem*> FItems;
  std::vector<TArArchiveItem*> FBuckets;
};

// Store options that shape names being stored.
using TArStoreOptions = std::uint8_t;
inline constexpr TArStoreOptions soStripDrive = 1;
inline constexpr TArStoreOptions soStripPath = 2;
inline constexpr TArStoreOptions soRemoveDots = 4;

class TArArchive : public TObject {
 public:
  // Opens FileName with Mode; the archive owns the stream.
  TArArchive(const std::string& FileName, std::uint16_t Mode);
  // Over a stream made elsewhere, owned from now on; Name is the archive name.
  TArArchive(std::unique_ptr<plat::TStream> Stream, const std::string& Name);
  ~TArArchive() override;
  TArArchive(const TArArchive&) = delete;
  TArArchive& operator=(const TArArchive&) = delete;

  void Load();
  void ExtractByMask(const std::string& FileMask);
  void ExtractEntry(int Index, std::string NewName);
  // Tests the entries that match FileMask, or the one at Index: each is
  // decoded and checked as extraction would (the same errors, the same
  // confirm, item progress and failure events, with ptTest), and nothing is
  // written; no base directory is needed. A failed entry is reported through
  // the failure event and the others are tested still.
  void TestByMask(const std::string& FileMask);
  void TestEntry(int Index);
  void SaveIfDirty();
  void SetBaseDirectory(const std::string& Value);
  const std::string& BaseDirectory() const { return FBaseDirectory; }
  int Count() const { return FItems.Count(); }
  TArArchiveItem* Items(int Index) const { return FItems.Items(Index); }
  void EnsureValid() const;
  TArArchiveStatus Status() const { return FStatus; }

  // Virtual operations.
  virtual TArArchiveItem* NewItem(const std::string& FileName) = 0;
  virtual void NotifyItemFailure(TArArchiveItem* Item, TArProcessType ProcessType, TArErrorClass ErrorClass,
                                 std::int32_t ErrorCode);
  virtual void NotifyArchiveProgress(std::uint8_t Progress, bool& Abort);
  virtual void NotifyItemProgress(TArArchiveItem* Item, std::uint8_t Progress, bool& Abort);
  virtual void AskConfirmItem(TArArchiveItem* Item, TArProcessType ProcessType, bool& Confirm);
  virtual void AskConfirmWrite(bool& Confirm);
  virtual void NotifyLoaded();
  virtual void ForwardItemProgress(std::uint8_t Progress, bool& Abort);
  virtual void NotifyWritten();
  virtual void ExtractEntryData(int Index, const std::string& NewName) = 0;
  virtual void TestEntryData(int Index) = 0;
  virtual std::string NormalizeStoredName(const std::string& Name);
  virtual void LoadDirectory() = 0;
  virtual void WriteArchive() = 0;
  virtual void RenameEntry(TArArchiveItem* Item, const std::string& NewName);

  // Fields.
  std::string FArchiveName;
  bool FAutoWrite = false;
  std::string FBaseDirectory;
  TArArchiveItem* FCurrentItem = nullptr;
  TArExtractOptions FExtractOptions = 0;
  bool FDirty = false;
  TArArchiveList FItems;
  std::uint16_t FOpenMode = 0;
  TArArchiveItemFailureEvent OnProcessItemFailure;
  TArArchiveProgressEvent OnArchiveProgress;
  TArArchiveItemProgressEvent OnArchiveItemProgress;
  TArArchiveItemConfirmEvent OnConfirmProcessItem;
  TArConfirmOverwriteEvent OnConfirmOverwrite;
  TArConfirmWriteEvent OnConfirmWrite;
  TArArchiveEvent OnLoad;
  TArArchiveEvent OnWritten;
  TArProgressCallback FProgressForwarder;
  TArPadLock FPadLock;
  TArArchiveStatus FStatus = TArArchiveStatus::Invalid;
  TArStoreOptions FStoreOptions = 0;
  // The archive file's stream, owned here; a disk change replaces it, so
  // decoders keep a reference to this object rather than to the stream.
  TArCurrentPart FStream;

 protected:
  // The busy state for the lifetime of the object: the pad lock is held and
  // the status is Busy; leaving sets Idle again only if still Busy (an
  // Invalid archive stays Invalid) and releases the lock, on every path.
  class TBusyScope {
   public:
    explicit TBusyScope(TArArchive& Archive);
    ~TBusyScope();
    TBusyScope(const TBusyScope&) = delete;
    TBusyScope& operator=(const TBusyScope&) = delete;

   private:
    TArArchive& FArchive;
  };

 private:
  void Init();
};

}  // namespace ar
