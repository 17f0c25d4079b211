// Value data in hive files. One table says, for each form Wine writes after
// "name=", its tag, the type it stands for, how its body is read and how it
// is written; the reader and the writer both go through it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/registry_hive.h"

namespace plat::hive {
namespace {

// Where a body is read: the line, the position in it, and the way to the
// next line for a hex list that goes on.
struct Cursor {
  std::string_view Line;
  std::size_t Pos = 0;
  const NextLine& More;
};

// Text: an escaped string up to its closing quote, stored in UTF-16LE with a
// terminating NUL. Wine ignores what follows the quote (a comment, say).
bool ReadText(Cursor& C, HiveValue& V) {
  std::u16string Text;
  if (!UnescapeText(C.Line, C.Pos, '"', Text)) return false;
  Text += u'\0';
  V.Data = Utf16LeBytes(Text);
  return true;
}

// Only a properly terminated string is written as text.
bool TextFits(const HiveValue& V) {
  const std::size_t Len = V.Data.size();
  return Len >= 2 && Len % 2 == 0 && V.Data[Len - 1] == 0 && V.Data[Len - 2] == 0;
}

void WriteText(const HiveValue& V, std::string& Line) {
  std::u16string Text = Utf16LeText(V.Data);
  Text.pop_back();  // the terminating NUL
  Line += EscapeText(Text, "\"") + "\"";
}

// Dword: up to eight hex digits; what follows them is ignored, as Wine does.
bool ReadDword(Cursor& C, HiveValue& V) {
  std::uint32_t D = 0;
  int Digits = 0;
  for (; C.Pos < C.Line.size() && HexDigit(C.Line[C.Pos]) >= 0; ++C.Pos, ++Digits) {
    if (Digits == 8) return false;
    D = (D << 4) | static_cast<std::uint32_t>(HexDigit(C.Line[C.Pos]));
  }
  if (Digits == 0) return false;
  V.Data = {static_cast<std::uint8_t>(D), static_cast<std::uint8_t>(D >> 8), static_cast<std::uint8_t>(D >> 16),
            static_cast<std::uint8_t>(D >> 24)};
  return true;
}

bool DwordFits(const HiveValue& V) { return V.Data.size() == 4; }

void WriteDword(const HiveValue& V, std::string& Line) {
  Line += Hex32(static_cast<std::uint32_t>(V.Data[0] | V.Data[1] << 8 | V.Data[2] << 16) |
               static_cast<std::uint32_t>(V.Data[3]) << 24);
}

// Hex: comma-separated bytes; a line ending in '\' after a comma goes on in
// the next line.
bool ReadHex(Cursor& C, HiveValue& V) {
  std::string_view L = C.Line;
  std::size_t Pos = SkipSpace(L, C.Pos);
  if (Pos == L.size()) return true;  // no data
  while (true) {
    Pos = SkipSpace(L, Pos);
    const int Hi = Pos < L.size() ? HexDigit(L[Pos]) : -1;
    if (Hi < 0) return false;
    ++Pos;
    int Byte = Hi;
    if (Pos < L.size() && HexDigit(L[Pos]) >= 0) Byte = Hi * 16 + HexDigit(L[Pos++]);
    V.Data.push_back(static_cast<std::uint8_t>(Byte));
    Pos = SkipSpace(L, Pos);
    if (Pos == L.size()) return true;
    if (L[Pos] != ',') return false;
    Pos = SkipSpace(L, Pos + 1);
    if (Pos < L.size() && L[Pos] == '\\' && SkipSpace(L, Pos + 1) == L.size()) {
      if (!C.More(L)) return false;
      Pos = SkipSpace(L, 0);
    }
    if (Pos == L.size()) return true;  // a trailing comma ends the list
  }
}

bool AnyFits(const HiveValue&) { return true; }

// Wraps once the running column passes 76, as Wine's writer does.
void WriteHex(const HiveValue& V, std::string& Line) {
  std::size_t Column = Line.size();
  for (std::size_t I = 0; I < V.Data.size(); ++I) {
    Line += HexOfBytes(std::span(&V.Data[I], 1));
    Column += 2;
    if (I + 1 < V.Data.size()) {
      Line += ',';
      if (++Column > 76) {
        Line += "\\\n  ";
        Column = 2;
      }
    }
  }
}

struct DataForm {
  std::string_view Tag;
  std::uint32_t Type;
  bool TypeInTag;                     // "hex(N):": the type is written in the tag, in hex
  bool (*Fits)(const HiveValue&);     // whether a value of the type can be written this way
  bool (*Read)(Cursor&, HiveValue&);  // reads the body after the tag
  void (*Write)(const HiveValue&, std::string&);
};

// The writer takes the first form of the value's type that fits it, so the
// plain forms come before the general "hex(N):".
constexpr DataForm kDataForms[] = {
    {"\"", kRegSz, false, TextFits, ReadText, WriteText},
    {"str:\"", kRegSz, false, TextFits, ReadText, WriteText},
    {"str(2):\"", kRegExpandSz, false, TextFits, ReadText, WriteText},
    {"str(7):\"", kRegMultiSz, false, TextFits, ReadText, WriteText},
    {"dword:", kRegDword, false, DwordFits, ReadDword, WriteDword},
    {"hex:", kRegBinary, false, AnyFits, ReadHex, WriteHex},
    {"hex(", kRegNone, true, AnyFits, ReadHex, WriteHex},
};

}  // namespace

bool ParseValueData(std::string_view Line, std::size_t Pos, const NextLine& More, HiveValue& V) {
  for (const DataForm& F : kDataForms) {
    if (!Line.substr(Pos).starts_with(F.Tag)) continue;
    Cursor C{Line, Pos + F.Tag.size(), More};
    V.Type = F.Type;
    if (F.TypeInTag) {
      std::uint32_t T = 0;
      int Digits = 0;
      for (; C.Pos < Line.size() && HexDigit(Line[C.Pos]) >= 0; ++C.Pos, ++Digits) {
        if (Digits == 8) return false;
        T = (T << 4) | static_cast<std::uint32_t>(HexDigit(Line[C.Pos]));
      }
      if (Digits == 0 || !Line.substr(C.Pos).starts_with("):")) return false;
      C.Pos += 2;
      V.Type = T;
    }
    V.Data.clear();
    return F.Read(C, V);
  }
  return false;
}

std::string FormatValue(const HiveValue& V) {
  std::string Line = V.Name.empty() ? std::string("@=") : "\"" + EscapeText(V.Name, "\"") + "\"=";
  for (const DataForm& F : kDataForms) {
    if ((!F.TypeInTag && F.Type != V.Type) || !F.Fits(V)) continue;
    Line += F.Tag;
    if (F.TypeInTag) Line += HexNumber(V.Type) + "):";
    F.Write(V, Line);
    break;
  }
  return Line;
}

}  // namespace plat::hive
