// The hive store alone: grammar, escaping, order and lossless writing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry_hive.h"
#include "support/fixtures.h"
#include "support/host_files.h"

namespace {

using plat::hive::Hive;
using plat::hive::HiveKey;
using plat::hive::HiveValue;

// Encodes Text as UTF-16 little-endian, low byte first, and appends a two-byte terminator, as
// string values are stored: u"x" gives 78 00 00 00.
std::vector<std::uint8_t> Utf16Data(std::u16string_view Text) {
  std::vector<std::uint8_t> D;
  for (char16_t C : Text) {
    D.push_back(static_cast<std::uint8_t>(C & 0xFF));
    D.push_back(static_cast<std::uint8_t>(C >> 8));
  }
  D.push_back(0);
  D.push_back(0);
  return D;
}

// Walks Path from the root one backslash-separated name at a time and returns null as soon as a
// name is missing. An empty Path looks up a subkey with an empty name rather than returning the
// root, and a trailing backslash does the same at the last level.
const HiveKey* KeyAt(const Hive& H, std::u16string_view Path) {
  const HiveKey* K = &H.Root;
  std::size_t Start = 0;
  while (K != nullptr && Start <= Path.size()) {
    const std::size_t Sep = Path.find(u'\\', Start);
    // The last name runs to the end of Path; the others stop at their separator.
    K = K->FindSubKey(Path.substr(Start, Sep == std::u16string_view::npos ? Path.npos : Sep - Start));
    if (Sep == std::u16string_view::npos) break;
    Start = Sep + 1;
  }
  return K;
}

// Every constructed text starts with this header: the format line, the comment line with its
// doubled backslash, a blank line and the arch tag that ParseHive stores in Arch.
constexpr const char* kHead = "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";

// Parametrised over the known sets of hive files; THiveSetName names each instance.
class RealHives : public ::testing::TestWithParam<testsupport::THiveSet> {};
INSTANTIATE_TEST_SUITE_P(Wine, RealHives, ::testing::ValuesIn(testsupport::kWineHiveSets), testsupport::THiveSetName());

TEST_P(RealHives, RoundTripByteForByte) {
  const std::string Dir = testsupport::HiveSetFolder(GetParam());
  // A set with no folder on this machine is skipped, not failed.
  if (Dir.empty()) GTEST_SKIP() << testsupport::HiveSetAbsent(GetParam()) << " to compare with";
  for (const char* Name : {"system.reg", "user.reg", "userdef.reg"}) {
    const std::string Text = testsupport::ReadHostFile(Dir + "/" + Name);
    ASSERT_FALSE(Text.empty()) << Name;
    Hive H;
    std::string Error;
    // The second argument of ParseHive is the time given to keys that carry no stamp, as
    // AcceptsTheLinesWineAccepts shows; here it is 1.
    ASSERT_TRUE(plat::hive::ParseHive(Text, 1, H, Error)) << Name << ": " << Error;
    EXPECT_EQ(H.Arch, "win64") << Name;
    // Without its second argument, SerializeHive must give the text back byte for byte.
    EXPECT_EQ(plat::hive::SerializeHive(H), Text) << Name;
    // Written entirely from the tree, the file is still what Wine wrote: the
    // writer itself speaks Wine's format (escapes, wrapping, order, sections).
    EXPECT_EQ(plat::hive::SerializeHive(H, true), Text) << Name;
  }
}

}  // namespace

