#pragma once
// The engine's components: TArBaseComponent, the root, and
// TArCustomZipBrowser, which owns one open zip archive, keeps the file name
// and base directory and forwards the archive's events with itself as Sender.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/archive.h"
#include "engine/zip_types.h"

namespace ar {

// The component machinery the engine relies on: an owner and the designing
// state (set while a form is being edited; never in this program).
class TArBaseComponent : public TObject {
 public:
  explicit TArBaseComponent(TObject* Owner) : FOwner(Owner) {}
  TObject* Owner() const { return FOwner; }
  bool Designing() const { return FDesigning; }
  void SetDesigning(bool Value) { FDesigning = Value; }
  // Called after the component's properties were read from a stored form.
  virtual void Loaded() {}

 private:
  TObject* FOwner;
  bool FDesigning = false;
};

class TArCustomZipBrowser : public TArBaseComponent {
 public:
  explicit TArCustomZipBrowser(TObject* Owner);
  ~TArCustomZipBrowser() override;
  TArCustomZipBrowser(const TArCustomZipBrowser&) = delete;
  TArCustomZipBrowser& operator=(const TArCustomZipBrowser&) = delete;

  void Loaded() override;

  virtual void HandleItemProgress(TObject* Sender, TArArchiveItem* Item, std::uint8_t Progress, bool& Abort);
  virtual void HandleArchiveProgress(TObject* Sender, std::uint8_t Progress, bool& Abort);
  virtual void NotifyChange();
  virtual void HandleConfirmItem(TObject* Sender, TArArchiveItem* Item, TArProcessType ProcessType, bool& Confirm);
  virtual void HandleLoad(TObject* Sender);
  virtual void HandleItemFailure(TObject* Sender, TArArchiveItem* Item, TArProcessType ProcessType,
                                 TArErrorClass ErrorClass, std::int32_t ErrorCode);
  virtual void WireArchive();
  virtual void SetFileName(const std::string& Value);

  void SetBaseDirectory(const std::string& Value);
  const std::string& BaseDirectory() const { return FBaseDirectory; }
  const std::string& FileName() const { return FFileName; }
  void SetOnRequestLastDisk(TArRequestDiskEvent Value);
  void SetOnRequestNthDisk(TArRequestNthDiskEvent Value);
  // The open archive, or nullptr.
  TArZipArchive* Archive() const { return FArchive.get(); }

  TArArchiveProgressEvent OnArchiveProgress;
  TArArchiveItemProgressEvent OnArchiveItemProgress;
  TArNotifyEvent OnChange;
  TArArchiveItemConfirmEvent OnConfirmProcessItem;
  TArArchiveEvent OnLoad;
  TArArchiveItemFailureEvent OnProcessItemFailure;
  const TArRequestDiskEvent& OnRequestLastDisk() const { return FOnRequestLastDisk; }
  const TArRequestNthDiskEvent& OnRequestNthDisk() const { return FOnRequestNthDisk; }

 protected:
  // Drops the open archive: writes it when it has changes (errors ignored).
  void CloseArchive();

  std::unique_ptr<TArZipArchive> FArchive;
  std::string FBaseDirectory;
  std::string FFileName;
  TArRequestDiskEvent FOnRequestLastDisk;
  TArRequestNthDiskEvent FOnRequestNthDisk;
};

}  // namespace ar
