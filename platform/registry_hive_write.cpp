// Writing a hive in Wine's text format: escaping, value lines, sections.
#include <cstdio>

#include "platform/registry_hive.h"

namespace plat::hive {
namespace {

constexpr std::uint64_t kTicks1601To1970 = 116444736000000000ULL;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

bool IsHexDigit(char16_t C) {
  return (C >= u'0' && C <= u'9') || (C >= u'a' && C <= u'f') || (C >= u'A' && C <= u'F');
}

bool IsOctalDigit(char16_t C) { return C >= u'0' && C <= u'7'; }

std::string Hex(std::uint64_t V) {
  char Buf[24];
  std::snprintf(Buf, sizeof Buf, "%llx", static_cast<unsigned long long>(V));
  return Buf;
}

// Section text of a key written from the tree.
std::string FormatSection(const HiveKey& K) {
  std::string S = "[" + EscapeText(K.Path(), "[]") + "] ";
  // The seconds since 1970 in 32 bits, as Wine writes them (the time line
  // carries the whole time): a time past 2106 would otherwise give a figure
  // the reader refuses, and the saved hive would not load again.
  const std::uint32_t Secs =
      K.FileTime >= kTicks1601To1970 ? static_cast<std::uint32_t>((K.FileTime - kTicks1601To1970) / kTicksPerSecond) : 0;
  S += std::to_string(Secs);
  S += "\n#time=" + Hex(K.FileTime) + "\n";
  if (K.Class) S += "#class=\"" + EscapeText(*K.Class, "\"") + "\"\n";
  if (K.IsLink) S += "#link\n";
  for (const std::string& L : K.Kept) S += L + "\n";
  for (const HiveValue& V : K.Values) S += FormatValue(V) + "\n";
  return S;
}

// The root key gets a section ("[]") like any other key when it needs one.
void WriteKeys(const HiveKey& K, bool FromTree, std::string& Out) {
  if (!FromTree && !K.Changed && !K.Raw.empty()) {
    Out += "\n";
    Out += K.Raw;
    if (Out.back() != '\n') Out += '\n';
  } else if ((FromTree || K.Changed) && K.NeedsSection()) {
    Out += "\n";
    Out += FormatSection(K);
  }
  for (const auto& Sub : K.SubKeys) WriteKeys(*Sub, FromTree, Out);
}

}  // namespace

std::string EscapeText(std::u16string_view Text, std::string_view Delims) {
  std::string Out;
  Out.reserve(Text.size());
  char Buf[16];
  for (std::size_t I = 0; I < Text.size(); ++I) {
    const char16_t C = Text[I];
    const char16_t Next = I + 1 < Text.size() ? Text[I + 1] : u'\0';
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

std::string FormatValue(const HiveValue& V) {
  std::string S = V.Name.empty() ? std::string("@=") : "\"" + EscapeText(V.Name, "\"") + "\"=";
  const std::size_t Len = V.Data.size();
  switch (V.Type) {
    case 1: case 2: case 7:
      // Only properly terminated strings are written as text.
      if (Len >= 2 && Len % 2 == 0 && V.Data[Len - 1] == 0 && V.Data[Len - 2] == 0) {
        std::u16string Units;
        for (std::size_t I = 0; I + 2 < Len; I += 2)
          Units += static_cast<char16_t>(V.Data[I] | (V.Data[I + 1] << 8));
        if (V.Type == 2) S += "str(2):";
        if (V.Type == 7) S += "str(7):";
        S += "\"" + EscapeText(Units, "\"") + "\"";
        return S;
      }
      break;
    case 4:
      if (Len == 4) {
        char Buf[16];
        const std::uint32_t D = static_cast<std::uint32_t>(V.Data[0]) | (static_cast<std::uint32_t>(V.Data[1]) << 8) |
                                (static_cast<std::uint32_t>(V.Data[2]) << 16) | (static_cast<std::uint32_t>(V.Data[3]) << 24);
        std::snprintf(Buf, sizeof Buf, "dword:%08x", static_cast<unsigned>(D));
        return S + Buf;
      }
      break;
    default:
      break;
  }
  S += V.Type == 3 ? std::string("hex:") : "hex(" + Hex(V.Type) + "):";
  // The writer wraps once its running column passes 76.
  std::size_t Count = S.size();
  char Buf[4];
  for (std::size_t I = 0; I < Len; ++I) {
    std::snprintf(Buf, sizeof Buf, "%02x", static_cast<unsigned>(V.Data[I]));
    S += Buf;
    Count += 2;
    if (I + 1 < Len) {
      S += ',';
      if (++Count > 76) {
        S += "\\\n  ";
        Count = 2;
      }
    }
  }
  return S;
}

std::string NewPreamble(std::string_view RootName, bool Win64) {
  std::string P = "WINE REGISTRY Version 2\n;; All keys relative to ";
  P += RootName;
  P += "\n\n#arch=";
  P += Win64 ? "win64" : "win32";
  P += "\n";
  return P;
}

std::string SerializeHive(const Hive& H, bool FromTree) {
  std::string Out = H.Preamble;
  if (!Out.empty() && Out.back() != '\n') Out += '\n';
  WriteKeys(H.Root, FromTree, Out);
  return Out;
}

}  // namespace plat::hive
