// The hive store alone: grammar, escaping, order and lossless writing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry_hive.h"

namespace {

using plat::hive::Hive;
using plat::hive::HiveKey;
using plat::hive::HiveValue;

std::string HivesFolder() {
  if (const char* Env = std::getenv("QUILLET_WINE_HIVES"); Env != nullptr && *Env != '\0') return Env;
  return QUILLET_WINE_HIVES;
}

std::string ReadAll(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  std::ostringstream S;
  S << In.rdbuf();
  return S.str();
}

[[maybe_unused]] std::vector<std::uint8_t> Utf16Data(std::u16string_view Text) {
  std::vector<std::uint8_t> D;
  for (char16_t C : Text) {
    D.push_back(static_cast<std::uint8_t>(C & 0xFF));
    D.push_back(static_cast<std::uint8_t>(C >> 8));
  }
  D.push_back(0);
  D.push_back(0);
  return D;
}

[[maybe_unused]] const HiveKey* KeyAt(const Hive& H, std::u16string_view Path) {
  const HiveKey* K = &H.Root;
  std::size_t Start = 0;
  while (K != nullptr && Start <= Path.size()) {
    const std::size_t Sep = Path.find(u'\\', Start);
    K = K->FindSubKey(Path.substr(Start, Sep == std::u16string_view::npos ? Path.npos : Sep - Start));
    if (Sep == std::u16string_view::npos) break;
    Start = Sep + 1;
  }
  return K;
}

[[maybe_unused]] constexpr const char* kHead = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";

TEST(HiveFormat, RealHivesRoundTripByteForByte) {
  const std::string Dir = HivesFolder();
  if (Dir.empty()) GTEST_SKIP() << "QUILLET_WINE_HIVES is not set: no real Wine hives to compare with";
  for (const char* Name : {"system.reg", "user.reg", "userdef.reg"}) {
    const std::string Text = ReadAll(Dir + "/" + Name);
    ASSERT_FALSE(Text.empty()) << Name;
    Hive H;
    std::string Error;
    ASSERT_TRUE(plat::hive::ParseHive(Text, 1, H, Error)) << Name << ": " << Error;
    EXPECT_EQ(H.Arch, "win64") << Name;
    EXPECT_EQ(plat::hive::SerializeHive(H), Text) << Name;
    // Written entirely from the tree, the file is still what Wine wrote: the
    // writer itself speaks Wine's format (escapes, wrapping, order, sections).
    EXPECT_EQ(plat::hive::SerializeHive(H, true), Text) << Name;
  }
}

}  // namespace
