// Reading a hive in Wine's text format into the key tree. Lines are read the
// way Wine's loader reads them: what follows a key's time stamp, and what
// follows a value's data, is ignored. Keys and values are collected as they
// come and put in Wine's order once at the end, so loading takes n log n
// time however the file is ordered.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry_hive.h"

namespace plat::hive {
namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

struct Line {
  std::size_t Begin = 0;  // offset of the line in the text
  std::size_t End = 0;    // offset just past its '\n' (or the end of the text)
  std::string_view Text;  // without '\n' and one '\r'
  std::string_view Whole; // without '\n' only: what a kept line keeps, so it reads back the same
};

std::vector<Line> ReadLines(std::string_view T) {
  std::vector<Line> Lines;
  for (const std::string_view Whole : plat::SplitLines(T)) {
    const std::size_t Begin = static_cast<std::size_t>(Whole.data() - T.data());
    std::string_view Text = Whole;
    if (!Text.empty() && Text.back() == '\r') Text.remove_suffix(1);
    Lines.push_back({Begin, std::min(Begin + Whole.size() + 1, T.size()), Text, Whole});
  }
  return Lines;
}

bool OnlySpaceFrom(std::string_view S, std::size_t P) { return SkipSpace(S, P) == S.size(); }

// The decimal time stamp after a key's name, read as Wine reads it: an
// unsigned 32-bit count of seconds, longer numbers cut to their low 32 bits
// (all ones past 64 bits). Whatever follows the digits is ignored.
bool ReadStamp(std::string_view L, std::size_t Pos, std::uint64_t& Seconds) {
  Pos = SkipSpace(L, Pos);
  if (Pos >= L.size() || L[Pos] < '0' || L[Pos] > '9') return false;
  std::uint64_t N = 0;
  for (; Pos < L.size() && L[Pos] >= '0' && L[Pos] <= '9'; ++Pos) {
    const std::uint64_t Digit = static_cast<std::uint64_t>(L[Pos] - '0');
    N = N > (UINT64_MAX - Digit) / 10 ? UINT64_MAX : N * 10 + Digit;
  }
  Seconds = static_cast<std::uint32_t>(N);
  return true;
}

// Sorts what a key collected in file order: values by name, the same name
// merged (the first spelling, the last data), subkeys by name.
void PutInOrder(HiveKey& K) {
  const auto ByName = [](const auto& A, const auto& B) { return CompareNames(A.Name, B.Name) < 0; };
  std::stable_sort(K.Values.begin(), K.Values.end(), ByName);
  std::vector<HiveValue> Merged;
  Merged.reserve(K.Values.size());
  for (HiveValue& V : K.Values) {
    if (!Merged.empty() && SameName(Merged.back().Name, V.Name)) {
      Merged.back().Type = V.Type;
      Merged.back().Data = std::move(V.Data);
    } else {
      Merged.push_back(std::move(V));
    }
  }
  K.Values = std::move(Merged);
  std::sort(K.SubKeys.begin(), K.SubKeys.end(),
            [](const std::unique_ptr<HiveKey>& A, const std::unique_ptr<HiveKey>& B) {
              return CompareNames(A->Name, B->Name) < 0;
            });
  for (auto& Sub : K.SubKeys) PutInOrder(*Sub);
}

class Parser {
 public:
  Parser(std::string_view Text, std::uint64_t LoadTime, Hive& Out) : FText(Text), FLoadTime(LoadTime), FOut(Out) {}

  bool Run(std::string& Error) {
    FLines = ReadLines(FText);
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
        if (L.substr(P).starts_with("#arch=")) {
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
        for (std::size_t I = First; I <= FIndex; ++I) FKey->Kept.emplace_back(FLines[I].Whole);
      }
      FLastUsed = FLines[FIndex].End;
    }
    CloseSection();
    FOut.Preamble = std::string(FText.substr(0, PreambleEnd));
    PutInOrder(FOut.Root);
    return true;
  }

 private:
  void CloseSection() {
    if (FKey != nullptr) FKey->Raw += FText.substr(FSectionBegin, FLastUsed - FSectionBegin);
    FKey = nullptr;
  }

