// Code page conversions through the C library's iconv. For each single-byte
// code page the 256 byte values are converted to Unicode once; the way back
// uses that table first, then iconv's transliteration where it yields exactly
// one byte (the closest letter, as Windows' best-fit does), else '?'.
#include "platform/codepage.h"

#include <iconv.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace plat {
namespace {

locale_t Utf8Locale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (l == static_cast<locale_t>(nullptr)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return loc;
}

// Converts one code point to bytes of a code page with iconv; empty when the
// conversion fails. Transliteration is used when Translit is set.
std::string IconvFromCodePoint(const char* charset, char32_t cp, bool translit) {
  std::string to = std::string(charset) + (translit ? "//TRANSLIT" : "");
  // Transliteration follows the thread's locale; the UTF-8 one knows the
  // accented letters, the default "C" locale does not.
  locale_t loc = Utf8Locale();
  locale_t previous = loc != static_cast<locale_t>(nullptr) ? uselocale(loc) : static_cast<locale_t>(nullptr);
  struct Restore {
    locale_t Previous;
    ~Restore() {
      if (Previous != static_cast<locale_t>(nullptr)) uselocale(Previous);
    }
  } restore{previous};
  iconv_t cd = iconv_open(to.c_str(), "UTF-32LE");
  if (cd == reinterpret_cast<iconv_t>(-1)) return {};
  char in[4] = {static_cast<char>(cp & 0xFF), static_cast<char>((cp >> 8) & 0xFF),
                static_cast<char>((cp >> 16) & 0xFF), static_cast<char>((cp >> 24) & 0xFF)};
  char out[16];
  char* inp = in;
  std::size_t inLeft = 4;
  char* outp = out;
  std::size_t outLeft = sizeof(out);
  std::size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  std::string result;
  if (rc != static_cast<std::size_t>(-1) && inLeft == 0) {
    // Transliteration reports a lossy conversion through the count of
    // irreversible conversions; it still produced output.
    result.assign(out, static_cast<std::size_t>(outp - out));
  }
  iconv_close(cd);
  return result;
}

class SingleByteCodePage {
 public:
  explicit SingleByteCodePage(const char* charset) : FCharset(charset) {
    iconv_t cd = iconv_open("UTF-32LE", charset);
    for (int b = 0; b < 256; ++b) {
      char32_t cp = static_cast<char32_t>(b);  // undefined bytes map to the same code point
      if (cd != reinterpret_cast<iconv_t>(-1)) {
        char in = static_cast<char>(b);
        char out[8];
        char* inp = &in;
        std::size_t inLeft = 1;
        char* outp = out;
        std::size_t outLeft = sizeof(out);
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) && outp - out == 4) {
          cp = static_cast<unsigned char>(out[0]) | (static_cast<unsigned char>(out[1]) << 8) |
               (static_cast<unsigned char>(out[2]) << 16) |
               (static_cast<char32_t>(static_cast<unsigned char>(out[3])) << 24);
        }
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
      }
      FToUnicode[static_cast<std::size_t>(b)] = cp;
    }
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    // Lowest byte wins when two bytes share a code point.
    for (int b = 255; b >= 0; --b) FFromUnicode[FToUnicode[static_cast<std::size_t>(b)]] = static_cast<unsigned char>(b);
  }

  char32_t ToUnicode(unsigned char b) const { return FToUnicode[b]; }

  // The byte for a code point: exact, else a one-byte transliteration, else '?'.
  unsigned char FromUnicode(char32_t cp) {
    std::lock_guard<std::mutex> lock(FMutex);
    auto it = FFromUnicode.find(cp);
    if (it != FFromUnicode.end()) return it->second;
    unsigned char b = '?';
    std::string t = IconvFromCodePoint(FCharset, cp, true);
    if (t.size() == 1 && t[0] != '?') b = static_cast<unsigned char>(t[0]);
    FFromUnicode.emplace(cp, b);
    return b;
  }

 private:
  const char* FCharset;
  std::array<char32_t, 256> FToUnicode{};
  std::unordered_map<char32_t, unsigned char> FFromUnicode;
  std::mutex FMutex;
};

SingleByteCodePage& Ansi() {
  static SingleByteCodePage page("CP1252");
  return page;
}
SingleByteCodePage& Oem() {
  static SingleByteCodePage page("CP437");
  return page;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes UTF-8 into code points; a byte that does not start a well-formed
// sequence becomes U+FFFD (which then turns into '?').
std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t len = 0;
    char32_t cp = 0;
    char32_t min = 0;
    if (c < 0x80) { out += c; ++i; continue; }
    if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; min = 0x10000; }
    bool ok = len != 0 && i + len <= text.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (d & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) { out += U'\uFFFD'; ++i; continue; }
    out += cp;
    i += len;
  }
  return out;
}

// Decodes UTF-16 into code points; a surrogate that is not half of a pair
// stays as it is (the callers tell it apart).
std::u32string DecodeUtf16(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out += cp;
  }
  return out;
}

}  // namespace

std::string OemToAnsi(std::string_view Oem_) {
  std::string out;
  out.reserve(Oem_.size());
  for (char c : Oem_) {
    const char32_t cp = Oem().ToUnicode(static_cast<unsigned char>(c));
    out += static_cast<char>(cp < 0x80 ? static_cast<unsigned char>(cp) : Ansi().FromUnicode(cp));
  }
  return out;
}

