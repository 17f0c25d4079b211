// Parses the input as a hive file. A hive that parses must save and parse
// again into the same tree, both when unchanged keys are copied from their
// text and when every key is written from the tree; edits made through the
// tree (values put and removed, subkeys added, with names and data taken from
// the input) must survive a save and a parse too, and a saved hive always
// loads.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "fuzz_check.h"
#include "fuzz_input.h"
#include "platform/registry_hive.h"

namespace {

using plat::hive::Hive;
using plat::hive::HiveKey;
using plat::hive::HiveValue;

constexpr std::uint64_t kLoadTime = 0x01DB5A0000000000ULL;

std::string Narrow(std::u16string_view Text) {
  std::string Out;
  for (const char16_t C : Text) Out += C < 128 ? static_cast<char>(C) : '?';
  return Out;
}

// Where two trees differ, or empty text when they agree.
std::string Difference(const HiveKey& A, const HiveKey& B) {
  const std::string Where = "key \"" + Narrow(A.Path()) + "\": ";
  if (A.Name != B.Name) return Where + "named \"" + Narrow(B.Name) + "\" after the save";
  if (A.Class != B.Class) return Where + "class differs";
  if (A.IsLink != B.IsLink) return Where + "link mark differs";
  if (A.Kept != B.Kept) return Where + "kept lines differ";
  // A key without a section of its own does not keep its time (as in Wine).
  if (A.NeedsSection() && A.FileTime != B.FileTime) return Where + "time differs";
  if (A.Values.size() != B.Values.size())
    return Where + std::to_string(A.Values.size()) + " values before the save, " + std::to_string(B.Values.size()) + " after";
  for (std::size_t I = 0; I < A.Values.size(); ++I) {
    const HiveValue &X = A.Values[I], &Y = B.Values[I];
    if (X.Name != Y.Name || X.Type != Y.Type || X.Data != Y.Data)
      return Where + "value \"" + Narrow(X.Name) + "\" (type " + std::to_string(X.Type) + ", " +
             std::to_string(X.Data.size()) + " bytes) comes back as \"" + Narrow(Y.Name) + "\" (type " +
             std::to_string(Y.Type) + ", " + std::to_string(Y.Data.size()) + " bytes)";
  }
  if (A.SubKeys.size() != B.SubKeys.size())
    return Where + std::to_string(A.SubKeys.size()) + " subkeys before the save, " + std::to_string(B.SubKeys.size()) + " after";
  for (std::size_t I = 0; I < A.SubKeys.size(); ++I) {
    std::string D = Difference(*A.SubKeys[I], *B.SubKeys[I]);
    if (!D.empty()) return D;
  }
  return {};
}

// Saves H, parses the text and compares the trees.
void CheckSaveLoads(const Hive& H, bool FromTree, const char* What) {
  const std::string Saved = plat::hive::SerializeHive(H, FromTree);
  Hive Again;
  std::string Error;
  FUZZ_CHECK(plat::hive::ParseHive(Saved, kLoadTime, Again, Error), std::string(What) + " does not load: " + Error);
  FUZZ_CHECK(Again.Arch == H.Arch, std::string(What) + " changes the architecture");
  const std::string D = Difference(H.Root, Again.Root);
  FUZZ_CHECK(D.empty(), std::string(What) + " loads into another tree: " + D);
}

std::u16string Units(const std::string& Bytes) {
  std::u16string Out;
  for (std::size_t I = 0; I + 1 < Bytes.size(); I += 2)
    Out += static_cast<char16_t>(static_cast<std::uint8_t>(Bytes[I]) | (static_cast<std::uint8_t>(Bytes[I + 1]) << 8));
  return Out;
}

// A few edits through the tree, steered by the input's last bytes.
void Edit(Hive& H, const std::uint8_t* Data, std::size_t Size) {
  const std::size_t Tail = Size < 96 ? Size : 96;
  fuzzing::FuzzInput In(Data + Size - Tail, Tail);
  HiveKey* Key = &H.Root;
  for (int Step = 0; Step < 6 && In.RestSize() > 0; ++Step) {
    switch (In.Byte() % 4) {
      case 0: {
        HiveValue V;
        V.Name = Units(In.Text());
        const std::uint8_t Type = In.Byte();
        V.Type = Type < 12 ? Type : In.U32();
        const std::string Bytes = In.Text();
        V.Data.assign(Bytes.begin(), Bytes.end());
        Key->PutValue(std::move(V));
        break;
      }
      case 1: {
        // A key name is one path component: never empty, never with a backslash.
        const std::u16string Name = Units(In.Text());
        if (Name.empty() || Name.find(u'\\') != std::u16string::npos) break;
        bool Created = false;
        Key = Key->AddSubKey(Name, Created);
        break;
      }
      case 2:
        Key->RemoveValue(Units(In.Text()));
        break;
      default:
        Key = !Key->SubKeys.empty() ? Key->SubKeys.front().get() : &H.Root;
        break;
    }
    Key->Touch(kLoadTime + 1 + static_cast<std::uint64_t>(Step));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
  Hive H;
  std::string Error;
  if (!plat::hive::ParseHive(Text, kLoadTime, H, Error)) return 0;
  CheckSaveLoads(H, false, "the hive saved unchanged");
  CheckSaveLoads(H, true, "the hive written from its tree");
  Edit(H, Data, Size);
  CheckSaveLoads(H, false, "the edited hive");
  return 0;
}
