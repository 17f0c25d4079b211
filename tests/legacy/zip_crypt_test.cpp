// Traditional decryption: the password check and its retries, the check
// byte of streamed entries, the password hook through the unzipper, archives
// made by zip -P, and an encryption header split across two disks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/errors.h"
#include "engine/extract.h"
#include "engine/unzipper.h"
#include "engine/zip_crypt.h"
#include "legacy/legacy_fixtures.h"
#include "legacy/legacy_harness.h"
#include "support/temp_dir.h"

namespace {

using namespace legacy_test;
using testsupport::Crc32;
using testsupport::ReadHostBytes;
using testsupport::TempDir;
using testsupport::ToBytes;
using testsupport::WriteHostFile;
namespace fs = std::filesystem;

const Bytes kPlain = ToBytes("The quick brown fox jumps over the lazy dog, twice: the quick brown fox.");

// ----------------------------------------------------------- the decoder --

struct RetryCase {
  const char* Name;
  std::string EncryptedWith;
  std::string Start;                  // the password tried first
  std::uint8_t Retries;
  std::vector<std::string> Answers;   // what the hook answers, in turn; empty: no hook
  bool HookKeepsPassword;             // a hook that answers nothing new
  bool Fits;
  int HookCalls;
};

std::vector<RetryCase> RetryCases() {
  return {
      {"RightPassword", "pw", "pw", 3, {}, false, true, 0},
      {"WrongThenRightFromTheHook", "pw", "bad", 3, {"pw"}, false, true, 1},
      {"RightOnTheLastCheck", "pw", "bad", 3, {"worse", "pw"}, false, true, 2},
      {"WrongAndHookChangesNothing", "pw", "bad", 3, {}, true, false, 3},
      {"HookAlwaysWrong", "pw", "bad", 3, {"worse", "bad", "nope"}, false, false, 3},
      {"RightAnswerComesTooLate", "pw", "bad", 2, {"worse", "pw"}, false, false, 2},
      {"NoChecksAllowed", "pw", "pw", 0, {"pw"}, false, false, 0},
      {"EmptyPasswordIsAPassword", "", "", 3, {}, false, true, 0},
      {"WrongWithoutAnyHook", "pw", "bad", 3, {}, false, false, 0},
  };
}

TEST(ZDecoder, PasswordChecksAndRetries) {
  for (const RetryCase& k : RetryCases()) {
    SCOPED_TRACE(k.Name);
    const std::uint32_t crc = Crc32(kPlain);
    const Bytes data = EncryptEntry(k.EncryptedWith, kPlain, static_cast<std::uint8_t>(crc >> 24));
    auto in = std::make_unique<plat::TMemoryStream>();
    in->Write(data.data(), data.size());
    in->SetPosition(0);
    ar::TArCurrentPart part(std::move(in));

    ar::TArZDecoder d(k.Start, part, crc);
    EXPECT_EQ(d.FRetries, 3);
    d.FRetries = k.Retries;
    int calls = 0;
    if (!k.Answers.empty() || k.HookKeepsPassword) {
      d.FOnNeedPassword = [&](ar::TObject* Sender, std::string& pw) {
        EXPECT_EQ(Sender, &d);
        if (!k.HookKeepsPassword) pw = k.Answers.at(static_cast<std::size_t>(calls));
        ++calls;
      };
    }
    if (k.Fits) {
      ASSERT_NO_THROW(d.VerifyPassword());
      EXPECT_EQ(part->Position(), 12);
      Bytes rest(data.begin() + 12, data.end());
      d.DecryptBuffer(rest.data(), rest.size());
      EXPECT_EQ(rest, kPlain);
    } else {
      EXPECT_THROW(d.VerifyPassword(), ar::EArZipInvalidPassword);
    }
    EXPECT_EQ(calls, k.HookCalls);
  }
}

TEST(ZDecoder, CheckByteFollowsTheDataDescriptorFlag) {
  // Flag bit 3: the high byte of the DOS time; otherwise the CRC's.
  EXPECT_EQ(ar::ArPasswordCheckValue(0x0009, 0xAABBCCDD, 0x6A5B) >> 24, 0x6Au);
  EXPECT_EQ(ar::ArPasswordCheckValue(0x0001, 0xAABBCCDD, 0x6A5B) >> 24, 0xAAu);
}

// ------------------------------------------------------- whole archives --

struct CheckByteCase {
  const char* Name;
  bool DataDescriptor;  // how the entry is flagged
  bool TimeByte;        // what the writer put in the header
  bool Extracts;
};

TEST(EncryptedArchive, CheckByteRuleDependsOnTheDataDescriptorFlag) {
  const std::vector<CheckByteCase> cases = {
      {"StreamedWithTimeByte", true, true, true},
      {"PlainWithCrcByte", false, false, true},
      {"PlainWithTimeByte", false, true, false},
  };
  for (const CheckByteCase& k : cases) {
    SCOPED_TRACE(k.Name);
    EntrySpec e;
    e.Name = "fox.txt";
    e.Plain = e.Payload = kPlain;
    e.Time = 0x1234;  // a time byte that differs from the CRC's
    ASSERT_NE(Crc32(kPlain) >> 24, 0x12u);
    e.DataDescriptor = k.DataDescriptor;
    Bytes zip;
    if (k.TimeByte == k.DataDescriptor) {
      e.Password = "pw";
      zip = BuildZip({e});
    } else {
      // A plain entry whose header nevertheless carries the time byte.
      e.Payload = EncryptEntry("pw", kPlain, static_cast<std::uint8_t>(e.Time >> 8));
      e.Flags = 1;
      zip = BuildZip({e});
    }
    TempDir dir;
    WriteHostFile(dir.Path() + "/a.zip", zip);
    TempDir out;
    auto a = OpenArchive(dir.Path() + "/a.zip", out.Path());
    a->FPassword = "pw";
    if (k.Extracts) {
      ASSERT_NO_THROW(ar::ExtractZipItem(*a, *a->ZipItems(0), "fox.txt"));
      EXPECT_EQ(ReadHostBytes(out.Path() + "/fox.txt"), kPlain);
    } else {
      EXPECT_THROW(ar::ExtractZipItem(*a, *a->ZipItems(0), "fox.txt"), ar::EArZipInvalidPassword);
      EXPECT_FALSE(fs::exists(out.Path() + "/fox.txt"));
    }
  }
}

// The local header is read in one block with the first bytes of the data
// after it: entries whose header ends anywhere in that block (so that the
// block ends inside the 12-byte encryption header, right after it, exactly
// at the header's end) or beyond it, with data shorter and longer than what
// the block holds, extract whole, plain and encrypted, one after the other.
TEST(EncryptedArchive, HeaderAndDataAcrossTheFirstBlockRead) {
  const std::size_t extras[] = {0, 4050, 4055, 4061, 5000};
  const std::size_t sizes[] = {10, 5000, 300000};
  std::vector<EntrySpec> entries;
  for (bool encrypted : {false, true}) {
    for (std::size_t extra : extras) {
      for (std::size_t size : sizes) {
        EntrySpec e;
        e.Name = "e" + std::to_string(entries.size()) + ".bin";
        for (std::size_t i = 0; i < size; ++i) e.Plain.push_back(static_cast<std::uint8_t>((i * 7 + extra) >> 3));
        e.Payload = e.Plain;
        if (encrypted) e.Password = "pw";
        e.LocalExtra.assign(extra, 0xEE);
        entries.push_back(std::move(e));
      }
    }
  }
  TempDir dir;
  WriteHostFile(dir.Path() + "/a.zip", BuildZip(entries));
  TempDir out;
  auto a = OpenArchive(dir.Path() + "/a.zip", out.Path());
  a->FPassword = "pw";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].Name);
    ASSERT_NO_THROW(ar::ExtractZipItem(*a, *a->ZipItems(static_cast<std::int32_t>(i)), entries[i].Name));
    EXPECT_EQ(ReadHostBytes(out.Path() + "/" + entries[i].Name), entries[i].Plain);
  }
}

