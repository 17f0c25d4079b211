// Reading a hive in Wine's text format into the key tree.
#include <string>
#include <vector>

#include "platform/registry_hive.h"

namespace plat::hive {
namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";
constexpr std::uint64_t kTicks1601To1970 = 116444736000000000ULL;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

struct Line {
  std::size_t Begin = 0;  // offset of the line in the text
  std::size_t End = 0;    // offset just past its '\n' (or the end of the text)
  std::string_view Text;  // without '\n' and one '\r'
};

std::vector<Line> SplitLines(std::string_view T) {
  std::vector<Line> Lines;
  std::size_t Pos = 0;
  while (Pos < T.size()) {
    std::size_t Nl = T.find('\n', Pos);
    const std::size_t Stop = Nl == std::string_view::npos ? T.size() : Nl;
    std::string_view Text = T.substr(Pos, Stop - Pos);
    if (!Text.empty() && Text.back() == '\r') Text.remove_suffix(1);
    Lines.push_back({Pos, Nl == std::string_view::npos ? T.size() : Nl + 1, Text});
    Pos = Nl == std::string_view::npos ? T.size() : Nl + 1;
  }
  return Lines;
}

std::size_t SkipSpace(std::string_view S, std::size_t P) {
  while (P < S.size() && (S[P] == ' ' || S[P] == '\t')) ++P;
  return P;
}

bool OnlySpaceFrom(std::string_view S, std::size_t P) { return SkipSpace(S, P) == S.size(); }

int HexValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  return -1;
}

bool StartsWith(std::string_view S, std::size_t P, std::string_view Prefix) {
  return S.substr(P, Prefix.size()) == Prefix;
}

// Decodes one UTF-8 sequence at P (advancing P); answers false for an invalid one.
bool DecodeUtf8(std::string_view S, std::size_t& P, char32_t& Out) {
  const auto B0 = static_cast<unsigned char>(S[P]);
  int Extra;
  char32_t C;
  if (B0 >= 0xC2 && B0 <= 0xDF) { Extra = 1; C = B0 & 0x1F; }
  else if (B0 >= 0xE0 && B0 <= 0xEF) { Extra = 2; C = B0 & 0x0F; }
  else if (B0 >= 0xF0 && B0 <= 0xF4) { Extra = 3; C = B0 & 0x07; }
  else { ++P; return false; }
  for (int I = 1; I <= Extra; ++I) {
    if (P + static_cast<std::size_t>(I) >= S.size()) { ++P; return false; }
    const auto B = static_cast<unsigned char>(S[P + static_cast<std::size_t>(I)]);
    if ((B & 0xC0) != 0x80) { ++P; return false; }
    C = (C << 6) | (B & 0x3F);
  }
  const bool Overlong = (Extra == 2 && C < 0x800) || (Extra == 3 && C < 0x10000);
  if (Overlong || C > 0x10FFFF || (C >= 0xD800 && C <= 0xDFFF)) { ++P; return false; }
  P += static_cast<std::size_t>(Extra) + 1;
  Out = C;
  return true;
}

void AppendUnits(std::vector<std::uint8_t>& Data, std::u16string_view Units) {
  for (char16_t U : Units) {
    Data.push_back(static_cast<std::uint8_t>(U & 0xFF));
    Data.push_back(static_cast<std::uint8_t>(U >> 8));
  }
}

class Parser {
 public:
  Parser(std::string_view Text, std::uint64_t LoadTime, Hive& Out) : FText(Text), FLoadTime(LoadTime), FOut(Out) {}

  bool Run(std::string& Error) {
    FLines = SplitLines(FText);
    if (FLines.empty() || FLines[0].Text != kHeader) {
      Error = "line 1: not a registry file (the first line must be \"WINE REGISTRY Version 2\")";
      return false;
    }
    std::size_t PreambleEnd = FLines[0].End;
    for (FIndex = 1; FIndex < FLines.size(); ++FIndex) {
      const std::string_view L = FLines[FIndex].Text;
      const std::size_t P = SkipSpace(L, 0);
      if (P == L.size()) continue;  // blank
      if (L[P] == '[') {
        CloseSection();
        if (!StartKey(L, P, Error)) return false;
        continue;
      }
      if (FKey == nullptr) {
        // Header lines: the architecture option; anything else stays verbatim.
        if (StartsWith(L, P, "#arch=")) {
          const std::string_view Arch = L.substr(P + 6);
          if (Arch != "win32" && Arch != "win64") {
            Error = "line " + std::to_string(FIndex + 1) + ": unknown architecture '" + std::string(Arch) + "'";
            return false;
          }
          FOut.Arch = std::string(Arch);
        }
        PreambleEnd = FLines[FIndex].End;
        continue;
      }
      const std::size_t First = FIndex;
      if (!KeyLine(L, P)) {
        for (std::size_t I = First; I <= FIndex; ++I) FKey->Kept.emplace_back(FLines[I].Text);
      }
      FLastUsed = FLines[FIndex].End;
    }
    CloseSection();
    FOut.Preamble = std::string(FText.substr(0, PreambleEnd));
    return true;
  }

