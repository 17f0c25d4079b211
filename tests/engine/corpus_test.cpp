// The engine over real archives made by other tools, found through
// QUILLET_ZIP_CORPUS (see its INDEX.md and ENTRIES.tsv); skipped when absent.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/zip_types.h"
#include "engine/extract.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"
#include "platform/exceptions.h"

using namespace ar;

namespace {

// One central directory row of ENTRIES.tsv. The entry counts as encrypted when its encryption
// column is not empty.
struct ExpectedEntry {
  std::string Name;
  int Method = 0;
  bool Encrypted = false;
  std::uint32_t Crc = 0;
};

// Corrupt and Password come from INDEX.md, for archives already listed in ENTRIES.tsv.
struct ArchiveInfo {
  std::vector<ExpectedEntry> Entries;
  bool Corrupt = false;
  std::string Password;
};

// getline drops a trailing empty field, so one is added: "a\tb\t" gives "a", "b" and "". An empty
// string gives no fields.
std::vector<std::string> Split(const std::string& S, char Sep) {
  std::vector<std::string> out;
  std::stringstream ss(S);
  std::string part;
  while (std::getline(ss, part, Sep)) out.push_back(part);
  if (!S.empty() && S.back() == Sep) out.emplace_back();
  return out;
}

std::map<std::string, ArchiveInfo> ReadCorpus(const std::string& Folder) {
  std::map<std::string, ArchiveInfo> archives;
  std::ifstream tsv(Folder + "/ENTRIES.tsv");
  std::string line;
  // Skips the header row.
  std::getline(tsv, line);
  while (std::getline(tsv, line)) {
    auto f = Split(line, '\t');
    if (f.size() < 11) continue;
    // Creating the map slot before the record-kind check lists an archive even if it has no
    // central directory rows.
    ArchiveInfo& a = archives[f[0]];
    if (f[1] != "CD") continue;
    // Columns used: 0 archive, 1 record kind, 2 name, 3 method, 6 encryption, 10 CRC in hex.
    a.Entries.push_back({f[2], std::stoi(f[3]), !f[6].empty(), static_cast<std::uint32_t>(std::stoul(f[10], nullptr, 16))});
  }
  std::ifstream index(Folder + "/INDEX.md");
  const std::regex row(R"(^\| \d+ \| `([^`]+)`.*)");
  const std::regex password(R"(^\| ([^ |]+) \| `([^`]*)`)");
  while (std::getline(index, line)) {
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      // The leading '|' gives an empty first cell, so cells[10] is the tenth table column.
      auto cells = Split(line, '|');
      auto it = archives.find(m[1]);
      if (it == archives.end() || cells.size() < 11) continue;
      it->second.Corrupt = cells[10].find("yes") != std::string::npos;
    } else if (std::regex_search(line, m, password)) {
      auto it = archives.find(m[1]);
      if (it != archives.end()) it->second.Password = m[2];
    }
  }
  return archives;
}

}  // namespace

