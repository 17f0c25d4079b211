// Central directories written to mislead the loader: offsets into the
// directory itself or past the end, counts that disagree with the records,
// records that claim more than the file holds, and directories at and past
// the 16-bit entry count. Each ends in an orderly error or a correct result:
// a loaded archive extracts every entry it can and reports the others.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "platform/exceptions.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"

using namespace ar;
using testsupport::Bytes;
using testsupport::ToBytes;

namespace {

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kCentralHeaderSize = 46;

void Set16(Bytes& B, std::size_t At, std::uint32_t V) {
  B[At] = static_cast<std::uint8_t>(V);
  B[At + 1] = static_cast<std::uint8_t>(V >> 8);
}
void Set32(Bytes& B, std::size_t At, std::uint32_t V) {
  Set16(B, At, V & 0xFFFF);
  Set16(B, At + 2, V >> 16);
}
std::uint32_t Get32(const Bytes& B, std::size_t At) {
  return B[At] | (B[At + 1] << 8) | (B[At + 2] << 16) | (static_cast<std::uint32_t>(B[At + 3]) << 24);
}

// Three stored entries "one.txt", "two.txt", "three.txt" holding their names.
const std::vector<std::string> kNames = {"one.txt", "two.txt", "three.txt"};

Bytes ThreeEntries() {
  std::vector<testsupport::ZipEntry> Entries;
  for (const std::string& N : kNames) Entries.push_back(testsupport::Stored(N, ToBytes(N)));
  return testsupport::BuildZip(Entries);
}

// Where the records of an archive built without a comment are.
struct Layout {
  std::size_t End;                   // the end record
  std::size_t Directory;             // the first central record
  std::vector<std::size_t> Central;  // each central record
};

Layout LayoutOf(const Bytes& Z) {
  Layout L;
  L.End = Z.size() - kEndRecordSize;
  L.Directory = Get32(Z, L.End + 16);
  for (std::size_t At = L.Directory; At < L.End;) {
    L.Central.push_back(At);
    At += kCentralHeaderSize + (Z[At + 28] | (Z[At + 29] << 8));
  }
  return L;
}

struct Outcome {
  bool Loaded = false;
  int Count = 0;
  std::set<std::string> Extracted;  // names whose file holds the right data
  std::set<std::string> Failed;     // names reported as failed
};

// Loads the archive from a file and extracts everything. A refused archive
// raises an engine or platform error (no other kind of failure, no crash).
Outcome LoadAndExtract(const Bytes& Z) {
  Outcome O;
  testsupport::TempDir Dir("hostile-dir");
  Dir.Write("a.zip", Z);
  std::filesystem::create_directory(Dir.Path("out"));
  TArUnZipper Zip;
  Zip.OnProcessItemFailure = [&](TObject*, TArArchiveItem* Item, TArProcessType, TArErrorClass, std::int32_t) {
    EXPECT_TRUE(O.Failed.insert(Item->GetStoredName()).second) << "reported twice: " << Item->GetStoredName();
  };
  Zip.SetBaseDirectory(Dir.Win("out"));
  try {
    Zip.SetFileName(Dir.Win("a.zip"));
  } catch (const plat::Exception&) {
    return O;  // refused as a whole: the error says why
  }
  if (Zip.Archive() == nullptr || Zip.Archive()->Status() == TArArchiveStatus::Invalid) return O;
  O.Loaded = true;
  O.Count = Zip.Archive()->Count();
  EXPECT_NO_THROW(Zip.ExtractByMask("*.*"));
  for (const auto& E : std::filesystem::directory_iterator(Dir.Path("out"))) {
    const std::string Name = E.path().filename();
    if (testsupport::ReadHostFile(E.path()) == Name) O.Extracted.insert(Name);
  }
  return O;
}

}  // namespace