namespace {

// One value line, the type expected after parsing and the exact data bytes.
struct ValueCase {
  const char* Line;
  std::uint32_t Type;
  std::vector<std::uint8_t> Data;
};

std::vector<std::uint8_t> Str(std::u16string_view Text) { return Utf16Data(Text); }

TEST(HiveFormat, ReadsEveryValueForm) {
  // \x reads at most four hex digits, so \x00e9a1 is é followed by "a1", and a surrogate pair is
  // written as two \x escapes. Raw UTF-8 bytes become one character. \1 and \001 are octal, the
  // latter followed by a literal 1. \x with no digits gives x, the unknown \q gives q, and \e
  // gives 0x1b. dword takes fewer than eight digits, hex bytes allow spaces and single digits, and
  // a backslash at the end of a line continues a hex list.
  const ValueCase Cases[] = {
      {"\"v\"=\"C:\\\\Caf\\xe9\\\\dir \\\"q\\\" end\"", 1, Str(u"C:\\Caf\u00e9\\dir \"q\" end")},
      {"\"v\"=str:\"plain\"", 1, Str(u"plain")},
      {"\"v\"=\"\\x00e9a1\"", 1, Str(u"\u00e9a1")},
      {"\"v\"=\"a\\xd83d\\xde00b\"", 1, Str(u"a\U0001F600b")},
      {"\"v\"=\"Caf\xc3\xa9 raw\"", 1, Str(u"Caf\u00e9 raw")},
      {"\"v\"=\"a\\1b\\0011\\x\\q\\t\\e\"", 1, Str(u"a\u0001b\u00011x" u"q\t\u001b")},
      {"\"v\"=str(2):\"%ProgramFiles%\\\\Z\"", 2, Str(u"%ProgramFiles%\\Z")},
      {"\"v\"=str(7):\"one\\0two\\0\"", 7, Str(std::u16string(u"one\0two\0", 8))},
      {"\"v\"=str(7):\"\"", 7, Str(u"")},
      {"\"v\"=dword:0000002a", 4, {0x2a, 0, 0, 0}},
      {"\"v\"=dword:2A", 4, {0x2a, 0, 0, 0}},
      {"\"v\"=hex:00,ff,10", 3, {0x00, 0xff, 0x10}},
      {"\"v\"=hex: 0 , ff ,1", 3, {0x00, 0xff, 0x01}},
      {"\"v\"=hex(0):", 0, {}},
      {"\"v\"=hex(b):88,77,66,55,44,33,22,11", 11, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}},
      {"\"v\"=hex(ffff0007):01", 0xffff0007u, {0x01}},
      {"\"v\"=hex(2):41,00,00,00", 2, {0x41, 0, 0, 0}},
      {"\"v\"=hex:01,02,\\\n    03,\\\n  04", 3, {1, 2, 3, 4}},
      {"\"v\" = \"spaced\"", 1, Str(u"spaced")},
  };
  // Each case sits alone under key K in a fresh text and must parse to exactly one value with
  // nothing kept.
  for (const ValueCase& C : Cases) {
    const std::string Text = std::string(kHead) + "\n[K] 1\n" + C.Line + "\n";
    Hive H;
    std::string Error;
    ASSERT_TRUE(plat::hive::ParseHive(Text, 1, H, Error)) << C.Line << ": " << Error;
    const HiveKey* K = KeyAt(H, u"K");
    ASSERT_NE(K, nullptr);
    ASSERT_EQ(K->Values.size(), 1u) << C.Line;
    EXPECT_TRUE(K->Kept.empty()) << C.Line;
    EXPECT_EQ(K->Values[0].Type, C.Type) << C.Line;
    EXPECT_EQ(K->Values[0].Data, C.Data) << C.Line;
    // Writing back must reproduce even the uncommon spellings, such as dword:2A or hex: 0 , ff ,1.
    EXPECT_EQ(plat::hive::SerializeHive(H), Text) << C.Line;
  }
}

