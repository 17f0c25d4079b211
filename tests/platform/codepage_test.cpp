// ANSI (1252), OEM (437), UTF-8 and UTF-16 conversions and upper-casing.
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

TEST(CodePage, UpperCasing) {
  EXPECT_EQ(plat::AnsiUpper("abc\xE9\xFF\x9A\xE0\xDF\xB5 1"), "ABC\xC9\x9F\x8A\xC0\xDF\xB5 1");
  EXPECT_EQ(plat::AsciiUpper("abc\xE9z"), "ABC\xE9Z");
}

}  // namespace