 private:
  void CloseSection() {
    if (FKey != nullptr) FKey->Raw += FText.substr(FSectionBegin, FLastUsed - FSectionBegin);
    FKey = nullptr;
  }

  bool StartKey(std::string_view L, std::size_t P, std::string& Error) {
    const std::string Where = "line " + std::to_string(FIndex + 1) + ": ";
    std::size_t Pos = P + 1;
    std::u16string Path;
    if (!UnescapeText(L, Pos, ']', Path)) {
      Error = Where + "malformed key line";
      return false;
    }
    Pos = SkipSpace(L, Pos);
    bool HasTime = false;
    std::uint64_t Secs = 0;
    while (Pos < L.size() && L[Pos] >= '0' && L[Pos] <= '9') {
      Secs = Secs * 10 + static_cast<std::uint64_t>(L[Pos] - '0');
      HasTime = true;
      if (Secs > 0xFFFFFFFFULL * 16) break;
      ++Pos;
    }
    if (!OnlySpaceFrom(L, Pos)) {
      Error = Where + "malformed key line";
      return false;
    }
    // "[]" is the root key itself: Wine writes it when the root holds values.
    HiveKey* K = &FOut.Root;
    std::size_t Start = 0;
    while (!Path.empty()) {
      const std::size_t Sep = Path.find(u'\\', Start);
      const std::u16string_view Part = std::u16string_view(Path).substr(Start, Sep == std::u16string::npos ? std::u16string::npos : Sep - Start);
      if (Part.empty()) {
        Error = Where + "key path with an empty name";
        return false;
      }
      bool Created = false;
      K = K->AddSubKey(Part, Created);
      if (Created) K->FileTime = FLoadTime;
      if (Sep == std::u16string::npos) break;
      Start = Sep + 1;
    }
    K->FileTime = HasTime ? Secs * kTicksPerSecond + kTicks1601To1970 : FLoadTime;
    FKey = K;
    FSectionBegin = FLines[FIndex].Begin;
    FLastUsed = FLines[FIndex].End;
    return true;
  }

  // One line inside a key section; answers false when it is not understood.
  bool KeyLine(std::string_view L, std::size_t P) {
    if (L[P] == '#') {
      if (StartsWith(L, P, "#time=")) {
        std::uint64_t T = 0;
        std::size_t Q = P + 6;
        int Digits = 0;
        for (; Q < L.size() && HexValue(L[Q]) >= 0 && Digits < 16; ++Q, ++Digits)
          T = (T << 4) | static_cast<std::uint64_t>(HexValue(L[Q]));
        if (Digits == 0 || !OnlySpaceFrom(L, Q)) return false;
        FKey->FileTime = T;
        return true;
      }
      if (StartsWith(L, P, "#class=\"")) {
        std::size_t Q = P + 8;
        std::u16string C;
        if (!UnescapeText(L, Q, '"', C) || !OnlySpaceFrom(L, Q)) return false;
        FKey->Class = C;
        return true;
      }
      if (StartsWith(L, P, "#link") && OnlySpaceFrom(L, P + 5)) {
        FKey->IsLink = true;
        return true;
      }
      return false;
    }
    if (L[P] == '@' || L[P] == '"') return ValueLine(L, P);
    return false;
  }

  bool ValueLine(std::string_view L, std::size_t P) {
    HiveValue V;
    std::size_t Pos = P + 1;
    if (L[P] == '"' && !UnescapeText(L, Pos, '"', V.Name)) return false;
    Pos = SkipSpace(L, Pos);
    if (Pos >= L.size() || L[Pos] != '=') return false;
    Pos = SkipSpace(L, Pos + 1);
    if (!ValueData(L, Pos, V)) return false;
    FKey->PutValue(std::move(V));
    return true;
  }