TEST(HiveFormat, WritesValuesAsWineDoes) {
  struct Case {
    HiveValue Value;
    const char* Line;
  };
  // é is written \xe9 but padded to \x00e9 when a hex digit follows, so that the reader's
  // four-digit limit stops in the right place. A dword of two bytes falls back to hex(4), an
  // odd-length string to hex(1) and an expandable string without terminator to hex(2). The empty
  // name is written @.
  const Case Cases[] = {
      {{u"Path", 1, Str(u"C:\\Caf\u00e9\\dir \"quoted\" end")}, "\"Path\"=\"C:\\\\Caf\\xe9\\\\dir \\\"quoted\\\" end\""},
      {{u"Name with \"quote\" and \\ back", 1, Str(u"x")}, "\"Name with \\\"quote\\\" and \\\\ back\"=\"x\""},
      {{u"HexNext", 1, Str(u"\u00e9a1")}, "\"HexNext\"=\"\\x00e9a1\""},
      {{u"Emoji", 1, Str(u"a\U0001F600b")}, "\"Emoji\"=\"a\\xd83d\\xde00b\""},
      {{u"Exp", 2, Str(u"%ProgramFiles%\\Z\u00e9")}, "\"Exp\"=str(2):\"%ProgramFiles%\\\\Z\\xe9\""},
      {{u"Multi", 7, Str(std::u16string(u"one\0two\0\u00e9\0", 10))}, "\"Multi\"=str(7):\"one\\0two\\0\\xe9\\0\""},
      {{u"Qw", 11, {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11}}, "\"Qw\"=hex(b):88,77,66,55,44,33,22,11"},
      {{u"multi\nline name", 1, Str(u"v")}, "\"multi\\nline name\"=\"v\""},
      {{u"Oct", 1, Str(std::u16string(u"a\u0001b\u00011", 5))}, "\"Oct\"=\"a\\1b\\0011\""},
      {{u"", 4, {0x2a, 0, 0, 0}}, "@=dword:0000002a"},
      {{u"Short", 4, {0x2a, 0}}, "\"Short\"=hex(4):2a,00"},
      {{u"Odd", 1, {0x41, 0x00, 0x42}}, "\"Odd\"=hex(1):41,00,42"},
      {{u"Unterminated", 2, {0x41, 0x00}}, "\"Unterminated\"=hex(2):41,00"},
      {{u"Empty", 3, {}}, "\"Empty\"=hex:"},
      {{u"FilterData", 3, std::vector<std::uint8_t>(46, 0xab)},
       "\"FilterData\"=hex:ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n"
       "  ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,ab,\\\n  ab"},
  };
  for (const Case& C : Cases) EXPECT_EQ(plat::hive::FormatValue(C.Value), C.Line);
  // The second argument names extra characters to escape besides the backslash, here the brackets
  // that a name inside a section header needs escaped.
  EXPECT_EQ(plat::hive::EscapeText(u"Br]acket[\\x", "[]"), "Br\\]acket\\[\\\\x");
}

TEST(HiveFormat, KeepsWhatItDoesNotUnderstand) {
  // A section whose #time and #class tags are understood, mixed with an unknown tag, a comment, a
  // stray line and two values whose type or data cannot be read, after an unknown global line.
  const std::string Text = std::string(kHead) +
                           "#unknown-global\n"
                           "\n[Software\\\\Odd] 1700000000\n"
                           "#time=1da0000000000000\n"
                           "#class=\"My \\\"class\\\"\"\n"
                           "#future-option\n"
                           "; a comment\n"
                           "garbage line\n"
                           "\"X\"=bogus:\"x\"\n"
                           "\"Y\"=hex:zz\n"
                           "\"Good\"=\"1\"\n";
  Hive H;
  std::string Error;
  ASSERT_TRUE(plat::hive::ParseHive(Text, 1, H, Error)) << Error;
  // const_cast because KeyAt returns a const pointer and the test changes the key.
  HiveKey* K = const_cast<HiveKey*>(KeyAt(H, u"Software\\Odd"));
  ASSERT_NE(K, nullptr);
  EXPECT_EQ(K->Class, u"My \"class\"");
  EXPECT_EQ(K->FileTime, 0x1da0000000000000ULL);
  ASSERT_EQ(K->Values.size(), 1u);
  // Lines that are not understood are kept in their order, and the bad values are not turned into
  // values; only "Good" is.
  EXPECT_EQ(K->Kept, (std::vector<std::string>{"#future-option", "; a comment", "garbage line", "\"X\"=bogus:\"x\"", "\"Y\"=hex:zz"}));
  EXPECT_EQ(plat::hive::SerializeHive(H), Text);
  // Rewritten from the tree, the key keeps those lines, with a fresh time.
  K->Touch(0x1dd8b877096ac5aULL);
  K->PutValue({u"Added", 4, {1, 0, 0, 0}});
  const std::string Rewritten = plat::hive::SerializeHive(H);
  // Kept lines come after the key's tags and before the values, and "Added" sorts before "Good".
  EXPECT_EQ(Rewritten, std::string(kHead) + "#unknown-global\n"
                           "\n[Software\\\\Odd] 1797224171\n"
                           "#time=1dd8b877096ac5a\n"
                           "#class=\"My \\\"class\\\"\"\n"
                           "#future-option\n; a comment\ngarbage line\n\"X\"=bogus:\"x\"\n\"Y\"=hex:zz\n"
                           "\"Added\"=dword:00000001\n\"Good\"=\"1\"\n");
}

