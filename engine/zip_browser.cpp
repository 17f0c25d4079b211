/*
 * Wraps one zip archive for a component. SetFileName closes any archive it holds, opens or creates
 * one for the new name, wires it up, and NotifyChange reports the switch. WireArchive points each
 * archive event at a Handle method that re-raises it with the component as Sender. It also copies
 * the disk-request hooks and the base directory across, so settings made while no archive was open
 * reach the next one.
 */
#include "engine/zip_browser.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/files.h"

namespace ar {

TArCustomZipBrowser::TArCustomZipBrowser(TObject* Owner) : TArBaseComponent(Owner) {}

TArCustomZipBrowser::~TArCustomZipBrowser() = default;

void TArCustomZipBrowser::Loaded() {
  TArBaseComponent::Loaded();
  NotifyChange();
}

// Abort is reset before the hook runs, so with no hook attached the work goes on.
void TArCustomZipBrowser::HandleItemProgress(TObject*, TArArchiveItem* Item, std::uint8_t Progress, bool& Abort) {
  Abort = false;
  if (OnArchiveItemProgress) OnArchiveItemProgress(this, Item, Progress, Abort);
}

void TArCustomZipBrowser::HandleArchiveProgress(TObject*, std::uint8_t Progress, bool& Abort) {
  Abort = false;
  if (OnArchiveProgress) OnArchiveProgress(this, Progress, Abort);
}

void TArCustomZipBrowser::NotifyChange() {
  if (OnChange) OnChange(this);
}

// Without a hook every item is confirmed.
void TArCustomZipBrowser::HandleConfirmItem(TObject*, TArArchiveItem* Item, TArProcessType ProcessType,
                                            bool& Confirm) {
  Confirm = true;
  if (OnConfirmProcessItem) OnConfirmProcessItem(this, Item, ProcessType, Confirm);
}

void TArCustomZipBrowser::HandleLoad(TObject*) {
  if (OnLoad) OnLoad(this);
}

void TArCustomZipBrowser::HandleItemFailure(TObject*, TArArchiveItem* Item, TArProcessType ProcessType,
                                            TArErrorClass ErrorClass, std::int32_t ErrorCode) {
  if (OnProcessItemFailure) OnProcessItemFailure(this, Item, ProcessType, ErrorClass, ErrorCode);
}

void TArCustomZipBrowser::WireArchive() {
  TArZipArchive& A = *FArchive;
  A.OnArchiveProgress = [this](TObject* S, std::uint8_t P, bool& Abort) { HandleArchiveProgress(S, P, Abort); };
  A.OnArchiveItemProgress = [this](TObject* S, TArArchiveItem* I, std::uint8_t P, bool& Abort) {
    HandleItemProgress(S, I, P, Abort);
  };
  A.OnConfirmProcessItem = [this](TObject* S, TArArchiveItem* I, TArProcessType T, bool& Confirm) {
    HandleConfirmItem(S, I, T, Confirm);
  };
  A.OnLoad = [this](TObject* S) { HandleLoad(S); };
  A.OnProcessItemFailure = [this](TObject* S, TArArchiveItem* I, TArProcessType T, TArErrorClass C, std::int32_t Code) {
    HandleItemFailure(S, I, T, C, Code);
  };
  // The disk-request hooks are handed to the archive as they are, not re-raised through this
  // component like the events above.
  A.OnRequestLastDisk = FOnRequestLastDisk;
  A.OnRequestNthDisk = FOnRequestNthDisk;
  // Pushes the stored base directory into the new archive and keeps the value the archive reports
  // back.
  SetBaseDirectory(FBaseDirectory);
}

// With an archive open, the stored value is the one the archive reports after taking Value, so the
// two match.
void TArCustomZipBrowser::SetBaseDirectory(const std::string& Value) {
  if (FArchive) {
    FArchive->SetBaseDirectory(Value);
    FBaseDirectory = FArchive->BaseDirectory();
  } else {
    FBaseDirectory = Value;
  }
}

// Also kept for archives opened later, which get it through WireArchive.
void TArCustomZipBrowser::SetOnRequestLastDisk(TArRequestDiskEvent Value) {
  FOnRequestLastDisk = std::move(Value);
  if (FArchive) FArchive->OnRequestLastDisk = FOnRequestLastDisk;
}

void TArCustomZipBrowser::SetOnRequestNthDisk(TArRequestNthDiskEvent Value) {
  FOnRequestNthDisk = std::move(Value);
  if (FArchive) FArchive->OnRequestNthDisk = FOnRequestNthDisk;
}

void TArCustomZipBrowser::CloseArchive() {
  if (!FArchive) return;
  try {
    FArchive->SaveIfDirty();
  } catch (...) {
    // Writing is never requested by this program; a failure here must not
    // keep the component from letting go of the archive.
  }
  FArchive.reset();
}

void TArCustomZipBrowser::SetFileName(const std::string& Value) {
  FFileName = Value;
  // While designing only the name is kept; no archive is opened or closed.
  if (Designing()) return;
  CloseArchive();
  if (!FFileName.empty()) {
    if (plat::FileExists(FFileName)) {
      FArchive = std::make_unique<TArZipArchive>(FFileName, kArOpenModeShared);
      WireArchive();
      // Wiring comes first so the events Load raises reach this component's hooks.
      FArchive->Load();
    } else {
      // A missing file gives a newly created archive, wired but not loaded.
      FArchive = std::make_unique<TArZipArchive>(FFileName, plat::fmCreate);
      WireArchive();
    }
  }
  NotifyChange();
}

}  // namespace ar
