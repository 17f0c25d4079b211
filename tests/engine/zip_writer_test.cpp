// The shared ZIP record writer against the records spelt out byte by byte
// as the archive format lays them out: every field in its place, whatever its
// value.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/bytes.h"
#include "tools/zip-writer/zip_records.h"

using testsupport::Bytes;

namespace {

// Each field gets a value with distinct bytes, so a misplaced or byte-swapped field shows in the
// expected bytes: FVersionNeeded 0x0A14 must come out little-endian as 0x14, 0x0A.
ziprec::TEntryFields SomeFields() {
  return {.FVersionNeeded = 0x0A14, .FFlags = 0x0809, .FMethod = 0x0008, .FDosTime = 0x6000, .FDosDate = 0x5A21,
          .FCrc = 0x11223344, .FPackedSize = 0x00000102, .FSize = 0x00030405};
}

// Write appends one record to the buffer it is given, and Expected holds only that record's bytes,
// without the marker byte the loop puts in front.
struct TRecordCase {
  const char* Name;
  std::function<void(Bytes&)> Write;
  Bytes Expected;
};

}  // namespace

TEST(ZipRecordWriter, WritesEveryFieldInItsPlace) {
  const TRecordCase Cases[] = {
      {"local header with an extra field",
       [](Bytes& Out) { ziprec::PutLocalHeader(Out, SomeFields(), "ab", {0xEE, 0xFF}); },
       {0x50, 0x4B, 0x03, 0x04, 0x14, 0x0A, 0x09, 0x08, 0x08, 0x00, 0x00, 0x60, 0x21, 0x5A, 0x44, 0x33,
        0x22, 0x11, 0x02, 0x01, 0x00, 0x00, 0x05, 0x04, 0x03, 0x00, 0x02, 0x00, 0x02, 0x00, 'a',  'b',
        0xEE, 0xFF}},
      {"data descriptor",
       [](Bytes& Out) { ziprec::PutDataDescriptor(Out, SomeFields()); },
       {0x50, 0x4B, 0x07, 0x08, 0x44, 0x33, 0x22, 0x11, 0x02, 0x01, 0x00, 0x00, 0x05, 0x04, 0x03, 0x00}},
      {"central header with extra field and comment",
       [](Bytes& Out) {
         // In the expected bytes, FMadeBy 0x0314 comes right after the signature and before the
         // version needed, while FDiskStart 0x0002 follows the three lengths (name 1, extra 1,
         // comment 2).
         const ziprec::TCentralFields C{.FMadeBy = 0x0314, .FDiskStart = 0x0002, .FInternalAttributes = 0x0001,
                                        .FExternalAttributes = 0x81A40020, .FLocalOffset = 0x0A0B0C0D};
         ziprec::PutCentralHeader(Out, SomeFields(), C, "n", {0x77}, "cc");
       },
       {0x50, 0x4B, 0x01, 0x02, 0x14, 0x03, 0x14, 0x0A, 0x09, 0x08, 0x08, 0x00, 0x00, 0x60, 0x21, 0x5A,
        0x44, 0x33, 0x22, 0x11, 0x02, 0x01, 0x00, 0x00, 0x05, 0x04, 0x03, 0x00, 0x01, 0x00, 0x01, 0x00,
        0x02, 0x00, 0x02, 0x00, 0x01, 0x00, 0x20, 0x00, 0xA4, 0x81, 0x0D, 0x0C, 0x0B, 0x0A, 'n',  0x77,
        'c',  'c'}},
      {"end record with a comment",
       [](Bytes& Out) {
         // The end record is the signature, four 16-bit disk and count fields, the size 0x105 as
         // 05 01 00 00, the offset, the comment length 2 and then "hi".
         const ziprec::TEndFields E{.FDisk = 1, .FDirectoryDisk = 2, .FEntriesHere = 3, .FEntriesTotal = 4,
                                    .FDirectorySize = 0x00000105, .FDirectoryOffset = 0x01020304};
         ziprec::PutEndRecord(Out, E, "hi");
       },
       {0x50, 0x4B, 0x05, 0x06, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00, 0x05, 0x01, 0x00, 0x00,
        0x04, 0x03, 0x02, 0x01, 0x02, 0x00, 'h',  'i'}},
  };
  for (const TRecordCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Starting with 0x99 catches a writer that clears or overwrites the buffer instead of
    // appending to it.
    Bytes Out = {0x99};  // records are appended to what the buffer holds
    Case.Write(Out);
    Bytes Expected = {0x99};
    Expected.insert(Expected.end(), Case.Expected.begin(), Case.Expected.end());
    EXPECT_EQ(Out, Expected);
  }
}

TEST(ZipRecordWriter, CentralDirectoryEndsWithItsCountSizeAndPlace) {
  ziprec::TCentralDirectory Directory;
  ziprec::TCentralFields Where;
  // The test expects the first header written with empty central fields, so Add must keep the
  // fields it had at its call, not Where's later offset of 40.
  Directory.Add(SomeFields(), Where, "a");
  Where.FLocalOffset = 40;
  Directory.Add(SomeFields(), Where, "bc");
  EXPECT_EQ(Directory.Count(), 2u);
  // Each central header takes 46 fixed bytes plus its name, so 46 + 1 + 46 + 2 = 95.
  EXPECT_EQ(Directory.Size(), 46u * 2 + 3);

  Bytes Out;
  // Finish writes the stored headers and then an end record that takes 0x1234 as the directory's
  // offset and "z" as its comment.
  Directory.Finish(Out, 0x1234, "z");
  Bytes Expected;
  ziprec::PutCentralHeader(Expected, SomeFields(), {}, "a");
  ziprec::PutCentralHeader(Expected, SomeFields(), Where, "bc");
  ziprec::TEndFields End;
  // The end record must carry the same count, 2, and size, 95, that Count and Size gave above.
  End.FEntriesHere = End.FEntriesTotal = 2;
  End.FDirectorySize = 46 * 2 + 3;
  End.FDirectoryOffset = 0x1234;
  ziprec::PutEndRecord(Expected, End, "z");
  EXPECT_EQ(Out, Expected);
}