// A kept line ending in carriage returns comes back with all of them, however
// often the key is written from its tree (one used to be lost per save).
TEST(HiveFormat, KeptLinesKeepTheirCarriageReturns) {
  // One line holds three carriage returns and another ends "garbage" with one; each round writes
  // from the tree and parses the result again, three times in all.
  std::string Text = std::string(kHead) + "\n[Software\\\\Odd] 1700000000\n\r\r\r\ngarbage\r\n\"Good\"=\"1\"\n";
  for (int Save = 0; Save < 3; ++Save) {
    Hive H;
    std::string Error;
    ASSERT_TRUE(plat::hive::ParseHive(Text, 1, H, Error)) << Error;
    const HiveKey* K = KeyAt(H, u"Software\\Odd");
    ASSERT_NE(K, nullptr);
    // Only the newline is removed from a kept line; every carriage return stays after every save.
    EXPECT_EQ(K->Kept, (std::vector<std::string>{"\r\r\r", "garbage\r"})) << "after save " << Save;
    Text = plat::hive::SerializeHive(H, true);
  }
}

// A key keeps the first spelling of its name met in the file; a later
// section that spells it otherwise is written with that spelling, so that a
// save, which puts sections in name order, reads back into the same names.
TEST(HiveFormat, APathSpelledOtherwiseIsSavedWithTheKeysSpelling) {
  // Software and SOFTWARE name one key, compared without case, whose first spelling is Software.
  const std::string Text = std::string(kHead) +
                           "\n[Software\\\\Zed] 1700000000\n\"a\"=\"1\"\n"
                           "\n[SOFTWARE\\\\Abc] 1700000000\n\"b\"=\"2\"\n";
  for (const bool FromTree : {false, true}) {
    Hive H;
    std::string Error;
    ASSERT_TRUE(plat::hive::ParseHive(Text, 1, H, Error)) << Error;
    const std::string Saved = plat::hive::SerializeHive(H, FromTree);
    // Both the plain writer and the one working from the tree must spell the second section with
    // the key's own spelling.
    EXPECT_NE(Saved.find("[Software\\\\Abc]"), std::string::npos) << Saved;
    Hive Again;
    ASSERT_TRUE(plat::hive::ParseHive(Saved, 1, Again, Error)) << Error;
    // Read again, there is one root subkey spelled Software, not a second key from the other
    // spelling.
    ASSERT_EQ(Again.Root.SubKeys.size(), 1u);
    EXPECT_TRUE(Again.Root.SubKeys[0]->Name == u"Software") << "from the tree: " << FromTree;
  }
}