TEST(HostileDirectory, MisleadingRecordsEndInAnOrderlyWay) {
  struct Case {
    const char* What;
    std::function<void(Bytes&, const Layout&)> Spoil;
    int Loaded;  // entries loaded; -1: the archive is refused
    std::set<std::string> Extracted;
  };
  const std::set<std::string> All(kNames.begin(), kNames.end());
  const Case Cases[] = {
      {"directory offset at the end record itself",
       [](Bytes& Z, const Layout& L) { Set32(Z, L.End + 16, static_cast<std::uint32_t>(L.End)); }, 0, {}},
      {"directory offset at the second record",
       [](Bytes& Z, const Layout& L) { Set32(Z, L.End + 16, static_cast<std::uint32_t>(L.Central[1])); }, 2,
       {"two.txt", "three.txt"}},
      {"directory offset inside the first record",
       [](Bytes& Z, const Layout& L) { Set32(Z, L.End + 16, static_cast<std::uint32_t>(L.Directory + 10)); }, -1, {}},
      {"directory offset at the local records", [](Bytes& Z, const Layout& L) { Set32(Z, L.End + 16, 0); }, -1, {}},
      {"directory offset past the end",
       [](Bytes& Z, const Layout& L) { Set32(Z, L.End + 16, static_cast<std::uint32_t>(Z.size() + 1000)); }, -1, {}},
      {"directory offset at 4 GB", [](Bytes& Z, const Layout& L) { Set32(Z, L.End + 16, 0xFFFFFFFFu); }, -1, {}},
      {"directory size past the end", [](Bytes& Z, const Layout& L) { Set32(Z, L.End + 12, 0xFFFFFFF0u); }, 3, All},
      {"total of 0 with three records present",
       [](Bytes& Z, const Layout& L) {
         Set16(Z, L.End + 8, 0);
         Set16(Z, L.End + 10, 0);
       },
       3, All},
      {"total of 65,535 with three records present",
       [](Bytes& Z, const Layout& L) {
         Set16(Z, L.End + 8, 0xFFFF);
         Set16(Z, L.End + 10, 0xFFFF);
       },
       3, All},
      {"a name running into the end record",
       [](Bytes& Z, const Layout& L) { Set16(Z, L.Central[2] + 28, 0xFFFF); }, -1, {}},
      {"an extra field running past the end",
       [](Bytes& Z, const Layout& L) { Set16(Z, L.Central[2] + 30, 0xFFFF); }, -1, {}},
      {"a local offset pointing into the directory",
       [](Bytes& Z, const Layout& L) { Set32(Z, L.Central[0] + 42, static_cast<std::uint32_t>(L.Directory)); }, 3,
       {"two.txt", "three.txt"}},
      {"a local offset pointing at the end record",
       [](Bytes& Z, const Layout& L) { Set32(Z, L.Central[1] + 42, static_cast<std::uint32_t>(L.End)); }, 3,
       {"one.txt", "three.txt"}},
      {"a local offset past the end",
       [](Bytes& Z, const Layout& L) { Set32(Z, L.Central[1] + 42, 0xFFFFFF00u); }, 3, {"one.txt", "three.txt"}},
      {"a stored size past the end",
       [](Bytes& Z, const Layout& L) { Set32(Z, L.Central[2] + 20, 0x7FFFFFFFu); }, 3, {"one.txt", "two.txt"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.What);
    Bytes Z = ThreeEntries();
    C.Spoil(Z, LayoutOf(Z));
    const Outcome O = LoadAndExtract(Z);
    EXPECT_EQ(O.Loaded ? O.Count : -1, C.Loaded);
    EXPECT_EQ(O.Extracted, C.Extracted);
    // Every entry of a loaded archive that did not extract was reported.
    if (O.Loaded && O.Count == 3) {
      for (const std::string& N : kNames) {
        if (!O.Extracted.count(N)) {
          EXPECT_TRUE(O.Failed.count(N)) << N << " neither extracted nor reported";
        }
      }
    }
  }
}

// At and past the 16-bit count of the end record: 65,535 entries, and
// 100,000 entries whose count wrapped to 34,464. The loader follows the
// records to the end record and finds them all.
TEST(HostileDirectory, DirectoriesAtAndPastTheSixteenBitCount) {
  for (const int Entries : {65535, 100000}) {
    SCOPED_TRACE(std::to_string(Entries) + " entries");
    std::vector<testsupport::ZipEntry> List;
    List.reserve(static_cast<std::size_t>(Entries));
    for (int I = 0; I < Entries; ++I) {
      char Name[24];  // room for any int, so no compiler sees a truncation
      std::snprintf(Name, sizeof Name, "f%06d.txt", I);
      List.push_back(testsupport::Stored(Name, ToBytes(Name)));
    }
    const Bytes Z = testsupport::BuildZip(List);
    List.clear();
    testsupport::TempDir Dir("hostile-count");
    Dir.Write("a.zip", Z);
    std::filesystem::create_directory(Dir.Path("out"));
    TArUnZipper Zip;
    int Failures = 0;
    Zip.OnProcessItemFailure = [&](TObject*, TArArchiveItem*, TArProcessType, TArErrorClass, std::int32_t) {
      ++Failures;
    };
    Zip.SetBaseDirectory(Dir.Win("out"));
    ASSERT_NO_THROW(Zip.SetFileName(Dir.Win("a.zip")));
    ASSERT_NE(Zip.Archive(), nullptr);
    EXPECT_EQ(Zip.Archive()->Count(), Entries);
    EXPECT_EQ(Zip.Archive()->Items(Entries - 1)->GetStoredName(), Entries == 65535 ? "f065534.txt" : "f099999.txt");
    // The last ten entries, found by mask among all of them.
    Zip.ExtractByMask(Entries == 65535 ? "f06552*.txt" : "f09999*.txt");
    EXPECT_EQ(Failures, 0);
    int Extracted = 0;
    for (const auto& E : std::filesystem::directory_iterator(Dir.Path("out"))) {
      EXPECT_EQ(testsupport::ReadHostFile(E.path()), E.path().filename().string());
      ++Extracted;
    }
    EXPECT_EQ(Extracted, 10);
  }
}
