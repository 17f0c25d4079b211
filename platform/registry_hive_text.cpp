// Text in hive files: escaped strings as Wine writes and reads them, and the
// UTF-16LE form in which string data is stored.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/registry_hive.h"

namespace plat::hive {
namespace {

// Works on UTF-16 units because EscapeText checks the unit after a character when it decides on
// padding.
bool IsHexDigit(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
}

bool IsOctalDigit(char16_t C) { return C >= u'0' && C <= u'7'; }

// Decodes one UTF-8 sequence at P (advancing P); answers false for an invalid one.
bool DecodeUtf8(std::string_view S, std::size_t& P, char32_t& Out) {
  // Lead bytes C0, C1, F5 and up, and bare continuation bytes, are rejected. On every failure P
  // moves by one byte only, so the caller drops that byte and resumes at the next one. Example: E2
  // 82 AC gives 2, then 0x82, then 0x20AC.
  const auto B0 = static_cast<unsigned char>(S[P]);
  int Extra;
  char32_t C;
  if (B0 >= 0xC2 && B0 <= 0xDF) { Extra = 1; C = B0 & 0x1F; }
  else if (B0 >= 0xE0 && B0 <= 0xEF) { Extra = 2; C = B0 & 0x0F; }
  else if (B0 >= 0xF0 && B0 <= 0xF4) { Extra = 3; C = B0 & 0x07; }
  else { ++P; return false; }
  for (int I = 1; I <= Extra; ++I) {
    // A sequence that runs past the end of the line is treated as invalid.
    if (P + static_cast<std::size_t>(I) >= S.size()) { ++P; return false; }
    const auto B = static_cast<unsigned char>(S[P + static_cast<std::size_t>(I)]);
    if ((B & 0xC0) != 0x80) { ++P; return false; }
    C = (C << 6) | (B & 0x3F);
  }
  // Two-byte overlongs are already excluded by the C2 lower bound on the lead byte. UTF-8-encoded
  // surrogates are rejected too.
  const bool Overlong = (Extra == 2 && C < 0x800) || (Extra == 3 && C < 0x10000);
  if (Overlong || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) { ++P; return false; }
  P += static_cast<std::size_t>(Extra) + 1;
  Out = C;
  return true;
}

}  // namespace

std::size_t SkipSpace(std::string_view S, std::size_t P) {
  while (P < S.size() && (S[P] == ' ' || S[P] == '\t')) ++P;
  return P;
}

std::string HexNumber(std::uint64_t V) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "%llx", static_cast<unsigned long long>(V));
  return Buf;
}

std::string EscapeText(std::u16string_view Text, std::string_view Delims) {
  std::string Out;
  Out.reserve(Text.size());
  char Buf[16];
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    const char16_t Next = I + 1 < Text.size() ? Text[I + 1] : u'\0';
    // The reader takes up to four hex digits. For example, 0xE9 followed by 'a' is written
    // "\x00e9a"; without the padding "\xe9a" would read back as 0xE9A.
    if (C > 127) {
      // The reader takes up to four hex digits, so pad when a hex digit follows.
      std::snprintf(Buf, sizeof Buf, IsHexDigit(Next) ? "\\x%04x" : "\\x%x", static_cast<unsigned>(C));
      Out += Buf;
    } else if (C < 32) {
      switch (C) {
        case 7: Out += "\\a"; break;
        case 8: Out += "\\b"; break;
        case 9: Out += "\\t"; break;
        case 10: Out += "\\n"; break;
        case 11: Out += "\\v"; break;
        case 12: Out += "\\f"; break;
        case 13: Out += "\\r"; break;
        case 27: Out += "\\e"; break;
        default:
          // Likewise octal is padded to three digits before an octal digit: unit 1 followed by '5'
          // becomes "\0015".
          std::snprintf(Buf, sizeof Buf, IsOctalDigit(Next) ? "\\%03o" : "\\%o", static_cast<unsigned>(C));
          Out += Buf;
      }
    } else if (C == u'\\' || Delims.find(static_cast<char>(C)) != std::string_view::npos) {
      Out += '\\';
      Out += static_cast<char>(C);
    } else {
      Out += static_cast<char>(C);
    }
  }
  return Out;
}

bool UnescapeText(std::string_view L, std::size_t& Pos, char Delim, std::u16string& Out) {
  // Out is cleared even when the call fails. Failure means the line ended before an unescaped
  // Delim, including the case of a trailing lone backslash.
  Out.clear();
  while (Pos < L.size()) {
    const char C = L[Pos];
    if (C == Delim) {
      ++Pos;
      return true;
    }
    if (C == '\\') {
      if (++Pos >= L.size()) return false;
      const char E = L[Pos];
      if (E == 'x') {
        ++Pos;
        unsigned V = 0;
        int Digits = 0;
        while (Digits < 4 && Pos < L.size() && HexDigit(L[Pos]) >= 0) {
          V = V * 16 + static_cast<unsigned>(HexDigit(L[Pos++]));
          ++Digits;
        }
        // "\x" with no hex digit after it gives the letter x itself.
        Out += Digits ? static_cast<char16_t>(V) : u'x';
        continue;
      }
      if (E >= '0' && E <= '7') {
        // The digits start at E itself, since Pos was not advanced past it. Three octal digits
        // reach at most 0777, which fits in one unit.
        unsigned V = 0;
        for (int Digits = 0; Digits < 3 && Pos < L.size() && L[Pos] >= '0' && L[Pos] <= '7'; ++Digits)
          V = V * 8 + static_cast<unsigned>(L[Pos++] - '0');
        Out += static_cast<char16_t>(V);
        continue;
      }
      char16_t Ctl = 0;
      switch (E) {
        case 'a': Ctl = 7; break;
        case 'b': Ctl = 8; break;
        case 'e': Ctl = 27; break;
        case 'f': Ctl = 12; break;
        case 'n': Ctl = 10; break;
        case 'r': Ctl = 13; break;
        case 't': Ctl = 9; break;
        case 'v': Ctl = 11; break;
        default: break;
      }
      if (Ctl != 0) {
        Out += Ctl;
        ++Pos;
        continue;
      }
      if (static_cast<unsigned char>(E) < 0x80) {
        Out += static_cast<char16_t>(E);
        ++Pos;
        continue;
      }
      // A backslash before a non-ASCII character: the character itself.
    }
    // Raw non-ASCII bytes are decoded as UTF-8. Code points above 0xFFFF become a surrogate pair:
    // U+1F600 gives 0xF600, so D83D DE00. An invalid byte adds nothing.
    if (static_cast<unsigned char>(L[Pos]) >= 0x80) {
      char32_t Cp;
      if (DecodeUtf8(L, Pos, Cp)) {
        if (Cp >= 0x10000) {
          Cp -= 0x10000;
          Out += static_cast<char16_t>(0xD800 + (Cp >> 10));
          Out += static_cast<char16_t>(0xDC00 + (Cp & 0x3FF));
        } else {
          Out += static_cast<char16_t>(Cp);
        }
      }
      continue;
    }
    Out += static_cast<char16_t>(static_cast<unsigned char>(L[Pos]));
    ++Pos;
  }
  return false;  // no closing delimiter
}

}  // namespace plat::hive