TEST(HiveFormat, RootKeyValuesLiveInAnEmptyPathSection) {
  // What Wine writes after a value was stored on the root of HKEY_CURRENT_USER.
  const std::string Text = std::string(kHead) +
                           "\n[] 1797230088\n#time=1dd8b9537636172\n\"RootVal\"=\"x\"\n"
                           "\n[Software] 1797230088\n#time=1dd8b9537636172\n";
  Hive H;
  std::string Error;
  ASSERT_TRUE(plat::hive::ParseHive(Text, 1, H, Error)) << Error;
  ASSERT_NE(H.Root.FindValue(u"RootVal"), nullptr);
  EXPECT_EQ(H.Root.FindValue(u"RootVal")->Data, Str(u"x"));
  EXPECT_EQ(plat::hive::SerializeHive(H), Text);
  EXPECT_EQ(plat::hive::SerializeHive(H, true), Text);
  // A value stored on the root is written, not dropped.
  H.Root.PutValue({u"Added", 1, Str(u"y")});
  H.Root.Touch(0x1dd8b9537636172ULL);
  EXPECT_EQ(plat::hive::SerializeHive(H),
            std::string(kHead) + "\n[] 1797230088\n#time=1dd8b9537636172\n\"Added\"=\"y\"\n\"RootVal\"=\"x\"\n"
                                 "\n[Software] 1797230088\n#time=1dd8b9537636172\n");
}

// A key whose time lies past 2106 (a hive's "#time" may say anything) is
// written with the seconds in 32 bits, as Wine writes them, and loads again
// with its whole time.
TEST(HiveFormat, AFarFutureTimeIsWrittenSoThatItLoadsAgain) {
  // The #time here lies far past what the 32-bit seconds in the header can hold.
  const std::string Text = std::string(kHead) + "\n[Software\\\\Late] 1797224168\n#time=1dd8b8276e792312\n\"V\"=\"1\"\n";
  Hive H;
  std::string Error;
  ASSERT_TRUE(plat::hive::ParseHive(Text, 1, H, Error)) << Error;
  const std::string Saved = plat::hive::SerializeHive(H, true);
  // The header seconds are derived again from #time and cut to 32 bits, so they no longer match
  // the header read in, while #time keeps the whole FILETIME.
  EXPECT_NE(Saved.find("[Software\\\\Late] 1559193644\n#time=1dd8b8276e792312\n"), std::string::npos) << Saved;
  Hive Again;
  ASSERT_TRUE(plat::hive::ParseHive(Saved, 1, Again, Error)) << Error;
  ASSERT_NE(KeyAt(Again, u"Software\\Late"), nullptr);
  // Loading takes the time from #time, not from the cut seconds in the header.
  EXPECT_EQ(KeyAt(Again, u"Software\\Late")->FileTime, 0x1dd8b8276e792312ULL);
}

TEST(HiveFormat, RefusesWhatCannotBeKept) {
  // In order: a leading UTF-8 byte order mark, another format version, an empty text, an unknown
  // arch, a section header with no closing bracket, and a path with an empty name between two
  // separators.
  const std::string Bad[] = {
      "\xEF\xBB\xBFWINE REGISTRY Version 2\n",
      "WINE REGISTRY Version 1\n",
      "",
      "WINE REGISTRY Version 2\n#arch=win128\n",
      "WINE REGISTRY Version 2\n[Software\\\\Open\n",
      "WINE REGISTRY Version 2\n[Software\\\\\\\\Twice] 1\n",
  };
  for (const std::string& Text : Bad) {
    Hive H;
    std::string Error;
    EXPECT_FALSE(plat::hive::ParseHive(Text, 1, H, Error)) << Text;
    // A refusal always comes with an error text.
    EXPECT_FALSE(Error.empty());
  }
}