  // The subkey of that name, added at the end when absent: the order comes later.
  HiveKey* Child(HiveKey* Parent, std::u16string_view Name) {
    auto [It, Added] = FChildren.try_emplace({Parent, FoldName(Name)}, nullptr);
    if (Added) {
      auto K = std::make_unique<HiveKey>();
      K->Name = std::u16string(Name);
      K->Parent = Parent;
      K->FileTime = FLoadTime;
      It->second = K.get();
      Parent->SubKeys.push_back(std::move(K));
    }
    return It->second;
  }

  bool StartKey(std::string_view L, std::size_t P, std::string& Error) {
    const std::string Where = "line " + std::to_string(FIndex + 1) + ": ";
    std::size_t Pos = P + 1;
    std::u16string Path;
    if (!UnescapeText(L, Pos, ']', Path)) {
      Error = Where + "malformed key line";
      return false;
    }
    std::uint64_t Seconds = 0;
    const bool HasTime = ReadStamp(L, Pos, Seconds);
    // "[]" is the root key itself: Wine writes it when the root holds values.
    HiveKey* K = &FOut.Root;
    std::size_t Start = 0;
    bool Respelled = false;
    while (!Path.empty()) {
      const std::size_t Sep = Path.find(u'\\', Start);
      const std::u16string_view Part = std::u16string_view(Path).substr(Start, Sep == std::u16string::npos ? std::u16string::npos : Sep - Start);
      if (Part.empty()) {
        Error = Where + "key path with an empty name";
        return false;
      }
      K = Child(K, Part);
      Respelled = Respelled || K->Name != Part;
      if (Sep == std::u16string::npos) break;
      Start = Sep + 1;
    }
    K->FileTime = HasTime ? FileTimeOfUnixSeconds(Seconds) : FLoadTime;
    // A path spelled otherwise than the keys it names (which keep the first
    // spelling met) is written from the tree, or the copy would name the keys
    // anew when read back.
    if (Respelled) K->Changed = true;
    FKey = K;
    FSectionBegin = FLines[FIndex].Begin;
    FLastUsed = FLines[FIndex].End;
    return true;
  }

  // One line inside a key section; answers false when it is not understood.
  bool KeyLine(std::string_view L, std::size_t P) {
    const std::string_view Rest = L.substr(P);
    if (Rest.starts_with("#time=")) {
      std::uint64_t T = 0;
      std::size_t Q = P + 6;
      int Digits = 0;
      for (; Q < L.size() && HexDigit(L[Q]) >= 0 && Digits < 16; ++Q, ++Digits)
        T = (T << 4) | static_cast<std::uint64_t>(HexDigit(L[Q]));
      if (Digits == 0 || !OnlySpaceFrom(L, Q)) return false;
      FKey->FileTime = T;
      return true;
    }
    if (Rest.starts_with("#class=\"")) {
      std::size_t Q = P + 8;
      std::u16string C;
      if (!UnescapeText(L, Q, '"', C) || !OnlySpaceFrom(L, Q)) return false;
      FKey->Class = C;
      return true;
    }
    if (Rest.starts_with("#link") && OnlySpaceFrom(L, P + 5)) {
      FKey->IsLink = true;
      return true;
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
    const NextLine More = [this](std::string_view& Next) {
      if (FIndex + 1 >= FLines.size()) return false;
      Next = FLines[++FIndex].Text;
      return true;
    };
    if (!ParseValueData(L, Pos, More, V)) return false;
    FKey->Values.push_back(std::move(V));
    return true;
  }

  std::string_view FText;
  std::uint64_t FLoadTime;
  Hive& FOut;
  std::vector<Line> FLines;
  std::size_t FIndex = 0;
  HiveKey* FKey = nullptr;
  std::size_t FSectionBegin = 0;
  std::size_t FLastUsed = 0;
  std::map<std::pair<const HiveKey*, std::u16string>, HiveKey*> FChildren;  // by parent and folded name
};

}  // namespace

bool ParseHive(std::string_view Text, std::uint64_t LoadTime, Hive& Out, std::string& Error) {
  Out.Preamble.clear();
  Out.Arch.clear();
  Out.Root = HiveKey{};
  Parser P(Text, LoadTime, Out);
  return P.Run(Error);
}

}  // namespace plat::hive
