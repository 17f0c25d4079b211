/*
 * Feeds hand-built ZIP bytes through the archive reader to check how single records are parsed,
 * how the end record is searched for near the end of the file, and how loading reports progress,
 * aborts, stubs in front of the data, spanned sets and name encodings. Each test builds bytes with
 * the zip builder and wraps them in a rewound memory stream through Memory and Open. It then
 * either calls a record reader directly or loads the whole archive. Byte offsets come from the
 * fixed layout of one stored entry named a.txt holding hello.
 */
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "engine/extract.h"
#include "engine/zip_types.h"
#include "support/temp_dir.h"
#include "support/zip_builder.h"
#include "platform/exceptions.h"

using namespace ar;
using testsupport::Bytes;

namespace {

// Copies the bytes into a new memory stream and rewinds it, so every reader starts at offset 0; an
// empty vector gives an empty stream with no write.
std::unique_ptr<plat::TStream> Memory(const Bytes& B) {
  auto m = std::make_unique<plat::TMemoryStream>();
  if (!B.empty()) m->WriteBuffer(B.data(), B.size());
  m->SetPosition(0);
  return m;
}

// The name mem.zip is what a failed Load appends to its message, as the rejection test checks.
std::unique_ptr<TArZipArchive> Open(const Bytes& B) { return std::make_unique<TArZipArchive>(Memory(B), "mem.zip"); }

// One stored entry a.txt holding hello, with optional bytes in front of the archive and an archive
// comment; with both empty the local header starts at 0 and the central header at 40.
Bytes OneEntry(const std::string& Comment = "", const Bytes& Prefix = {}) {
  return testsupport::BuildZip({testsupport::Stored("a.txt", testsupport::ToBytes("hello"))}, Prefix, Comment);
}

}  // namespace

TEST(ZipRecords, SignatureIsCheckedAfterTheVariableParts) {
  Bytes z = OneEntry();
  // Find the central header and spoil its signature.
  std::size_t cd = 30 + 5 + 5;
  // cd is the 30 fixed local-header bytes plus the 5-byte name and 5 data bytes, 40 in all; byte
  // cd+3 is the last signature byte.
  z[cd + 3] = 9;
  auto s = Memory(z);
  s->SetPosition(static_cast<std::int64_t>(cd));
  TArZipDirectoryFileHeader h;
  EXPECT_THROW(h.ReadFromStream(*s), EArZipInvalid);
  // 46 fixed bytes plus the 5-byte name, 91 in all: the whole record is read before the signature
  // check throws, so the name is already filled in.
  EXPECT_EQ(s->Position(), static_cast<std::int64_t>(cd + 46 + 5));  // all of it consumed
  EXPECT_EQ(h.FileNameText(), "a.txt");

  // A record cut short inside its name is a stream read error.
  Bytes cut(z.begin(), z.begin() + 32);
  // 32 bytes hold the 30 fixed local-header bytes and only 2 of the 5 name bytes, so the failure
  // comes from the stream's short read, not from a format check.
  auto c = Memory(cut);
  TArZipLocalFileHeader l;
  EXPECT_THROW(l.ReadFromStream(*c), plat::EReadError);
}

TEST(ZipRecords, LocalHeaderIsWrittenAsRead) {
  Bytes z = OneEntry();
  auto s = Memory(z);
  TArZipLocalFileHeader l;
  l.ReadFromStream(*s);
  EXPECT_FALSE(l.FHasExtraField);
  plat::TMemoryStream out;
  l.WriteToStream(out);
  // The first 35 bytes are the local header and its name with no extra field, so a read followed
  // by a write reproduces them exactly.
  EXPECT_EQ(out.Data(), Bytes(z.begin(), z.begin() + 35));
}

TEST(ZipRecords, NameEndsAtItsFirstZeroByte) {
  Bytes z = testsupport::BuildZip({testsupport::Stored(std::string("ab\0cd", 5), {})});
  auto a = Open(z);
  a->Load();
  ASSERT_EQ(a->Count(), 1);
  // The builder stores all 5 name bytes; the reader keeps only those before the zero.
  EXPECT_EQ(a->Items(0)->GetStoredName(), "ab");
}

