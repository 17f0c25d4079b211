// Gives the suite a minimal Wine prefix of its own whose drive Z: is the host
// root, so host folders have ordinary drive paths (Z:\tmp\...), and removes it
// at the end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "support/temp_dir.h"
#include "support/wine_prefix.h"

namespace {

class LegacyPrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    FRoot = std::make_unique<testsupport::TempDir>("legacy-prefix");
    testsupport::PrefixLayout Layout;
    Layout.SystemFolder = false;
    testsupport::WriteWinePrefix(FRoot->Path(), Layout);
    testsupport::LinkDrive(FRoot->Path(), 'z', "/");
    ::setenv("WINEPREFIX", FRoot->Path().c_str(), 1);
  }
  void TearDown() override { FRoot.reset(); }

 private:
  std::unique_ptr<testsupport::TempDir> FRoot;
};

const auto* const kPrefix = ::testing::AddGlobalTestEnvironment(new LegacyPrefix);

}  // namespace