// Whether password passes the one-byte check of the first entry of the
// archive zip: its encryption header decrypted, the last byte against the
// CRC's high byte, or the time's when the sizes follow the data.
bool PassesCheck(const Bytes& zip, const std::string& password) {
  const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(zip[at] | (zip[at + 1] << 8)); };
  const std::size_t data = 30 + u16(26) + u16(28);
  TestCipher cipher(password);
  std::uint8_t last = 0;
  for (std::size_t i = 0; i < 12; ++i) last = cipher.Decrypt(zip[data + i]);
  const bool streamed = (u16(6) & 8) != 0;
  return last == (streamed ? zip[11] : zip[17]);
}

// Makes an archive with zip -P at test time; empty when zip is not installed.
// zip draws the encryption header at random, so a wrong password passes the
// one-byte check once in 256: the archive is made again until none of refused
// does, so that the outcome does not depend on the draw.
std::string MakeZipWithPassword(const TempDir& dir, const std::string& password, bool store,
                                const std::vector<std::string>& refused = {}) {
  WriteHostFile(dir.Path() + "/fox.txt", kPlain);
  const std::string cmd = "cd '" + dir.Path() + "' && rm -f made.zip && zip -q " + (store ? "-0 " : "") + "-P '" +
                          password + "' made.zip fox.txt >/dev/null 2>&1";
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (std::system(cmd.c_str()) != 0) return {};
    const Bytes made = ReadHostBytes(dir.Path() + "/made.zip");
    if (std::none_of(refused.begin(), refused.end(), [&](const std::string& p) { return PassesCheck(made, p); })) break;
  }
  fs::remove(dir.Path() + "/fox.txt");
  return dir.Path() + "/made.zip";
}

