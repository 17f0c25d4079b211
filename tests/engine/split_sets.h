#pragma once
// Split sets as "zip -s" writes them (NAME.z01, NAME.z02, ... and NAME.zip
// last), made at test time from a small tree of files of several kinds.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace testsupport {

// The tree under "src", zipped by zip -s into parts of 64 KB (the smallest it
// writes) as "set.zip" beside it, so that entries, local headers and the
// central directory cross parts. Seed varies the content: two sets made with
// other seeds have parts of the same size and other bytes.
struct SplitSet {
  TempDir Dir;
  bool Made = false;

  explicit SplitSet(const std::string& ZipOptions, std::uint32_t Seed = 12345) {
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "line " + std::to_string((i * 7919 + Seed) % 10007) + "\n";
    Dir.Write("src/tree/text.txt", ToBytes(text));
    Bytes noise(150000);
    std::uint32_t x = Seed;
    for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
    Dir.Write("src/tree/noise.bin", noise);
    Dir.Write("src/tree/empty.txt", {});
    // Enough small files for a central directory longer than a part.
    for (int i = 0; i < 800; ++i)
      Dir.Write("src/tree/many/a-file-with-a-name-long-enough-" + std::to_string(i) + ".txt",
                Bytes(static_cast<std::size_t>(i % 7 == 0 ? 3000 : 40 + i % 50), static_cast<std::uint8_t>('a' + (i + Seed) % 26)));
    const std::string command = "cd '" + Dir.Path("src") + "' && zip -q -r -s 64k " + ZipOptions + " ../set.zip tree";
    Made = std::system(command.c_str()) == 0 && std::filesystem::exists(Dir.Path("set.z01"));
  }

  // Whether the central directory begins on an earlier part than its end
  // record (so that it runs across parts): read from the end record of
  // set.zip, which zip writes without a comment.
  bool DirectoryCrossesParts() const {
    const Bytes last = Dir.Read("set.zip");
    if (last.size() < 22) return false;
    const std::size_t end = last.size() - 22;
    const unsigned disk = last[end + 4] | (last[end + 5] << 8), start = last[end + 6] | (last[end + 7] << 8);
    return start < disk;
  }

  // The host file name of part Number (from 1) before the last: "set.z01".
  static std::string Part(int Number) { return std::string("set.z") + (Number < 10 ? "0" : "") + std::to_string(Number); }

  // How many parts come before set.zip.
  int PartsBeforeLast() const {
    int parts = 0;
    while (std::filesystem::exists(Dir.Path(Part(parts + 1)))) ++parts;
    return parts;
  }

  // Every file under Folder equals its source; with Complete, every source
  // file is there too. Returns false on the first difference.
  ::testing::AssertionResult Extracted(const std::string& Folder, bool Complete) const {
    for (auto& e : std::filesystem::recursive_directory_iterator(Dir.Path("src"))) {
      if (!e.is_regular_file()) continue;
      const std::string rel = std::filesystem::relative(e.path(), Dir.Path("src")).string();
      const std::string out = Folder + "/" + rel;
      if (!std::filesystem::exists(Dir.Path(out))) {
        if (Complete) return ::testing::AssertionFailure() << rel << " is missing";
        continue;
      }
      if (Dir.Read(out) != Dir.Read("src/" + rel)) return ::testing::AssertionFailure() << rel << " differs";
    }
    return ::testing::AssertionSuccess();
  }
};

#define SKIP_WITHOUT_SPLIT_SET(Set) \
  if (!(Set).Made) GTEST_SKIP() << "zip -s could not make a split set (is Info-ZIP zip installed?)"

}  // namespace testsupport