std::string AnsiToOem(std::string_view Ansi_) {
  std::string out;
  out.reserve(Ansi_.size());
  for (char c : Ansi_) out += static_cast<char>(Oem().FromUnicode(Ansi().ToUnicode(static_cast<unsigned char>(c))));
  return out;
}

std::string AnsiToUtf8(std::string_view Ansi_) {
  std::string out;
  out.reserve(Ansi_.size());
  for (char c : Ansi_) AppendUtf8(out, Ansi().ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

namespace {

// The ANSI byte that stands for a code point: itself below 0x80, else the
// code page's (best-fit) byte.
unsigned char AnsiByteOf(char32_t cp) { return cp < 0x80 ? static_cast<unsigned char>(cp) : Ansi().FromUnicode(cp); }

// The code points in ANSI, '?' for each the code page cannot carry exactly;
// false when there was any.
bool AnsiExactOf(const std::u32string& Points, std::string& Ansi_) {
  Ansi_.clear();
  Ansi_.reserve(Points.size());
  bool exact = true;
  for (char32_t cp : Points) {
    unsigned char b = AnsiByteOf(cp);
    if (Ansi().ToUnicode(b) != cp) {
      b = '?';
      exact = false;
    }
    Ansi_ += static_cast<char>(b);
  }
  return exact;
}

}  // namespace

std::string Utf8ToAnsi(std::string_view Utf8) {
  std::string out;
  out.reserve(Utf8.size());
  for (char32_t cp : DecodeUtf8(Utf8)) out += static_cast<char>(AnsiByteOf(cp));
  return out;
}

bool Utf8ToAnsiExact(std::string_view Utf8, std::string& Ansi_) { return AnsiExactOf(DecodeUtf8(Utf8), Ansi_); }

std::u16string AnsiToUtf16(std::string_view Ansi_) {
  std::u16string out;
  out.reserve(Ansi_.size());
  for (char c : Ansi_) out += static_cast<char16_t>(Ansi().ToUnicode(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf16ToAnsi(std::u16string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (char32_t cp : DecodeUtf16(Text)) out += static_cast<char>(AnsiByteOf(cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp));
  return out;
}

bool Utf16ToAnsiExact(std::u16string_view Text, std::string& Ansi_) { return AnsiExactOf(DecodeUtf16(Text), Ansi_); }

bool Utf16ToUtf8Exact(std::u16string_view Text, std::string& Utf8) {
  Utf8.clear();
  Utf8.reserve(Text.size());
  bool exact = true;
  for (char32_t cp : DecodeUtf16(Text)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
      exact = false;
    }
    AppendUtf8(Utf8, cp);
  }
  return exact;
}

std::u16string Utf8ToUtf16(std::string_view Utf8) {
  std::u16string out;
  out.reserve(Utf8.size());
  for (char32_t cp : DecodeUtf8(Utf8)) {
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string AnsiUpper(std::string_view Ansi_) {
  std::string out(Ansi_);
  locale_t loc = Utf8Locale();
  for (char& c : out) {
    unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      if (b >= 'a' && b <= 'z') c = static_cast<char>(b - 'a' + 'A');
      continue;
    }
    if (loc == static_cast<locale_t>(nullptr)) continue;
    char32_t cp = Ansi().ToUnicode(b);
    char32_t up = static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc));
    if (up == cp) continue;
    // Only a capital that exists in the code page replaces the letter.
    unsigned char ub = Ansi().FromUnicode(up);
    if (Ansi().ToUnicode(ub) == up) c = static_cast<char>(ub);
  }
  return out;
}

std::string AsciiUpper(std::string_view Text) {
  std::string out(Text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::vector<std::uint8_t> Utf16LeBytes(std::u16string_view Text) {
  std::vector<std::uint8_t> Data;
  Data.reserve(Text.size() * 2);
  for (char16_t U : Text) {
    Data.push_back(static_cast<std::uint8_t>(U & 0xFF));
    Data.push_back(static_cast<std::uint8_t>(U >> 8));
  }
  return Data;
}

std::u16string Utf16LeText(std::span<const std::uint8_t> Data) {
  std::u16string Text;
  Text.reserve(Data.size() / 2);
  for (std::size_t I = 0; I + 1 < Data.size(); I += 2) Text += static_cast<char16_t>(Data[I] | (Data[I + 1] << 8));
  return Text;
}

int HexDigit(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

std::string HexOfBytes(std::span<const std::uint8_t> Data, bool Upper) {
  const char* Digits = Upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string Text;
  Text.reserve(Data.size() * 2);
  for (const std::uint8_t Byte : Data) {
    Text += Digits[Byte >> 4];
    Text += Digits[Byte & 0x0F];
  }
  return Text;
}

std::string Hex32(std::uint32_t Value) {
  const std::uint8_t BigEndian[4] = {static_cast<std::uint8_t>(Value >> 24), static_cast<std::uint8_t>(Value >> 16),
                                     static_cast<std::uint8_t>(Value >> 8), static_cast<std::uint8_t>(Value)};
  return HexOfBytes(BigEndian);
}

std::vector<std::string_view> SplitLines(std::string_view Text) {
  std::vector<std::string_view> Lines;
  for (std::size_t Start = 0; Start < Text.size();) {
    const std::size_t End = std::min(Text.find('\n', Start), Text.size());
    Lines.push_back(Text.substr(Start, End - Start));
    Start = End + 1;
  }
  return Lines;
}

}  // namespace plat
