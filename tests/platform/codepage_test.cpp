// ANSI (1252), OEM (437), UTF-8 and UTF-16 conversions and upper-casing.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace {

TEST(CodePage, OemAndAnsiConvertTheLettersBothHave) {
  EXPECT_EQ(plat::OemToAnsi("\x81"), "\xFC");        // ü
  EXPECT_EQ(plat::OemToAnsi("\x9B"), "\xA2");        // ¢
  EXPECT_EQ(plat::OemToAnsi("\x84\x94\xE1"), "\xE4\xF6\xDF");  // ä ö ß
  EXPECT_EQ(plat::OemToAnsi("README.TXT"), "README.TXT");
  EXPECT_EQ(plat::AnsiToOem("\xFC\xA2"), "\x81\x9B");
  EXPECT_EQ(plat::AnsiToOem("\xC0"), "A");           // À: best fit
  EXPECT_EQ(plat::AnsiToOem("\x80"), "?");           // €: nothing fits
  EXPECT_EQ(plat::OemToAnsi("\xC9"), "?");           // a box-drawing corner
}

TEST(CodePage, AnsiAndUtf8) {
  EXPECT_EQ(plat::AnsiToUtf8("\x80"), "\xE2\x82\xAC");
  EXPECT_EQ(plat::AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(plat::Utf8ToAnsi("\xE2\x82\xAC caf\xC3\xA9"), "\x80 caf\xE9");
  EXPECT_EQ(plat::Utf8ToAnsi("\xE4\xB8\x81"), "?");  // a CJK character
  EXPECT_EQ(plat::Utf8ToAnsi("a\xC3"), "a?");        // broken UTF-8
  // Every byte survives the trip through UTF-8 and UTF-16.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(plat::Utf8ToAnsi(plat::AnsiToUtf8(all)), all);
  EXPECT_EQ(plat::Utf16ToAnsi(plat::AnsiToUtf16(all)), all);
}

TEST(CodePage, Utf16) {
  EXPECT_EQ(plat::AnsiToUtf16("A\x80"), (std::u16string{u'A', u'\u20AC'}));
  EXPECT_EQ(plat::Utf16ToAnsi(u"\u00E9\U0001F600\u0416"), "\xE9??");
}

// Text outside the code page: UTF-16 and UTF-8 carry every character both
// ways; only a surrogate without its other half has no UTF-8 form, and the
// exact ANSI form fails for every character the code page lacks.
TEST(CodePage, Utf16AndUtf8KeepEveryCharacter) {
  struct Case {
    std::u16string Utf16;
    std::string Utf8;
    bool Whole;     // UTF-8 carries it
    bool InAnsi;    // the code page carries it
  } Cases[] = {
      {u"C:\\Caf\u00e9", "C:\\Caf\xC3\xA9", true, true},
      {u"C:\\\u041f\u0443\u0442\u0438;C:\\\u6587", "C:\\\xD0\x9F\xD1\x83\xD1\x82\xD0\xB8;C:\\\xE6\x96\x87", true, false},
      {u"\U0001D518", "\xF0\x9D\x94\x98", true, false},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3), true, true},
      {std::u16string(1, char16_t(0xD800)) + u"x", "\xEF\xBF\xBDx", false, false},
      {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD", false, false},
  };
  for (const Case& C : Cases) {
    std::string Utf8, Ansi;
    EXPECT_EQ(plat::Utf16ToUtf8Exact(C.Utf16, Utf8), C.Whole) << C.Utf8;
    EXPECT_EQ(Utf8, C.Utf8);
    if (C.Whole) {
      EXPECT_EQ(plat::Utf8ToUtf16(C.Utf8), C.Utf16) << C.Utf8;
    }
    EXPECT_EQ(plat::Utf16ToAnsiExact(C.Utf16, Ansi), C.InAnsi) << C.Utf8;
    if (C.InAnsi) {
      EXPECT_EQ(plat::AnsiToUtf16(Ansi), C.Utf16) << C.Utf8;
    }
  }
  EXPECT_EQ(plat::Utf8ToUtf16("a\xFF" "b"), u"a\uFFFDb");  // no UTF-8
}

TEST(CodePage, UpperCasing) {
  EXPECT_EQ(plat::AnsiUpper("abc\xE9\xFF\x9A\xE0\xDF\xB5 1"), "ABC\xC9\x9F\x8A\xC0\xDF\xB5 1");
  EXPECT_EQ(plat::AsciiUpper("abc\xE9z"), "ABC\xE9Z");
}

}  // namespace

namespace {

TEST(CodePage, HexDigitsOfBytesAndOfCrcs) {
  const std::vector<std::uint8_t> Bytes = {0x00, 0x0F, 0xA0, 0xFF, 0x5C};
  EXPECT_EQ(plat::HexOfBytes(Bytes), "000fa0ff5c");
  EXPECT_EQ(plat::HexOfBytes(Bytes, true), "000FA0FF5C");
  EXPECT_EQ(plat::HexOfBytes({}), "");
  EXPECT_EQ(plat::Hex32(0), "00000000");
  EXPECT_EQ(plat::Hex32(0x1A2B3C4D), "1a2b3c4d");
  EXPECT_EQ(plat::Hex32(0xFFFFFFFF), "ffffffff");
  // Digits read back to the bytes they were made of.
  const std::string Text = plat::HexOfBytes(Bytes, true);
  for (std::size_t I = 0; I < Bytes.size(); ++I)
    EXPECT_EQ(plat::HexDigit(Text[2 * I]) * 16 + plat::HexDigit(Text[2 * I + 1]), Bytes[I]) << I;
}

TEST(CodePage, SplitsTextIntoLines) {
  using TLines = std::vector<std::string_view>;
  const struct {
    const char* Name;
    std::string_view Text;
    TLines Lines;
  } Cases[] = {
      {"empty", "", {}},
      {"one line without a break", "a", {"a"}},
      {"one line with a break", "a\n", {"a"}},
      {"a last line without a break", "a\nbc", {"a", "bc"}},
      {"empty lines kept", "\n\na\n\n", {"", "", "a", ""}},
      {"carriage returns stay", "a\r\nb\r", {"a\r", "b\r"}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TLines Lines = plat::SplitLines(Case.Text);
    EXPECT_EQ(Lines, Case.Lines);
    // Views into the text itself.
    for (const std::string_view Line : Lines)
      EXPECT_TRUE(Line.data() >= Case.Text.data() && Line.data() + Line.size() <= Case.Text.data() + Case.Text.size());
  }
}

}  // namespace
