#pragma once
// The unzipper component: opens a zip archive whenever its file name is set to
// an existing file, installs the item extraction and the item test as the
// archive's extract and test handlers, and extracts or tests by file mask with
// its options and password.
#include <cstdint>
#include <string>

#include "engine/zip_browser.h"

namespace ar {

class TArCustomUnZipper : public TArCustomZipBrowser {
 public:
  explicit TArCustomUnZipper(TObject* Owner);

  virtual void HandleConfirmOverwrite(std::string& Name, bool& Confirm);
  virtual void HandleNeedPassword(TObject* Sender, std::string& NewPassword);
  void WireArchive() override;
  void SetFileName(const std::string& Value) override;

  void ExtractByMask(const std::string& FileMask);
  // Tests the entries matching FileMask (see TArArchive::TestByMask): each is
  // decoded and checked, nothing is written, no base directory is needed.
  void TestByMask(const std::string& FileMask);

  void SetExtractOptions(TArExtractOptions Value);
  TArExtractOptions ExtractOptions() const { return FExtractOptions; }
  void SetPassword(const std::string& Value);
  const std::string& Password() const { return FPassword; }
  void SetPasswordRetries(std::uint8_t Value);
  std::uint8_t PasswordRetries() const { return FPasswordRetries; }
  std::string GetVersion() const { return kArComponentVersion; }
  void SetVersion(const std::string&) {}

  TArConfirmOverwriteEvent OnConfirmOverwrite;
  TArNeedPasswordEvent OnNeedPassword;

 protected:
  TArExtractOptions FExtractOptions = 0;
  std::string FPassword;
  std::uint8_t FPasswordRetries = 0;
};

// The component as placed on a form; it only publishes the properties above.
class TArUnZipper : public TArCustomUnZipper {
 public:
  explicit TArUnZipper(TObject* Owner = nullptr) : TArCustomUnZipper(Owner) {}
};

}  // namespace ar