struct UnzipperCase {
  const char* Name;
  std::string Password;
  std::uint8_t Retries;
  std::vector<std::string> Answers;  // the component's OnNeedPassword answers; empty: no handler
  bool Extracts;
  int HandlerCalls;
};

class UnzipperPasswords : public ::testing::TestWithParam<bool> {};

TEST_P(UnzipperPasswords, RetryTable) {
  const bool store = GetParam();
  TempDir src;
  const std::string zip = MakeZipWithPassword(src, "s3cret", store, {"wrong", "nope", "nada", "zilch"});
  if (zip.empty()) GTEST_SKIP() << "zip is not installed";
  ASSERT_TRUE(PassesCheck(ReadHostBytes(zip), "s3cret"));

  const std::vector<UnzipperCase> cases = {
      {"Right", "s3cret", 3, {}, true, 0},
      {"WrongThenRightFromTheHandler", "wrong", 3, {"s3cret"}, true, 1},
      {"WrongWithoutHandler", "wrong", 3, {}, false, 0},
      {"HandlerAlwaysWrong", "wrong", 3, {"nope", "nada", "zilch"}, false, 3},
      {"NoRetries", "s3cret", 0, {"s3cret"}, false, 0},
  };
  for (const UnzipperCase& k : cases) {
    SCOPED_TRACE(k.Name);
    TempDir out;
    ar::TArUnZipper u;
    u.SetExtractOptions(0);
    u.SetPassword(k.Password);
    u.SetPasswordRetries(k.Retries);
    int calls = 0;
    if (!k.Answers.empty()) {
      u.OnNeedPassword = [&](ar::TObject* Sender, std::string& pw) {
        EXPECT_EQ(Sender, &u);
        pw = k.Answers.at(static_cast<std::size_t>(calls++));
      };
    }
    std::vector<std::int32_t> failures;
    u.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem*, ar::TArProcessType, ar::TArErrorClass c,
                                 std::int32_t code) {
      EXPECT_EQ(c, ar::TArErrorClass::ecEngine);
      failures.push_back(code);
    };
    u.SetFileName(plat::WindowsFormOfHostPath(zip));
    u.SetBaseDirectory(out.Win());
    u.ExtractByMask("*.*");
    EXPECT_EQ(calls, k.HandlerCalls);
    if (k.Extracts) {
      EXPECT_TRUE(failures.empty());
      EXPECT_EQ(ReadHostBytes(out.Path() + "/fox.txt"), kPlain);
      if (!k.Answers.empty()) {
        EXPECT_EQ(u.Password(), k.Answers.back());
      }
    } else {
      EXPECT_EQ(failures, std::vector<std::int32_t>{4});
      EXPECT_FALSE(fs::exists(out.Path() + "/fox.txt"));
    }
    u.SetFileName("");
  }
}

