// Real archives made by other tools: shrunk, reduced and imploded entries
// decode to exactly the bytes of their stored twins, and the traditionally
// encrypted archives open with their passwords and refuse wrong ones.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "engine/errors.h"
#include "engine/extract.h"
#include "legacy/legacy_fixtures.h"
#include "legacy/legacy_harness.h"
#include "support/fixtures.h"
#include "support/temp_dir.h"

namespace {

using namespace legacy_test;
using testsupport::Crc32;
using testsupport::ReadHostBytes;
using testsupport::TempDir;
namespace fs = std::filesystem;

// The archive's host path, or empty text when the corpus or the file is absent.
std::string CorpusFile(const std::string& rel) {
  const std::string dir = testsupport::ZipCorpusFolder();
  if (dir.empty()) return {};
  fs::path p = fs::path(dir) / rel;
  return fs::exists(p) ? p.string() : std::string();
}

#define REQUIRE_CORPUS_FILE(var, rel)                                                              \
  const std::string var = CorpusFile(rel);                                                         \
  if (var.empty())                                                                                 \
    GTEST_SKIP() << (testsupport::ZipCorpusFolder().empty() ? testsupport::ZipCorpusAbsent() + ": " \
                                                            : std::string("the corpus holds no "))  \
                 << rel

// Extracts entry i of the archive as "e<i>.bin" into the folder and returns its bytes.
Bytes ExtractEntry(ar::TArZipArchive& a, int i, const TempDir& out) {
  const std::string name = "e" + std::to_string(i) + ".bin";
  ar::ExtractZipItem(a, *a.ZipItems(i), name);
  return ReadHostBytes(out.Path() + "/" + name);
}

// The stored copies of the three test files, by CRC-32.
std::map<std::uint32_t, Bytes> StoredTwins(const std::string& nonePath) {
  TempDir out;
  auto a = OpenArchive(nonePath, out.Path());
  std::map<std::uint32_t, Bytes> twins;
  for (int i = 0; i < a->Count(); ++i) {
    ar::TArZipItem* item = a->ZipItems(i);
    if (item->MethodByte() == 0 && item->GetUncompressedSize() > 0) twins[item->Crc32()] = ExtractEntry(*a, i, out);
  }
  return twins;
}

class LegacyCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(LegacyCorpus, EntriesEqualTheirStoredTwins) {
  REQUIRE_CORPUS_FILE(archive, GetParam());
  REQUIRE_CORPUS_FILE(none, "sharpcompress/Zip.none.zip");
  const auto twins = StoredTwins(none);
  ASSERT_EQ(twins.size(), 3u);

  TempDir out;
  auto a = OpenArchive(archive, out.Path());
  int legacy = 0;
  for (int i = 0; i < a->Count(); ++i) {
    ar::TArZipItem* item = a->ZipItems(i);
    const std::uint8_t m = item->MethodByte();
    if (m < 1 || m > 6) continue;
    SCOPED_TRACE("entry " + std::to_string(i) + " method " + std::to_string(m));
    ++legacy;
    Bytes got;
    ASSERT_NO_THROW(got = ExtractEntry(*a, i, out));
    ASSERT_TRUE(twins.count(item->Crc32()));
    EXPECT_EQ(got, twins.at(item->Crc32()));
  }
  EXPECT_GE(legacy, 2);
}

INSTANTIATE_TEST_SUITE_P(Archives, LegacyCorpus,
                         ::testing::Values("sharpcompress/Zip.shrink.zip", "sharpcompress/Zip.reduce1.zip",
                                           "sharpcompress/Zip.reduce2.zip", "sharpcompress/Zip.reduce3.zip",
                                           "sharpcompress/Zip.reduce4.zip", "sharpcompress/Zip.implode.zip"),
                         [](const auto& info) {
                           std::string n = fs::path(info.param).stem().string();
                           for (char& c : n)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return n;
                         });

struct EncryptedArchive {
  const char* Path;
  const char* Password;
};

class EncryptedCorpus : public ::testing::TestWithParam<EncryptedArchive> {};

TEST_P(EncryptedCorpus, RightPasswordExtractsEveryEntry) {
  REQUIRE_CORPUS_FILE(archive, GetParam().Path);
  TempDir out;
  auto a = OpenArchive(archive, out.Path());
  a->FPassword = GetParam().Password;
  int encrypted = 0;
  for (int i = 0; i < a->Count(); ++i) {
    ar::TArZipItem* item = a->ZipItems(i);
    if (item->GetStoredName().empty() || item->GetStoredName().back() == '/') continue;
    SCOPED_TRACE(item->GetStoredName());
    encrypted += item->IsEncrypted();
    Bytes got;
    ASSERT_NO_THROW(got = ExtractEntry(*a, i, out));
    EXPECT_EQ(Crc32(got), item->Crc32());
    EXPECT_EQ(got.size(), item->GetUncompressedSize());
  }
  EXPECT_GT(encrypted, 0);
}

TEST_P(EncryptedCorpus, WrongPasswordIsRefused) {
  REQUIRE_CORPUS_FILE(archive, GetParam().Path);
  TempDir out;
  auto a = OpenArchive(archive, out.Path());
  a->FPassword = "not-the-password";
  int refused = 0, encrypted = 0;
  for (int i = 0; i < a->Count(); ++i) {
    ar::TArZipItem* item = a->ZipItems(i);
    if (!item->IsEncrypted()) continue;
    ++encrypted;
    const std::string name = "e" + std::to_string(i) + ".bin";
    try {
      ar::ExtractZipItem(*a, *item, name);
      ADD_FAILURE() << item->GetStoredName() << " extracted with a wrong password";
    } catch (const ar::EArZipInvalidPassword&) {
      ++refused;
    } catch (const ar::EArException&) {
      // The one-byte check passed by chance; the data then fails to decode.
    }
    EXPECT_FALSE(fs::exists(out.Path() + "/" + name));
  }
  ASSERT_GT(encrypted, 0);
  // A wrong password passes the check byte about once in 256 entries.
  EXPECT_GE(refused, encrypted - 1 - encrypted / 64);
}

INSTANTIATE_TEST_SUITE_P(
    Archives, EncryptedCorpus,
    ::testing::Values(EncryptedArchive{"sharpcompress/zipcrypto.zip", "test"},
                      EncryptedArchive{"sharpcompress/SharpCompress.Encrypted.zip", "test"},
                      // Every entry streams its CRC in a data descriptor: the
                      // header carries the high byte of the DOS time.
                      EncryptedArchive{"sharpcompress/SharpCompress.Encrypted2.zip", "test"},
                      EncryptedArchive{"sharpcompress/Zip.deflate.pkware.zip", "12345678"}),
    [](const auto& info) {
      std::string n = fs::path(info.param.Path).stem().string();
      for (char& c : n)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return n;
    });

}  // namespace
