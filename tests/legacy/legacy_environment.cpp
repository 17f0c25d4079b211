// Gives the suite a minimal Wine prefix of its own whose drive Z: is the host
// root, so host folders have ordinary drive paths (Z:\tmp\...), and removes it
// at the end.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class LegacyPrefix : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "legacy-prefix-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    FRoot = templ;
    std::filesystem::create_directories(FRoot + "/dosdevices");
    std::filesystem::create_directories(FRoot + "/drive_c");
    std::filesystem::create_directory_symlink("/", FRoot + "/dosdevices/z:");
    std::filesystem::create_directory_symlink("../drive_c", FRoot + "/dosdevices/c:");
    ::setenv("WINEPREFIX", FRoot.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(FRoot, ec);
  }

 private:
  std::string FRoot;
};

const auto* const kPrefix = ::testing::AddGlobalTestEnvironment(new LegacyPrefix);

}  // namespace
