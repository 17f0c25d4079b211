/*
 * Adds extraction and testing to the zip browser component. The component keeps the extract
 * options, password and retry count, and each setter also writes its value into the open archive.
 * When SetFileName opens an archive, WireArchive copies these values and installs the item extract
 * and test routines and the overwrite and password callbacks before Load runs. Each mask operation
 * is passed on to the archive and raises EArNoArchive when none is open.
 */
#include "engine/unzipper.h"

#include <cstdint>
#include <memory>
#include <string>

#include "engine/extract.h"
#include "platform/files.h"

namespace ar {

TArCustomUnZipper::TArCustomUnZipper(TObject* Owner) : TArCustomZipBrowser(Owner) {
  SetExtractOptions(eoCreateDirs);
  SetPasswordRetries(3);
}

void TArCustomUnZipper::HandleConfirmOverwrite(std::string& Name, bool& Confirm) {
  // Without an OnConfirmOverwrite handler, every existing file is overwritten.
  Confirm = true;
  if (OnConfirmOverwrite) OnConfirmOverwrite(Name, Confirm);
}

void TArCustomUnZipper::HandleNeedPassword(TObject* Sender, std::string& NewPassword) {
  if (!OnNeedPassword) return;
  OnNeedPassword(this, NewPassword);
  (void)Sender;
  // Stored through SetPassword, so the open archive and any archive opened later both use the new
  // password.
  SetPassword(NewPassword);
}

void TArCustomUnZipper::WireArchive() {
  TArCustomZipBrowser::WireArchive();
  TArZipArchive& A = *FArchive;
  A.FExtractOptions = FExtractOptions;
  // These captureless handlers cast Sender back to TArZipArchive, so the archive must pass itself
  // as Sender.
  A.FExtractHandler = [](TObject* Sender, TArZipItem* Item, const std::string& NewName) {
    ExtractZipItem(*static_cast<TArZipArchive*>(Sender), *Item, NewName);
  };
  A.FTestHandler = [](TObject* Sender, TArZipItem* Item) { TestZipItem(*static_cast<TArZipArchive*>(Sender), *Item); };
  A.OnConfirmOverwrite = [this](std::string& Name, bool& Confirm) { HandleConfirmOverwrite(Name, Confirm); };
  A.FOnNeedPassword = [this](TObject* Sender, std::string& NewPassword) { HandleNeedPassword(Sender, NewPassword); };
  A.FPassword = FPassword;
  A.FPasswordRetries = FPasswordRetries;
}

void TArCustomUnZipper::SetFileName(const std::string& Value) {
  FFileName = Value;
  // At design time only the name is stored; no archive is opened.
  if (Designing()) return;
  CloseArchive();
  if (!FFileName.empty() && plat::FileExists(FFileName)) {
    FArchive = std::make_unique<TArZipArchive>(FFileName, kArOpenModeShared);
    WireArchive();
    FArchive->Load();
  }
  // Fires also when the name is empty or the file is missing, after the old archive has been
  // closed.
  NotifyChange();
}

void TArCustomUnZipper::ExtractByMask(const std::string& FileMask) {
  if (!FArchive) throw EArNoArchive();
  FArchive->ExtractByMask(FileMask);
}

void TArCustomUnZipper::TestByMask(const std::string& FileMask) {
  if (!FArchive) throw EArNoArchive();
  FArchive->TestByMask(FileMask);
}

void TArCustomUnZipper::SetExtractOptions(TArExtractOptions Value) {
  FExtractOptions = Value;
  if (FArchive) FArchive->FExtractOptions = Value;
}

void TArCustomUnZipper::SetPassword(const std::string& Value) {
  FPassword = Value;
  if (FArchive) FArchive->FPassword = Value;
}

void TArCustomUnZipper::SetPasswordRetries(std::uint8_t Value) {
  FPasswordRetries = Value;
  if (FArchive) FArchive->FPasswordRetries = Value;
}

}  // namespace ar
