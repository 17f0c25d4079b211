/*
 * Checks the engine's utility routines against tables of inputs and expected results: percentages,
 * CRC-32 computed byte by byte, sliced and folded, reversal of 16-bit values, name masks,
 * splitting and cleaning of backslash paths, a small formatter, folder tests and making folder
 * trees. The folder tests work on a real TempDir through its engine-form paths. A failure to make
 * a folder is also run through ArClassifyError, to check that the system's code is kept.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "engine/utils.h"
#include "support/temp_dir.h"
#include "platform/exceptions.h"
#include "platform/files.h"

using namespace ar;

TEST(ArPercentOf, Table) {
  struct Case { std::int32_t Done, Total; int Expected; };
  // 0/0 gives 0 rather than dividing by zero, 7/3 caps at 100, 1/3 rounds down to 33, and a
  // negative total gives 0.
  const Case cases[] = {{50, 200, 25}, {0, 0, 0}, {5, 5, 100}, {7, 3, 100}, {10000000, 20000000, 50}, {1, 3, 33},
                        {1, -5, 0}};
  for (const Case& c : cases) EXPECT_EQ(ArPercentOf(c.Done, c.Total), c.Expected) << c.Done << "/" << c.Total;
}

TEST(ArCrc32, StandardValueAndEmptyUpdate) {
  std::uint32_t crc = 0xFFFFFFFFu;
  // The register starts at all ones and the result is inverted afterwards, as CRC-32 does.
  ArCrc32Update(crc, "123456789", 9);
  EXPECT_EQ(~crc, 0xCBF43926u);
  std::uint32_t before = crc;
  // A zero-length update must leave the register unchanged.
  ArCrc32Update(crc, "x", 0);
  EXPECT_EQ(crc, before);
  // One byte step: the table entry indexed by the low byte of register XOR input, XORed with the
  // register shifted right eight bits, 0xFFFFFFFF >> 8 = 0x00FFFFFF.
  EXPECT_EQ(ArCrc32Byte('1', 0xFFFFFFFFu), ArCrc32Table[(0xFFFFFFFFu ^ '1') & 0xFF] ^ 0x00FFFFFFu);
}

TEST(ArReverseBits16, MirrorsLowHalfOnly) {
  std::uint32_t v = 0x00010001;
  ArReverseBits16(v);
  // Low half 0x0001 mirrored becomes 0x8000. The high half 0x0001 is left as it was.
  EXPECT_EQ(v, 0x00018000u);
  v = 0xFFFF0001;
  ArReverseBits16(v);
  EXPECT_EQ(v, 0xFFFF8000u);
}

TEST(ArMaskMatchesName, Table) {
  struct Case { const char* Name; const char* Mask; bool Expected; };
  // Masks ignore case. "*" does not cross a backslash, so "d3\*.*" matches only names directly in
  // d3. A mask without a folder matches in any folder, and "*.*" also matches a name with no dot.
  // A mask ending in a backslash matches only that folder's own entry. "?" takes exactly one
  // character. The "*x*y*" cases show that the pieces must appear in order.
  const Case cases[] = {
      {"d3\\unit1.dcu", "d3\\*.*", true},       {"D3\\UNIT1.DCU", "d3\\*.*", true},
      {"d3\\sub\\unit1.dcu", "d3\\*.*", false}, {"windows\\system\\d3\\pkg.dpl", "d3\\*.*", false},
      {"unit1.dcu", "d3\\*.*", false},          {"d3\\", "d3\\*.*", false},
      {"any\\readme", "*.*", true},             {"readme", "*", true},
      {"d3\\", "d3\\", true},                   {"d3\\a.b", "d3\\", false},
      {"d3\\unit1.dcu", "d3\\*.dcu", true},     {"d3\\unit1.dcp", "d3\\*.dcu", false},
      {"d3\\a.b", "d?\\*.*", true},             {"d4\\a.b", "d?\\*.*", true},
      {"d\\a.b", "d?\\*.*", false},             {"ac", "a?c", false},
      {"abc", "a?c", true},                     {"xay", "*x*y*", true},
      {"axby", "*x*y*", true},                  {"yax", "*x*y*", false},
      {"ayxb", "*x*y*", false},                 {"xbxc", "*b*c*", true},
      {"xxcxb", "*b*c*", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ArMaskMatchesName(c.Name, c.Mask), c.Expected) << c.Name << " ~ " << c.Mask;
}

TEST(ArSplitPath, DriveFolderAndName) {
  struct Case { const char* Path; const char* Drive; const char* Folder; const char* Name; };
  // The drive is either "X:" or a server and share. Forward slashes come back as backslashes, and
  // the folder keeps its trailing separator.
  const Case cases[] = {{"C:\\Data\\File.txt", "C:", "Data\\", "File.txt"},
                        {"\\\\srv\\pub\\Data\\File.txt", "\\\\srv\\pub", "Data\\", "File.txt"},
                        {"C:File.txt", "C:", "", "File.txt"},
                        {"a/b/c.txt", "", "a\\b\\", "c.txt"},
                        {"\\root\\x", "", "\\root\\", "x"}};
  for (const Case& c : cases) {
    std::string d, f, n;
    ArSplitPath(c.Path, d, f, n);
    EXPECT_EQ(d, c.Drive) << c.Path;
    EXPECT_EQ(f, c.Folder) << c.Path;
    EXPECT_EQ(n, c.Name) << c.Path;
  }
  std::vector<std::string> parts;
  // A doubled separator gives an empty part between "a" and "b", while the trailing separator adds
  // no empty part at the end.
  ArSplitFolders("a\\\\b\\", parts);
  EXPECT_EQ(parts, (std::vector<std::string>{"a", "", "b"}));
}

TEST(ArPathRoutines, ParentRefsDriveSpecAndFormat) {
  std::string s = "..\\..\\a\\..\\b";
  ArStripParentRefs(s);
  // The leading "..\" pieces are removed, while the ".." inside the path stays.
  EXPECT_EQ(s, "a\\..\\b");
  s = "C:\\x\\y.txt";
  ArRemoveDriveSpec(s);
  EXPECT_EQ(s, "x\\y.txt");
  // %d and %s take the two arguments in order. With no argument left, "%2.0f" gives nothing, and
  // "%%" becomes a single "%".
  EXPECT_EQ(ArFormat("Insert disk number %d of %s %2.0f%%", {"3", "set"}), "Insert disk number 3 of set %");
}

TEST(ArFolders, ExistsAndMakeTree) {
  testsupport::TempDir dir;
  EXPECT_TRUE(ArFolderExists(dir.Win()));
  EXPECT_TRUE(ArFolderExists(dir.Win() + "\\"));
  // A name with a wildcard is not a folder, even though it sits in an existing one.
  EXPECT_FALSE(ArFolderExists(dir.Win() + "\\*"));
  dir.Write("file.txt", testsupport::ToBytes("x"));
  EXPECT_FALSE(ArFolderExists(dir.Win("file.txt")));

  // The trailing backslash is accepted, and every missing level, A, B and C, is created.
  ArMakeFolderTree(dir.Win("A\\B\\C\\"));
  EXPECT_TRUE(ArFolderExists(dir.Win("A\\B\\C")));
  // A file in the way: the system's code travels with the input/output error.
  try {
    // file.txt is a file, so no folder can be made below it.
    ArMakeFolderTree(dir.Win("file.txt\\sub"));
    FAIL() << "no error";
  } catch (const plat::EInOutError& e) {
    TArErrorClass c;
    std::int32_t code;
    // The error is mapped to the input/output class, and the system's non-zero code is kept.
    ArClassifyError(e, c, code);
    EXPECT_EQ(c, TArErrorClass::ecInOut);
    EXPECT_NE(code, 0);
  }
}

// Both ways of computing agree with each other and with the byte table on
// every length around the folding's block sizes, from every alignment, and
// on a long run continued across calls.
TEST(ArCrc32, FoldingAndSlicingAgree) {
  if (!ArCrc32FoldingAvailable()) GTEST_SKIP() << "this processor has no carry-less multiply";
  std::vector<std::uint8_t> data(70000);
  std::uint32_t seed = 12345;
  // A fixed-seed generator fills the buffer, so every run checks the same bytes.
  for (auto& b : data) b = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 23);
  auto byBytes = [&](std::uint32_t Crc, std::size_t From, std::size_t Count) {
    for (std::size_t i = From; i < From + Count; ++i) Crc = ArCrc32Byte(data[i], Crc);
    return Crc;
  };
  // Offsets 0 to 15 start the data at every alignment within 16 bytes. Lengths run from 0 to 300.
  for (std::size_t offset = 0; offset < 16; ++offset) {
    for (std::size_t count = 0; count <= 300; ++count) {
      // The starting register changes with the length, so the routines are checked from registers
      // other than all ones too.
      const std::uint32_t start = 0xFFFFFFFFu ^ static_cast<std::uint32_t>(count * 0x9E3779B9u);
      const std::uint32_t want = byBytes(start, offset, count);
      ASSERT_EQ(ArCrc32Sliced(start, data.data() + offset, count), want) << offset << " " << count;
      ASSERT_EQ(ArCrc32Folded(start, data.data() + offset, count), want) << offset << " " << count;
    }
  }
  std::uint32_t folded = 0xFFFFFFFFu;
  // 70000 bytes in pieces of 9999 give seven full pieces and a last one of 7 bytes. Because 9999
  // is odd, most pieces start off alignment, and the register is carried from one call to the
  // next.
  for (std::size_t at = 0; at < data.size(); at += 9999)
    folded = ArCrc32Folded(folded, data.data() + at, std::min<std::size_t>(9999, data.size() - at));
  EXPECT_EQ(folded, byBytes(0xFFFFFFFFu, 0, data.size()));
}