TEST(LocateEndRecord, Windows) {
  struct Case {
    const char* What;
    Bytes File;
    bool Found;
  };
  const Case cases[] = {
      {"at the very end", OneEntry(), true},
      {"straddling two windows", OneEntry(std::string(8, 'c')), true},
      {"comment of 2,000 bytes", OneEntry(std::string(2000, 'c')), true},
      {"comment of 2,100 bytes", OneEntry(std::string(2100, 'c')), false},
      {"a 10-byte file", Bytes(10, 'x'), false},
  };
  // With no comment the end record is 22 bytes, so a 2,000-byte comment puts its start 2,022 bytes
  // from the end and a 2,100-byte one 2,122, past the last 2 KB searched; a 10-byte file cannot
  // hold the record at all.
  for (const Case& c : cases) {
    auto a = Open(c.File);
    if (c.Found) {
      std::int64_t at = a->LocateEndRecord();
      // The offset returned must point at the end record's signature, and the stream must be left
      // positioned there.
      EXPECT_EQ(c.File[static_cast<std::size_t>(at) + 2], 5) << c.What;
      EXPECT_EQ(a->FStream->Position(), at) << c.What;
    } else {
      EXPECT_THROW(a->LocateEndRecord(), EArZipInvalid) << c.What;
    }
  }
}

// Every rejection of an archive's records names the check that fired, while
// the user sees the one message: naming the archive when it is loaded, the
// bare message for an entry (whose failure names the entry).
TEST(ZipLoading, RejectionsNameTheCheckThatFired) {
  enum class Where { Load, TestEntry, EndRecord };
  const Bytes plain = OneEntry();
  const std::size_t cd = 30 + 5 + 5;  // the central header, after the entry
  // Takes its bytes by value, so each case patches a copy and plain stays unchanged.
  auto patched = [](Bytes B, std::size_t At, std::uint8_t Value) {
    B[At] = Value;
    return B;
  };
  // A disk of a set (data in front), whose end record counts no entries.
  Bytes onDisk = OneEntry("", Bytes(100, 'x'));
  // With no comment the end record is the last 22 bytes; this clears its byte at offset 10, while
  // the 100-byte prefix makes the file look like one disk of a set.
  onDisk[onDisk.size() - 22 + 10] = 0;
  const struct {
    const char* What;
    Where At;
    Bytes File;
    TArInvalidReason Reason;
  } cases[] = {
      {"no end record", Where::Load, Bytes(10, 'x'), TArInvalidReason::NoEndRecord},
      {"end record before the last 2 KB", Where::Load, OneEntry(std::string(2100, 'c')),
       TArInvalidReason::EndRecordOutOfReach},
      {"central header signature", Where::Load, patched(plain, cd + 3, 9), TArInvalidReason::CentralHeaderSignature},
      {"more entries than counted", Where::Load, onDisk, TArInvalidReason::EntryCount},
      {"local header signature", Where::TestEntry, patched(plain, 3, 9), TArInvalidReason::LocalHeaderSignature},
      {"end record signature", Where::EndRecord, Bytes(22, 0), TArInvalidReason::EndRecordSignature},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    auto a = Open(c.File);
    try {
      if (c.At == Where::Load) {
        a->Load();
      } else if (c.At == Where::TestEntry) {
        a->Load();
        // The local header is read only when an entry is tested, so its spoiled signature passes
        // Load and fails here.
        TestZipItem(*a, *a->ZipItems(0));
      } else {
        TArZipDirectoryFileFooter end;
        // 22 zero bytes read straight as an end record fail on the signature alone, with no search
        // first.
        end.ReadFromStream(*a->FStream);
      }
      ADD_FAILURE() << "accepted";
    } catch (const EArZipInvalid& e) {
      // Reason gives the enum, Detail its name, and ErrorCode the shared message id. what() names
      // the archive only when the failure came from Load.
      EXPECT_EQ(e.Reason(), c.Reason) << ArInvalidReasonName(e.Reason());
      EXPECT_EQ(e.Detail(), ArInvalidReasonName(c.Reason));
      EXPECT_EQ(e.ErrorCode, kArMsgZipInvalid);
      EXPECT_EQ(std::string(e.what()), c.At == Where::Load ? "Invalid file - not a PKZip file (mem.zip)"
                                                           : "Invalid file - not a PKZip file");
    }
  }
}

