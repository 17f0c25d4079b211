/*
 * Checks the string tables that hold the engine's messages and the exceptions whose texts come
 * from them. Tables linked into the program are found by name and read by id. Small tables built
 * in memory by Table exercise cutting text into fixed buffers, a bad magic, missing names and ids,
 * and a resource that cannot be read. The last test checks the formatted text and code of some
 * engine errors, and how ArClassifyCurrentError sorts the exception in flight into a class and
 * code.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "engine/constants.h"
#include "engine/errors.h"
#include "engine/string_resource.h"
#include "support/bytes.h"
#include "platform/exceptions.h"

using namespace ar;

namespace {
// A table block from (id, text) pairs.
testsupport::Bytes Table(const char* Magic, const std::vector<std::pair<std::int32_t, std::string>>& Entries) {
  // Layout: a 4-byte magic, a 32-bit count, 12 index bytes per entry (id, offset, length), then
  // the texts as 16-bit units.
  testsupport::Bytes b(Magic, Magic + 4);
  testsupport::Put32(b, static_cast<std::uint32_t>(Entries.size()));
  // Text starts after the 8-byte header and the index, so with one entry the first text begins at
  // byte 20.
  std::uint32_t offset = 8 + 12 * static_cast<std::uint32_t>(Entries.size());
  for (const auto& [id, text] : Entries) {
    testsupport::Put32(b, static_cast<std::uint32_t>(id));
    testsupport::Put32(b, offset);
    testsupport::Put32(b, static_cast<std::uint32_t>(text.size()));
    // Offsets count bytes and lengths count characters, hence the factor 2: a 3-character text
    // moves the next offset by 6.
    offset += 2 * static_cast<std::uint32_t>(text.size());
  }
  for (const auto& e : Entries) {
    // Each char becomes one 16-bit unit with a zero high byte, so only single-byte text is stored
    // faithfully.
    for (char c : e.second) testsupport::Put16(b, static_cast<std::uint8_t>(c));
  }
  return b;
}
}  // namespace

TEST(StringTables, LinkedTablesHaveTheirSizes) {
  const TArResource* engine = ArProgramModule().Find("AR_STRINGS_ENGLISH");
  const TArResource* reader = ArProgramModule().Find("ARSRMGR_STRINGS");
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(engine->Size, 4568u);
  EXPECT_EQ(reader->Size, 320u);
  // Byte 4 follows the 4-byte magic and is where Table places the entry count.
  EXPECT_EQ(engine->Data[4], 79);
  EXPECT_EQ(reader->Data[4], 5);
}

TEST(StringTables, Lookups) {
  const TArStringResource& m = ArEngineMessages();
  EXPECT_EQ(m.MessageText(28), "Invalid file - not a PKZip file");
  EXPECT_EQ(m.MessageText(30), "");
  for (int id = 103; id <= 106; ++id) EXPECT_EQ(m.MessageText(id), "Reduced");
  EXPECT_EQ(m.MessageText(206), "VMS: request to write too many bytes [%d]");
  EXPECT_EQ(ArReaderMessages().MessageText(5), "Invalid string resource");

  char buffer[255];
  // MessageTextZ writes at most size-1 characters and a terminator: size 10 gives 9 characters,
  // size 1 only the terminator.
  EXPECT_STREQ(m.MessageTextZ(12, buffer, 255), "Insert the last disk in the spanned disk set");
  EXPECT_STREQ(m.MessageTextZ(12, buffer, 10), "Insert th");
  EXPECT_STREQ(m.MessageTextZ(12, buffer, 1), "");
  EXPECT_STREQ(m.MessageTextZ(31, buffer, 255), "");
}

// A long text cut to a small buffer is cut once, not shortened a unit at a
// time (which took minutes for a text of this length).
TEST(StringTables, LongTextIntoASmallBuffer) {
  const std::string Long(200000, 'w');
  testsupport::Bytes table = Table("STR0", {{4, "Ab" + Long}});
  TArResourceModule module{{{"LONG", table.data(), table.size()}}};
  TArStringResource r(module, "LONG");
  char buffer[4];
  // Of the 200,002-character text, the 4-byte buffer takes 3 characters and the terminator.
  EXPECT_STREQ(r.MessageTextZ(4, buffer, sizeof buffer), "Abw");
  EXPECT_STREQ(r.MessageTextZ(4, buffer, 1), "");
}

TEST(StringTables, BadMagicEmptyTableAndMissingNames) {
  testsupport::Bytes bad = Table("STR1", {{1, "a"}});
  testsupport::Bytes empty = Table("STR0", {});
  // Ids are full 32-bit values: -5 and 70000 are found exactly as stored.
  testsupport::Bytes some = Table("STR0", {{-5, "minus"}, {2, "two"}, {70000, "big"}});
  TArResourceModule module{{{"BAD", bad.data(), bad.size()},
                            {"EMPTY", empty.data(), empty.size()},
                            {"SOME", some.data(), some.size()}}};
  try {
    TArStringResource r(module, "BAD");
    // The magic is checked when the table is opened, not at the first lookup.
    FAIL() << "opened a table with a bad magic";
  } catch (const EStrResourceError& e) {
    EXPECT_STREQ(e.what(), "Invalid string resource");
  }
  try {
    TArStringResource r(module, "NONE");
    FAIL();
  } catch (const EStrResourceError& e) {
    EXPECT_STREQ(e.what(), "String resource not found: NONE");
  }
  TArStringResource e(module, "EMPTY");
  EXPECT_EQ(e.MessageText(1), "");
  TArStringResource s(module, "SOME");
  EXPECT_EQ(s.MessageText(-5), "minus");
  EXPECT_EQ(s.MessageText(70000), "big");
  // With ReportMissing set, id 3, which is not in the table, throws instead of returning text.
  s.ReportMissing = true;
  EXPECT_THROW(s.MessageText(3), EStrResourceError);
  // An empty name is accepted when the object is built; the failure shows only at the first
  // lookup.
  TArStringResource none(module, "");
  try {
    (void)none.MessageText(1);
    FAIL();
  } catch (const EStrResourceError& err) {
    EXPECT_STREQ(err.what(), "Cannot lock resource");
  }
}

TEST(EngineErrors, MessagesCodesAndClassification) {
  // The byte count and the file name are formatted into the message, and each class carries its
  // own fixed ErrorCode.
  EArVMSReadFail read(4096, "C:\\TEMP\\VMS1.TMP");
  EXPECT_STREQ(read.what(), "VMS: Failed to read 4096 bytes from swap file C:\\TEMP\\VMS1.TMP");
  EXPECT_EQ(read.ErrorCode, 204);
  EArVMSInvalidOrigin origin(3);
  EXPECT_STREQ(origin.what(), "VMS: invalid origin 3, should be 0, 1, 2");
  EXPECT_EQ(origin.ErrorCode, 201);
  EXPECT_STREQ(EArZipBadCRC().what(), "Failed CRC Check");
  EXPECT_EQ(EArZipBadCRC().ErrorCode, 23);

  struct Case {
    std::exception_ptr E;
    TArErrorClass Class;
    std::int32_t Code;
  };
  const Case cases[] = {
      {std::make_exception_ptr(EArUserAbort()), TArErrorClass::ecEngine, 9},
      {std::make_exception_ptr(EArException("Path not found")), TArErrorClass::ecEngine, 0},
      {std::make_exception_ptr(plat::EInOutError("x", 5)), TArErrorClass::ecInOut, 5},
      {std::make_exception_ptr(plat::EReadError()), TArErrorClass::ecFiler, 0},
      {std::make_exception_ptr(plat::EFCreateError("f", 5)), TArErrorClass::ecFileCreate, 0},
      {std::make_exception_ptr(plat::EFOpenError("f", 2)), TArErrorClass::ecFileOpen, 0},
      {std::make_exception_ptr(std::runtime_error("x")), TArErrorClass::ecOther, 0},
      {std::make_exception_ptr(42), TArErrorClass::ecOther, 0},
  };
  for (const Case& c : cases) {
    TArErrorClass cls = TArErrorClass::ecEngine;
    // -1 is a code no case expects, so each case's classifier must set it.
    std::int32_t code = -1;
    try {
      std::rethrow_exception(c.E);
    } catch (...) {
      // Called inside catch(...), it reads the exception in flight. Engine errors give their
      // ErrorCode, EInOutError passes on its OS code 5, file create and open errors set only the
      // class with code 0, and anything else, even a thrown int, is ecOther.
      ArClassifyCurrentError(cls, code);
    }
    EXPECT_EQ(cls, c.Class);
    EXPECT_EQ(code, c.Code);
  }
}