TEST(HiveFormat, AcceptsTheLinesWineAccepts) {
  // Wine's loader ignores what follows a key's time stamp and a value's data,
  // and reads the stamp as a 32-bit count of seconds.
  struct Case {
    const char* KeyLine;
    std::uint64_t Seconds;  // 0: no stamp, the load time
  };
  // Only the leading digits of a stamp count. 4294967297 is 2^32 + 1 and keeps 1 after the cut,
  // while a number past 64 bits gives 0xFFFFFFFF.
  const Case Cases[] = {
      {"[K] 1797233353 junk", 1797233353},
      {"[K] 12x", 12},
      {"[K]1797233353", 1797233353},
      {"[K] junk", 0},
      {"[K] 4294967297", 1},                                   // cut to 32 bits
      {"[K] 123456789012345678901234567890", 0xFFFFFFFFu},   // past 64 bits
  };
  // The FileTime that a key with no readable stamp gets, kept apart from any real stamp so the
  // case can be told.
  constexpr std::uint64_t LoadTime = 42;
  for (const Case& C : Cases) {
    const std::string Text = std::string(kHead) + "\n" + C.KeyLine + "\n" +
                             "\"d\"=\"1\" ;c\n"
                             "\"e\"=dword:0000002a ; the answer\n"
                             "@=str(2):\"%x%\"\t# trailing\n";
    Hive H;
    std::string Error;
    ASSERT_TRUE(plat::hive::ParseHive(Text, LoadTime, H, Error)) << C.KeyLine << ": " << Error;
    const HiveKey* K = KeyAt(H, u"K");
    ASSERT_NE(K, nullptr) << C.KeyLine;
    // A stamp becomes a FILETIME through FileTimeOfUnixSeconds; with no stamp the key takes
    // LoadTime unchanged.
    EXPECT_EQ(K->FileTime, C.Seconds == 0 ? LoadTime : plat::hive::FileTimeOfUnixSeconds(C.Seconds)) << C.KeyLine;
    EXPECT_TRUE(K->Kept.empty()) << C.KeyLine;
    ASSERT_EQ(K->Values.size(), 3u) << C.KeyLine;
    EXPECT_EQ(K->FindValue(u"d")->Data, Str(u"1"));
    EXPECT_EQ(K->FindValue(u"e")->Data, (std::vector<std::uint8_t>{0x2a, 0, 0, 0}));
    EXPECT_EQ(K->FindValue(u"")->Data, Str(u"%x%"));
    EXPECT_EQ(plat::hive::SerializeHive(H), Text);  // unchanged, the key keeps its lines
  }
}

TEST(HiveFormat, LoadsManyUnsortedValuesInOrder) {
  // 200,000 values in descending order, every tenth given again later with
  // another spelling and data: sorted once, merged (first spelling, last data).
  constexpr int Count = 200000;
  // The names run from v199999 down to v000000, each with data 1.
  std::string Text = std::string(kHead) + "\n[Big] 1\n";
  auto Name = [](int I) {
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, "v%06d", I);
    return std::string(Buf);
  };
  for (int I = Count - 1; I >= 0; --I) Text += "\"" + Name(I) + "\"=dword:00000001\n";
  // Every tenth name comes again with a capital V and data 2. It matches the earlier value without
  // case, which keeps its lower-case spelling but takes data 2.
  for (int I = 0; I < Count; I += 10) Text += "\"V" + Name(I).substr(1) + "\"=dword:00000002\n";
  Hive H;
  std::string Error;
  ASSERT_TRUE(plat::hive::ParseHive(Text, 1, H, Error)) << Error;
  const HiveKey* K = KeyAt(H, u"Big");
  ASSERT_NE(K, nullptr);
  // The values end in ascending order, one per name, 200,000 in all.
  ASSERT_EQ(K->Values.size(), static_cast<std::size_t>(Count));
  for (int I = 0; I < Count; ++I) {
    const std::string N = Name(I);
    const HiveValue& V = K->Values[static_cast<std::size_t>(I)];
    ASSERT_EQ(V.Name, std::u16string(N.begin(), N.end())) << I;
    ASSERT_EQ(V.Data[0], I % 10 == 0 ? 2 : 1) << I;
  }
}

