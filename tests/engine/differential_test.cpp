// Archives made at test time by other tools (zip at several levels, Python's
// zipfile, an archive appended to an executable with its offsets adjusted);
// the engine must extract exactly the bytes unzip does.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/unzipper.h"
#include "support/temp_dir.h"

using namespace ar;
using testsupport::Bytes;

namespace {

// Checks that zip, unzip and python3 are all on the path.
bool HaveTools() { return std::system("command -v zip >/dev/null && command -v unzip >/dev/null && command -v python3 >/dev/null") == 0; }

// Hides the tools' output; the result is system's status, 0 on success.
int Shell(const std::string& Command) { return std::system((Command + " >/dev/null 2>&1").c_str()); }

// A random tree of files: text-like, repetitive, random and empty contents.
void MakeTree(const std::string& Root, std::mt19937& Rng) {
  // Makes 5 to 14 files, each 0 to 150000 bytes, at a depth of 0 to 3 folders.
  std::uniform_int_distribution<int> files(5, 14), kind(0, 3), folder(0, 3);
  std::uniform_int_distribution<std::size_t> size(0, 150000);
  const char* words[] = {"alpha ", "beta ", "gamma\n", "delta ", "quillet ", "unit ", "{$R *.DFM}\r\n"};
  int n = files(Rng);
  for (int i = 0; i < n; ++i) {
    std::string dir = Root;
    int depth = folder(Rng);
    // Each level is named d, its depth and 0 or 1, so files often share folders.
    for (int d = 0; d < depth; ++d) dir += "/d" + std::to_string(d) + std::to_string(Rng() % 2);
    std::filesystem::create_directories(dir);
    std::size_t len = size(Rng);
    Bytes data;
    data.reserve(len);
    switch (kind(Rng)) {
      case 0:
        while (data.size() < len) {
          const char* w = words[Rng() % 7];
          data.insert(data.end(), w, w + std::strlen(w));
        }
        data.resize(len);
        break;
      case 1:
        for (std::size_t k = 0; k < len; ++k) data.push_back(static_cast<std::uint8_t>(Rng()));
        break;
      case 2:
        // Blocks of 300 bytes: two of every three are 'x', and the third holds random values 0 to
        // 3.
        for (std::size_t k = 0; k < len; ++k) data.push_back(static_cast<std::uint8_t>((k / 300) % 3 ? 'x' : Rng() % 4));
        break;
      default:
        data.clear();
    }
    std::ofstream(dir + "/f" + std::to_string(i) + ".bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
}

// Maps relative path to contents, counting regular files only, so empty folders do not take part
// in the comparison.
std::map<std::string, Bytes> ReadTree(const std::string& Root) {
  std::map<std::string, Bytes> files;
  for (auto& e : std::filesystem::recursive_directory_iterator(Root)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    files[std::filesystem::relative(e.path(), Root).string()] = Bytes(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

}  // namespace

TEST(Differential, EngineExtractsWhatUnzipExtracts) {
  if (!HaveTools()) GTEST_SKIP() << "zip, unzip or python3 not installed";
  // The fixed seed makes the same trees each run.
  std::mt19937 rng(20250101);
  const std::vector<std::string> makers = {"zip0", "zip1", "zip6", "zip9", "python-deflated", "python-stored", "sfx"};
  // Four rounds, each with a fresh tree for every maker.
  for (int round = 0; round < 4; ++round) {
    for (const std::string& maker : makers) {
      SCOPED_TRACE(maker + " round " + std::to_string(round));
      testsupport::TempDir dir;
      MakeTree(dir.Path("src"), rng);
      const std::string zip = dir.Path("a.zip");
      int rc;
      if (maker.rfind("zip", 0) == 0) {
        // For "zip0" to "zip9" the digit after "zip" becomes zip's compression level.
        rc = Shell("cd " + dir.Path("src") + " && zip -r -" + maker.substr(3) + " " + zip + " .");
      } else if (maker.rfind("python", 0) == 0) {
        std::string method = maker == "python-stored" ? "ZIP_STORED" : "ZIP_DEFLATED";
        // The script walks '.', so stored names are relative to src.
        rc = Shell("cd " + dir.Path("src") + " && python3 -c \"import zipfile,os\nwith zipfile.ZipFile('" + zip +
                 "','w',zipfile." + method + ") as z:\n for r,ds,fs in os.walk('.'):\n  for f in fs: z.write(os.path.join(r,f))\"");
      } else {
        // An ELF program in front of the archive, offsets made absolute.
        rc = Shell("cd " + dir.Path("src") + " && zip -r -6 " + dir.Path("plain.zip") + " . && cat /bin/true " +
                 dir.Path("plain.zip") + " > " + zip + " && zip -A " + zip);
      }
      ASSERT_EQ(rc, 0) << "could not make the archive";
      // unzip's output is the reference the engine's tree must match.
      ASSERT_EQ(Shell("unzip -o " + zip + " -d " + dir.Path("ref")), 0);

      std::filesystem::create_directory(dir.Path("eng"));
      TArUnZipper z;
      std::vector<std::string> failures;
      z.OnProcessItemFailure = [&](TObject*, TArArchiveItem* Item, TArProcessType, TArErrorClass C, std::int32_t Code) {
        if (!Item->GetStoredName().ends_with("/")) {
          failures.push_back(Item->GetStoredName() + " " + ArErrorClassName(C) + " " + std::to_string(Code));
        }
      };
      // Restoring paths and creating folders makes the engine's tree match unzip's layout.
      z.SetExtractOptions(eoRestorePath | eoCreateDirs);
      z.SetBaseDirectory(dir.Win("eng"));
      z.SetFileName(plat::WindowsFormOfHostPath(zip));
      ASSERT_NE(z.Archive(), nullptr);
      if (maker == "sfx") {
        EXPECT_TRUE(z.Archive()->FIsExecutable);
        // The stub size must equal the size of /bin/true.
        EXPECT_EQ(z.Archive()->FStubSize, std::filesystem::file_size("/bin/true"));
      }
      z.ExtractByMask("*.*");
      EXPECT_TRUE(failures.empty()) << failures.front();
      auto expected = ReadTree(dir.Path("ref"));
      auto actual = ReadTree(dir.Path("eng"));
      // Same number of files, and each reference file present with identical bytes.
      EXPECT_EQ(actual.size(), expected.size());
      for (const auto& [name, data] : expected) {
        auto it = actual.find(name);
        ASSERT_NE(it, actual.end()) << name << " missing";
        EXPECT_TRUE(it->second == data) << name << " differs";
      }
    }
  }
}