INSTANTIATE_TEST_SUITE_P(Methods, UnzipperPasswords, ::testing::Values(true, false),
                         [](const auto& info) { return std::string(info.param ? "Stored" : "Deflated"); });

TEST(EncryptedArchive, EmptyPasswordAndShrunkDataThroughTheUnzipper) {
  // A test-made archive: encrypted with the empty password, shrunk.
  BitWriter w;
  for (int c : {int{'a'}, 257, 258, int{'b'}}) w.Bits(static_cast<std::uint32_t>(c), 9);
  EntrySpec e;
  e.Name = "a.txt";
  e.Method = 1;
  e.Payload = w.Data();
  e.Plain = ToBytes("aaaaaab");
  e.Password = "";
  TempDir dir, out;
  WriteHostFile(dir.Path() + "/e.zip", BuildZip({e}));
  ar::TArUnZipper u;
  u.SetExtractOptions(0);
  int failures = 0;
  u.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem*, ar::TArProcessType, ar::TArErrorClass,
                               std::int32_t) { ++failures; };
  u.SetFileName(plat::WindowsFormOfHostPath(dir.Path() + "/e.zip"));
  u.SetBaseDirectory(out.Win());
  u.ExtractByMask("*.*");
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(ReadHostBytes(out.Path() + "/a.txt"), e.Plain);
  u.SetFileName("");
}

// ------------------------------------------------ header across two disks --

TEST(EncryptedSpannedEntry, HeaderSplitAcrossDisksFollowsTheDiskChange) {
  const std::uint32_t crc = Crc32(kPlain);
  const Bytes data = EncryptEntry("pw", kPlain, static_cast<std::uint8_t>(crc >> 24));
  for (std::size_t split : {std::size_t{5}, std::size_t{11}, std::size_t{12}}) {
    SCOPED_TRACE("first disk holds " + std::to_string(split) + " bytes");
    TempDir dir;
    const std::string host = dir.Path() + "/disk.zip";
    WriteHostFile(host, Bytes(data.begin(), data.begin() + static_cast<long>(split)));
    const std::string name = plat::WindowsFormOfHostPath(host);

    ar::TArCurrentPart part(std::make_unique<plat::TFileStream>(name, plat::fmOpenRead | plat::fmShareDenyNone));
    plat::TMemoryStream out;
    ar::TArZDecoder decoder("pw", part, crc);
    std::vector<int> requested;
    {
      ar::TArUnzipHelper h(part, &decoder, &out);
      h.FMethod = 0;
      h.FCompressedSize = static_cast<std::int32_t>(data.size());
      h.FUncompressedSize = static_cast<std::int32_t>(kPlain.size());
      h.FSpanned = true;
      h.FArchiveName = name;
      h.FStreamMode = plat::fmOpenRead | plat::fmShareDenyNone;
      h.FOnRequestNthDisk = [&](ar::TObject*, std::uint8_t disk, bool&) {
        requested.push_back(disk);
        WriteHostFile(host, Bytes(data.begin() + static_cast<long>(split), data.end()));  // the next disk
      };
      EXPECT_EQ(h.Execute(), crc);
      EXPECT_EQ(h.FCurrentDisk, 1);
    }
    EXPECT_EQ(requested, std::vector<int>{2});
    EXPECT_EQ(out.Data(), kPlain);
  }
}

}  // namespace