  bool ValueData(std::string_view L, std::size_t Pos, HiveValue& V) {
    std::uint32_t Type;
    if (StartsWith(L, Pos, "\"")) { Type = 1; Pos += 1; }
    else if (StartsWith(L, Pos, "str:\"")) { Type = 1; Pos += 5; }
    else if (StartsWith(L, Pos, "str(2):\"")) { Type = 2; Pos += 8; }
    else if (StartsWith(L, Pos, "str(7):\"")) { Type = 7; Pos += 8; }
    else if (StartsWith(L, Pos, "dword:")) {
      Pos += 6;
      std::uint32_t D = 0;
      int Digits = 0;
      for (; Pos < L.size() && HexValue(L[Pos]) >= 0; ++Pos, ++Digits) {
        if (Digits == 8) return false;
        D = (D << 4) | static_cast<std::uint32_t>(HexValue(L[Pos]));
      }
      if (Digits == 0 || !OnlySpaceFrom(L, Pos)) return false;
      V.Type = 4;
      V.Data = {static_cast<std::uint8_t>(D), static_cast<std::uint8_t>(D >> 8), static_cast<std::uint8_t>(D >> 16),
                static_cast<std::uint8_t>(D >> 24)};
      return true;
    } else if (StartsWith(L, Pos, "hex:")) {
      V.Type = 3;
      return HexList(L, Pos + 4, V.Data);
    } else if (StartsWith(L, Pos, "hex(")) {
      Pos += 4;
      std::uint64_t T = 0;
      int Digits = 0;
      for (; Pos < L.size() && HexValue(L[Pos]) >= 0; ++Pos, ++Digits) {
        if (Digits == 8) return false;
        T = (T << 4) | static_cast<std::uint64_t>(HexValue(L[Pos]));
      }
      if (Digits == 0 || !StartsWith(L, Pos, "):")) return false;
      V.Type = static_cast<std::uint32_t>(T);
      return HexList(L, Pos + 2, V.Data);
    } else {
      return false;
    }
    std::u16string Text;
    if (!UnescapeText(L, Pos, '"', Text) || !OnlySpaceFrom(L, Pos)) return false;
    V.Type = Type;
    AppendUnits(V.Data, Text);
    V.Data.push_back(0);
    V.Data.push_back(0);
    return true;
  }

  // Comma-separated bytes; a line ending in '\' after a comma continues on
  // the next line.
  bool HexList(std::string_view L, std::size_t Pos, std::vector<std::uint8_t>& Out) {
    Pos = SkipSpace(L, Pos);
    if (Pos == L.size()) return true;  // no data
    while (true) {
      Pos = SkipSpace(L, Pos);
      int Hi = Pos < L.size() ? HexValue(L[Pos]) : -1;
      if (Hi < 0) return false;
      ++Pos;
      int Byte = Hi;
      if (Pos < L.size() && HexValue(L[Pos]) >= 0) Byte = Hi * 16 + HexValue(L[Pos++]);
      Out.push_back(static_cast<std::uint8_t>(Byte));
      Pos = SkipSpace(L, Pos);
      if (Pos == L.size()) return true;
      if (L[Pos] != ',') return false;
      Pos = SkipSpace(L, Pos + 1);
      if (Pos < L.size() && L[Pos] == '\\' && OnlySpaceFrom(L, Pos + 1)) {
        if (FIndex + 1 >= FLines.size()) return false;
        ++FIndex;
        L = FLines[FIndex].Text;
        Pos = SkipSpace(L, 0);
      }
      if (Pos == L.size()) return true;  // a trailing comma ends the list
    }
  }

  std::string_view FText;
  std::uint64_t FLoadTime;
  Hive& FOut;
  std::vector<Line> FLines;
  std::size_t FIndex = 0;
  HiveKey* FKey = nullptr;
  std::size_t FSectionBegin = 0;
  std::size_t FLastUsed = 0;
};

}  // namespace

bool UnescapeText(std::string_view L, std::size_t& Pos, char Delim, std::u16string& Out) {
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
        while (Digits < 4 && Pos < L.size() && HexValue(L[Pos]) >= 0) {
          V = V * 16 + static_cast<unsigned>(HexValue(L[Pos++]));
          ++Digits;
        }
        Out += Digits ? static_cast<char16_t>(V) : u'x';
        continue;
      }
      if (E >= '0' && E <= '7') {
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

bool ParseHive(std::string_view Text, std::uint64_t LoadTime, Hive& Out, std::string& Error) {
  Out.Preamble.clear();
  Out.Arch.clear();
  Out.Root = HiveKey{};
  Parser P(Text, LoadTime, Out);
  return P.Run(Error);
}

}  // namespace plat::hive
