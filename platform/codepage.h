#pragma once
// Text conversions between the Windows ANSI code page (1252), the OEM code
// page (437), UTF-8 (names on disk) and UTF-16.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

std::string OemToAnsi(std::string_view Oem);
std::string AnsiToOem(std::string_view Ansi);
std::string AnsiToUtf8(std::string_view Ansi);
std::string Utf8ToAnsi(std::string_view Utf8);  // '?' where nothing fits
// The ANSI form of a host name or path, without best fit: Ansi receives the
// text with '?' for each character that has no byte of its own in the code
// page (or bytes that are no UTF-8), and the answer says whether there was
// none. A best-fit letter would name another file (U+2215 would become '/').
bool Utf8ToAnsiExact(std::string_view Utf8, std::string& Ansi);
std::u16string AnsiToUtf16(std::string_view Ansi);
std::string Utf16ToAnsi(std::u16string_view Text);  // '?' where nothing fits
// The ANSI form of UTF-16 text, without best fit: false when some character
// has no byte of its own in the code page (Ansi then holds '?' for it).
bool Utf16ToAnsiExact(std::u16string_view Text, std::string& Ansi);
// UTF-16 and UTF-8 both ways, every character kept. Utf16ToUtf8Exact answers
// false when the text holds a surrogate that is not half of a pair (Utf8
// then holds U+FFFD for it); Utf8ToUtf16 gives U+FFFD for bytes that are no UTF-8.
bool Utf16ToUtf8Exact(std::u16string_view Text, std::string& Utf8);
std::u16string Utf8ToUtf16(std::string_view Utf8);

// UTF-16 units as bytes, little-endian (as hives and message tables store
// them), and back. Decoding ignores an odd last byte; neither adds nor
// removes a terminating NUL.
std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view Text);
std::u16string Utf16LeText(std::span<const std::uint8_t> Data);

// The value of a hexadecimal digit (either letter case), -1 for another character.
int HexDigit(char C);
// Data as hexadecimal digits, two a byte, first byte first, in lower case
// (upper case when Upper).
std::string HexOfBytes(std::span<const std::uint8_t> Data, bool Upper = false);
// Value as eight lower-case hexadecimal digits, as CRC-32s are written.
std::string Hex32(std::uint32_t Value);

// The lines of Text, each without its '\n' (a '\r' before it stays): a
// last line without '\n' is one too, nothing follows a final '\n'. The views
// point into Text.
std::vector<std::string_view> SplitLines(std::string_view Text);

// Upper-cases ANSI text as the system's locale-aware upper-casing does for
// code page 1252 (accented letters too).
std::string AnsiUpper(std::string_view Ansi);
// Upper-cases the ASCII letters only.
std::string AsciiUpper(std::string_view Text);

}  // namespace plat
