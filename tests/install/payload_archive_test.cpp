// The payload as the build ships it: appended to the program and as a plain
// archive, each read by Info-ZIP's unzip and compared with the payload folder
// entry by entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "install_support.h"

namespace {

namespace fs = std::filesystem;

// Every file and folder below Root: relative names in '/' form, a folder's
// with a trailing '/', sorted; files with their bytes.
std::vector<std::pair<std::string, std::string>> Tree(const std::string& Root) {
  std::vector<std::pair<std::string, std::string>> Entries;
  for (const auto& Entry : fs::recursive_directory_iterator(Root)) {
    const std::string Name = fs::relative(Entry.path(), Root).generic_string();
    if (Entry.is_directory())
      Entries.emplace_back(Name + "/", "");
    else
      Entries.emplace_back(Name, testsupport::ReadHostFile(Entry.path()));
  }
  std::sort(Entries.begin(), Entries.end());
  return Entries;
}

TEST(PayloadArchive, ProgramAndPlainArchiveHoldThePayloadFolderEntryByEntry) {
  const std::string Setup = itest::BuiltSetup();
  if (Setup.empty()) GTEST_SKIP() << "setup is not built";
  const auto Expected = Tree(QUILLET_PAYLOAD_DIR);
  ASSERT_FALSE(Expected.empty());
  for (const std::string& Archive : {Setup, std::string(QUILLET_PAYLOAD_ARCHIVE)}) {
    SCOPED_TRACE(Archive);
    testsupport::TempDir Dir("payload-archive");
    std::string Output;
    // unzip accepts the program as an archive: the offsets are positions in the whole file.
    ASSERT_EQ(itest::RunProgram("unzip", {"-tqq", Archive}, Dir.Path(), Output), 0) << Output;
    ASSERT_EQ(itest::RunProgram("unzip", {"-qq", Archive, "-d", Dir.Path("out")}, Dir.Path(), Output), 0)
        << Output;
    const auto Got = Tree(Dir.Path("out"));
    ASSERT_EQ(Got.size(), Expected.size());
    for (std::size_t I = 0; I < Got.size(); ++I) {
      EXPECT_EQ(Got[I].first, Expected[I].first);
      EXPECT_TRUE(Got[I].second == Expected[I].second) << Got[I].first << " differs from the payload folder";
    }
  }
}

}  // namespace