TEST(HiveFormat, OrdersNamesAsWineDoes) {
  Hive H;
  std::string Error;
  ASSERT_TRUE(plat::hive::ParseHive(std::string(kHead) + "\n[K] 1\n", 1, H, Error));
  HiveKey* K = const_cast<HiveKey*>(KeyAt(H, u"K"));
  // Put in scrambled order; each PutValue lands in its sorted place.
  for (const char16_t* N : {u"Zeta", u"alpha", u"Mid", u"beta", u"_under", u"10", u"9", u"B", u"a", u"\u00d6lfass", u"zz", u""})
    K->PutValue({N, 1, Str(u"x")});
  K->PutValue({u"ZETA", 1, Str(u"y")});  // same name: keeps the first spelling
  std::vector<std::u16string> Order;
  for (const HiveValue& V : K->Values) Order.push_back(V.Name);
  // Names compare without case as if lower-cased, so "_under" (0x5F) precedes "a" (0x61) and
  // follows the digits. "10" precedes "9" because digits compare as text. The empty name comes
  // first and Ö comes after every ASCII letter.
  EXPECT_EQ(Order, (std::vector<std::u16string>{u"", u"10", u"9", u"_under", u"a", u"alpha", u"B", u"beta", u"Mid", u"Zeta",
                                                u"zz", u"\u00d6lfass"}));
  // The later ZETA replaced the data but the name stayed Zeta.
  EXPECT_EQ(K->FindValue(u"zeta")->Data, Str(u"y"));
  bool Created = false;
  for (const char16_t* N : {u"Zulu", u"alpha", u"Beta", u"2nd"}) K->AddSubKey(N, Created);
  // BETA matches Beta, so no key is created and Created comes back false.
  K->AddSubKey(u"BETA", Created);
  EXPECT_FALSE(Created);
  std::vector<std::u16string> Keys;
  for (const auto& S : K->SubKeys) Keys.push_back(S->Name);
  EXPECT_EQ(Keys, (std::vector<std::u16string>{u"2nd", u"alpha", u"Beta", u"Zulu"}));
}

TEST(HiveFormat, MergesDuplicatesAndReadsCrLf) {
  // CRLF line endings throughout, with [Dup] and [DUP] in separate sections and [Other] between
  // them.
  const std::string Text = std::string("WINE REGISTRY Version 2\r\n#arch=win32\r\n\r\n") +
                           "[Dup] 1\r\n\"A\"=\"1\"\r\n\r\n[Other] 2\r\n\r\n[DUP] 3\r\n\"a\"=\"2\"\r\n";
  Hive H;
  std::string Error;
  ASSERT_TRUE(plat::hive::ParseHive(Text, 1, H, Error)) << Error;
  EXPECT_EQ(H.Arch, "win32");
  const HiveKey* K = KeyAt(H, u"dup");
  ASSERT_NE(K, nullptr);
  // Both sections merge into one key with the first spelling, Dup; value a meets A, which keeps
  // its spelling but takes the later data 2.
  EXPECT_EQ(K->Name, u"Dup");
  ASSERT_EQ(K->Values.size(), 1u);
  EXPECT_EQ(K->Values[0].Name, u"A");
  EXPECT_EQ(K->Values[0].Data, Str(u"2"));
  // Written back, nothing is lost: the merged sections stay together.
  Hive Again;
  // Written and parsed again, the data 2 survives and Other is still there.
  ASSERT_TRUE(plat::hive::ParseHive(plat::hive::SerializeHive(H), 1, Again, Error)) << Error;
  EXPECT_EQ(KeyAt(Again, u"Dup")->Values[0].Data, Str(u"2"));
  EXPECT_NE(KeyAt(Again, u"Other"), nullptr);
}

}  // namespace