TEST(RealArchives, StoredAndDeflatedEntriesExtract) {
  const std::string folder = testsupport::ZipCorpusFolder();
  if (folder.empty()) GTEST_SKIP() << testsupport::ZipCorpusAbsent();
  if (!std::filesystem::exists(folder + "/ENTRIES.tsv"))
    GTEST_SKIP() << "no archive corpus: " << folder << " holds no ENTRIES.tsv";
  auto archives = ReadCorpus(folder);
  // A corpus with 50 archives or fewer fails the test instead of letting it pass.
  ASSERT_GT(archives.size(), 50u);
  int extracted = 0;
  for (const auto& [name, info] : archives) {
    SCOPED_TRACE(name);
    testsupport::TempDir out;
    std::unique_ptr<TArZipArchive> a;
    try {
      a = std::make_unique<TArZipArchive>(plat::WindowsFormOfHostPath(folder + "/" + name), kArOpenModeShared);
      a->OnRequestLastDisk = [](TObject*, bool&) {};
      // A request for another disk aborts rather than waiting for a disk that will never come.
      a->OnRequestNthDisk = [](TObject*, std::uint8_t, bool& Abort) { Abort = true; };
      a->Load();
    } catch (const EArException&) {
      continue;  // an orderly refusal of the whole archive
    } catch (const plat::EFilerError&) {
      continue;
    }
    a->SetBaseDirectory(out.Win());
    a->FPassword = info.Password;
    a->FExtractHandler = [](TObject* Sender, TArZipItem* Item, const std::string& NewName) {
      ExtractZipItem(*static_cast<TArZipArchive*>(Sender), *Item, NewName);
    };
    std::map<int, std::pair<TArErrorClass, int>> failed;
    int attempted = 0;
    for (int i = 0; i < a->Count(); ++i, ++attempted) {
      // Set anew for each entry so that the captured i records the failure against the entry being
      // extracted.
      a->OnProcessItemFailure = [&failed, i](TObject*, TArArchiveItem*, TArProcessType, TArErrorClass C,
                                             std::int32_t Code) { failed[i] = {C, Code}; };
      // Stops at the first entry after the archive turns Invalid, so attempted counts only the
      // entries actually tried.
      if (a->Status() == TArArchiveStatus::Invalid) break;
      a->ExtractEntry(i, "e" + std::to_string(i));
    }
    // Listing rows are compared by index only when the archive is not marked corrupt and the
    // counts match.
    const bool checkable = !info.Corrupt && info.Entries.size() == static_cast<std::size_t>(a->Count());
    for (int i = 0; i < attempted; ++i) {
      TArZipItem* item = a->ZipItems(i);
      const std::string file = "e" + std::to_string(i);
      if (failed.count(i) != 0) {
        EXPECT_FALSE(out.Exists(file)) << item->GetStoredName() << ": a failed entry left its file";
        // A failure is an error only for a readable archive, a stored or deflated entry needing
        // version 2.0 or lower, a known password when it is encrypted, and a name not ending in
        // '/'.
        if (checkable && (item->MethodByte() == 0 || item->MethodByte() == 8) && (item->VersionNeeded() & 0xFF) <= 20 &&
            (!item->IsEncrypted() || !info.Password.empty()) && !item->GetStoredName().ends_with("/")) {
          ADD_FAILURE() << item->GetStoredName() << " failed with " << ArErrorClassName(failed[i].first) << " "
                        << failed[i].second;
        }
        // Unencrypted entries with a method above 8 and such a version must fail with code 2.
        if (item->MethodByte() > 8 && (item->VersionNeeded() & 0xFF) <= 20 && !item->IsEncrypted()) {
          EXPECT_EQ(failed[i].second, 2) << item->GetStoredName() << ": method " << int(item->MethodByte());
        }
        continue;
      }
      // Folder entries write no file, so only files are checked against the header CRC.
      if (!item->GetStoredName().ends_with("/")) {
        testsupport::Bytes data = out.Read(file);
        EXPECT_EQ(testsupport::Crc32(data), item->Crc32()) << item->GetStoredName();
        if (checkable) {
          EXPECT_EQ(item->Crc32(), info.Entries[static_cast<std::size_t>(i)].Crc) << item->GetStoredName();
        }
        ++extracted;
      }
    }
  }
  // Requires more than 500 extracted files, so a corpus where most extractions fail does not pass.
  EXPECT_GT(extracted, 500);
}

// The corpus's shrunk, reduced and imploded archives split by zip -s into
// parts: every entry decodes across the parts to its CRC-32.
TEST(RealArchives, LegacyEntriesReadAcrossSplitParts) {
  const std::string folder = testsupport::ZipCorpusFolder();
  if (folder.empty()) GTEST_SKIP() << testsupport::ZipCorpusAbsent();
  int split = 0;
  for (const char* name : {"Zip.shrink.zip", "Zip.reduce1.zip", "Zip.reduce2.zip", "Zip.reduce3.zip",
                           "Zip.reduce4.zip", "Zip.implode.zip"}) {
    SCOPED_TRACE(name);
    const std::string source = folder + "/sharpcompress/" + name;
    if (!std::filesystem::exists(source)) continue;
    testsupport::TempDir dir;
    // Info-ZIP splits the archive into 64 KiB parts named set.z01 and onwards, ending with
    // set.zip.
    const std::string command = "zip -q -s 64k '" + source + "' --out '" + dir.Path("set.zip") + "'";
    if (std::system(command.c_str()) != 0) GTEST_SKIP() << "zip -s could not split the archive (is Info-ZIP zip installed?)";
    if (!dir.Exists("set.z01")) continue;  // it fits in one part
    ++split;
    TArZipArchive a(dir.Win("set.zip"), kArOpenModeShared);
    // Both disk requests abort instead of waiting for a user.
    a.OnRequestLastDisk = [](TObject*, bool& Abort) { Abort = true; };
    a.OnRequestNthDisk = [](TObject*, std::uint8_t, bool& Abort) { Abort = true; };
    a.Load();
    std::filesystem::create_directory(dir.Path("out"));
    a.SetBaseDirectory(dir.Win("out"));
    a.FExtractHandler = [](TObject* Sender, TArZipItem* Item, const std::string& NewName) {
      ExtractZipItem(*static_cast<TArZipArchive*>(Sender), *Item, NewName);
    };
    // Any failed entry fails the test.
    a.OnProcessItemFailure = [](TObject*, TArArchiveItem* Item, TArProcessType, TArErrorClass, std::int32_t Code) {
      ADD_FAILURE() << Item->GetStoredName() << " failed with " << Code;
    };
    for (int i = 0; i < a.Count(); ++i) {
      a.ExtractEntry(i, "e" + std::to_string(i));
      if (!a.ZipItems(i)->GetStoredName().ends_with("/")) {
        EXPECT_EQ(testsupport::Crc32(dir.Read("out/e" + std::to_string(i))), a.ZipItems(i)->Crc32())
            << a.ZipItems(i)->GetStoredName();
      }
    }
  }
  // Requires at least one archive that was actually split.
  EXPECT_GT(split, 0);
}
