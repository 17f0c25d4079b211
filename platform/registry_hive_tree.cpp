// The key tree of a hive: case-insensitive lookup, sorted insertion, times.
#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstddef>
#include <cstdint>
#include <cwctype>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>
#include <locale.h>

#include "platform/registry_hive.h"

namespace plat::hive {
namespace {

// FILETIME ticks between the 1601 and 1970 epochs.
constexpr std::uint64_t kTicks1601To1970 = 116444736000000000ULL;
constexpr std::uint64_t kTicksPerSecond = 10000000ULL;

// Lower-cases one UTF-16 unit with the full Unicode case table of the C.UTF-8
// locale; surrogates and everything else without a mapping stay as they are.
char16_t LowerUnit(char16_t C) {
  // ASCII is folded without touching the locale.
  if (C < 0x80) return (C >= u'A' && C <= u'Z') ? static_cast<char16_t>(C + 32) : C;
  if (C >= 0xD800 && C <= 0xDFFF) return C;
  // The locale is created once, on the first non-ASCII unit, and kept for the life of the process.
  // Without it only Latin-1 capitals are folded; 0xD7 is excluded as the one non-letter in C0–DE.
  static const locale_t Loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (Loc == static_cast<locale_t>(0)) {
    // Latin-1 capitals only; enough for ANSI names when the locale is missing.
    if (C >= 0xC0 && C <= 0xDE && C != 0xD7) return static_cast<char16_t>(C + 32);
    return C;
  }
  const wint_t L = towlower_l(static_cast<wint_t>(C), Loc);
  // A lower-case form above 0xFFFF does not fit in one unit, so the unit is kept.
  return L <= 0xFFFF ? static_cast<char16_t>(L) : C;
}

// Binary search for the first index whose name is not below Name. Items must already be sorted by
// CompareNames, which the sorting after parsing and the sorted insertion below keep.
template <typename Seq, typename Get>
std::size_t LowerBound(const Seq& Items, std::u16string_view Name, Get NameOf) {
  std::size_t Lo = 0, Hi = Items.size();
  while (Lo < Hi) {
    const std::size_t Mid = (Lo + Hi) / 2;
    if (CompareNames(NameOf(Items[Mid]), Name) < 0) Lo = Mid + 1;
    else Hi = Mid;
  }
  return Lo;
}

const std::u16string& KeyName(const std::unique_ptr<HiveKey>& K) { return K->Name; }
const std::u16string& ValueName(const HiveValue& V) { return V.Name; }

}  // namespace

// Example: "Abc" against "abcd" matches in three folded units; then the shorter name comes first,
// giving -1.
int CompareNames(std::u16string_view A, std::u16string_view B) {
  const std::size_t N = std::min(A.size(), B.size());
  for (std::size_t I = 0; I < N; ++I) {
    const char16_t X = LowerUnit(A[I]), Y = LowerUnit(B[I]);
    if (X != Y) return X < Y ? -1 : 1;
  }
  if (A.size() == B.size()) return 0;
  return A.size() < B.size() ? -1 : 1;
}

std::u16string FoldName(std::u16string_view Name) {
  std::u16string Folded(Name);
  for (char16_t& C : Folded) C = LowerUnit(C);
  return Folded;
}

bool SameName(std::u16string_view A, std::u16string_view B) {
  // Folding maps unit to unit, so names of different length are never the same; the size check
  // only skips the loop.
  return A.size() == B.size() && CompareNames(A, B) == 0;
}

HiveKey* HiveKey::FindSubKey(std::u16string_view N) const {
  const std::size_t I = LowerBound(SubKeys, N, KeyName);
  if (I < SubKeys.size() && SameName(SubKeys[I]->Name, N)) return SubKeys[I].get();
  return nullptr;
}

// A new key is inserted at its lower bound so SubKeys stays sorted. It has FileTime 0 and is not
// marked Changed; nothing here touches the parent either.
HiveKey* HiveKey::AddSubKey(std::u16string_view N, bool& Created) {
  const std::size_t I = LowerBound(SubKeys, N, KeyName);
  if (I < SubKeys.size() && SameName(SubKeys[I]->Name, N)) {
    Created = false;
    return SubKeys[I].get();
  }
  auto K = std::make_unique<HiveKey>();
  K->Name = std::u16string(N);
  K->Parent = this;
  HiveKey* P = K.get();
  SubKeys.insert(SubKeys.begin() + static_cast<std::ptrdiff_t>(I), std::move(K));
  Created = true;
  return P;
}

const HiveValue* HiveKey::FindValue(std::u16string_view N) const {
  const std::size_t I = LowerBound(Values, N, ValueName);
  if (I < Values.size() && SameName(Values[I].Name, N)) return &Values[I];
  return nullptr;
}

// Only Type and Data are replaced, so the stored name keeps its first spelling. The key is not
// marked Changed here.
void HiveKey::PutValue(HiveValue V) {
  const std::size_t I = LowerBound(Values, V.Name, ValueName);
  if (I < Values.size() && SameName(Values[I].Name, V.Name)) {
    Values[I].Type = V.Type;
    Values[I].Data = std::move(V.Data);
    return;
  }
  Values.insert(Values.begin() + static_cast<std::ptrdiff_t>(I), std::move(V));
}

bool HiveKey::RemoveValue(std::u16string_view N) {
  const std::size_t I = LowerBound(Values, N, ValueName);
  if (I < Values.size() && SameName(Values[I].Name, N)) {
    Values.erase(Values.begin() + static_cast<std::ptrdiff_t>(I));
    return true;
  }
  return false;
}

// Erasing the unique_ptr destroys the whole subtree, and any HiveKey pointer into it dangles.
bool HiveKey::RemoveSubKey(std::u16string_view N) {
  const std::size_t I = LowerBound(SubKeys, N, KeyName);
  if (I < SubKeys.size() && SameName(SubKeys[I]->Name, N)) {
    SubKeys.erase(SubKeys.begin() + static_cast<std::ptrdiff_t>(I));
    return true;
  }
  return false;
}

void HiveKey::Touch(std::uint64_t Now) {
  Changed = true;
  FileTime = Now;
}

std::u16string HiveKey::Path() const {
  std::vector<const HiveKey*> Chain;
  // The walk stops before the root, which has no Parent and adds no component, so the root's path
  // is empty. A key C under B under A gives "A\B\C".
  for (const HiveKey* K = this; K != nullptr && K->Parent != nullptr; K = K->Parent) Chain.push_back(K);
  std::u16string P;
  for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
    if (!P.empty()) P += u'\\';
    P += (*It)->Name;
  }
  return P;
}

bool HiveKey::NeedsSection() const {
  // A key that has subkeys and nothing of its own is implied by its subkeys' paths. A leaf always
  // gets a section, even when it is empty.
  return !Values.empty() || Class.has_value() || IsLink || SubKeys.empty() || !Kept.empty();
}

// Example: one second gives 116444736010000000. Key-line stamps are 32-bit, so the product stays
// far below overflow.
std::uint64_t FileTimeOfUnixSeconds(std::uint64_t Seconds) { return Seconds * kTicksPerSecond + kTicks1601To1970; }

std::uint64_t UnixSecondsOfFileTime(std::uint64_t FileTime) {
  return FileTime >= kTicks1601To1970 ? (FileTime - kTicks1601To1970) / kTicksPerSecond : 0;
}

std::uint64_t NowFileTime() {
  using namespace std::chrono;
  const auto Since1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
  // Nanoseconds divided by 100 gives ticks, before the 1601 offset is added.
  return static_cast<std::uint64_t>(Since1970 / 100) + kTicks1601To1970;
}

}  // namespace plat::hive