TEST(ZipLoading, ProgressAndAbort) {
  std::vector<testsupport::ZipEntry> entries;
  for (int i = 0; i < 48; ++i) entries.push_back(testsupport::Stored("f" + std::to_string(i), {}));
  Bytes z = testsupport::BuildZip(entries);

  auto a = Open(z);
  std::vector<int> seen;
  a->OnArchiveProgress = [&](TObject* Sender, std::uint8_t P, bool&) {
    EXPECT_EQ(Sender, a.get());
    seen.push_back(P);
  };
  a->Load();
  EXPECT_EQ(a->Count(), 48);
  // 48 entries give 49 reports: one after each entry, scaled to 100 (1 of 48 gives 2, 12 gives 25,
  // 48 gives 100), then a final 100.
  ASSERT_EQ(seen.size(), 49u);
  EXPECT_EQ(seen[0], 2);
  EXPECT_EQ(seen[11], 25);
  EXPECT_EQ(seen[47], 100);
  EXPECT_EQ(seen[48], 100);
  EXPECT_FALSE(a->FSpanned);
  EXPECT_EQ(a->Status(), TArArchiveStatus::Idle);

  auto b = Open(z);
  bool loaded = false;
  b->OnLoad = [&](TObject*) { loaded = true; };
  // Aborting at the first report stops Load after one entry. OnLoad still runs, the archive is
  // left Invalid with that entry, and extraction then refuses it.
  b->OnArchiveProgress = [](TObject*, std::uint8_t, bool& Abort) { Abort = true; };
  EXPECT_THROW(b->Load(), EArUserAbort);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(b->Status(), TArArchiveStatus::Invalid);
  EXPECT_EQ(b->Count(), 1);
  EXPECT_THROW(b->ExtractByMask("*.*"), EArNoArchive);
}

TEST(ZipLoading, ExecutableStubs) {
  Bytes mz(1000, 0);
  mz[0] = 'M';
  mz[1] = 'Z';
  Bytes elf(777, 0);
  elf[0] = 0x7F;
  elf[1] = 'E';
  elf[2] = 'L';
  elf[3] = 'F';
  // Each stub is recognised by its first bytes; its length is kept as FStubSize and the archive is
  // not taken for a spanned disk.
  for (const Bytes& stub : {mz, elf}) {
    auto a = Open(OneEntry("", stub));
    a->Load();
    EXPECT_TRUE(a->FIsExecutable);
    EXPECT_FALSE(a->FSpanned);
    EXPECT_EQ(a->FStubSize, stub.size());
    EXPECT_EQ(a->Count(), 1);
  }
  // Offsets relative to the archive data instead of the file: not readable.
  Bytes relative = mz;
  Bytes plain = OneEntry();
  // The stub is prepended to an archive built without it, so each stored offset falls 1,000 bytes
  // short of its data; either a format error or a short read is accepted.
  relative.insert(relative.end(), plain.begin(), plain.end());
  auto r = Open(relative);
  try {
    r->Load();
    FAIL() << "loaded";
  } catch (const EArZipInvalid&) {
  } catch (const plat::EReadError&) {
  }
  // Other data in front, neither executable nor ZIP: taken for a disk of a
  // spanned set, here its only one.
  auto o = Open(OneEntry("", Bytes(100, 'x')));
  o->Load();
  EXPECT_TRUE(o->FSpanned);
  EXPECT_EQ(o->Count(), 1);
}

TEST(ZipLoading, EmptyFilesAndEndOnlyArchives) {
  auto empty = Open({});
  // A zero-length stream loads without error and with no entries.
  empty->Load();
  EXPECT_EQ(empty->Count(), 0);

  // An archive of only an end record begins with its signature: spanned.
  testsupport::TempDir dir;
  dir.Write("empty.zip", testsupport::BuildZip({}));
  TArZipArchive a(dir.Win("empty.zip"), kArOpenModeShared);
  int asked = 0;
  a.OnRequestLastDisk = [&](TObject* Sender, bool&) {
    EXPECT_EQ(Sender, &a);
    ++asked;
  };
  // The request for the last disk must come exactly once during Load, with this archive as sender.
  a.Load();
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(a.FSpanned);
  EXPECT_EQ(a.Count(), 0);
}

TEST(ZipLoading, NamesFromOemAndUtf8) {
  testsupport::ZipEntry oem = testsupport::Stored("caf\x82.txt", {});  // e-acute in the OEM code page
  testsupport::ZipEntry utf = testsupport::Stored("caf\xC3\xA9.txt", {});
  // Flag bit 0x0800 marks the name as UTF-8; without it the bytes are read in the OEM code page.
  // Both names spell the same text, so both come out as the same bytes.
  utf.Flags = 0x0800;
  auto a = Open(testsupport::BuildZip({oem, utf}));
  a->Load();
  EXPECT_EQ(a->Items(0)->GetStoredName(), "caf\xE9.txt");
  EXPECT_EQ(a->Items(1)->GetStoredName(), "caf\xE9.txt");
}
