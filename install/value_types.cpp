/*
 * Maps registry value type numbers to the names the record writes and to the form their data
 * takes, using one fixed table that is searched in order. TypeName and TypeOfName are inverses: a
 * type the table lacks is written as "type:N" and read back from that form.
 */
#include "install/value_types.h"

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"

namespace install {

namespace {

// Each type appears once. NumberSize is nonzero only for the Number form, 4 bytes for dword and 8
// for qword. Every other entry writes its data as text or hex.
constexpr TTypeEntry kTypes[] = {
    {plat::kRegNone, "none", TDataForm::Hex, 0},
    {plat::kRegSz, "sz", TDataForm::Text, 0},
    {plat::kRegExpandSz, "expand_sz", TDataForm::Text, 0},
    {plat::kRegBinary, "binary", TDataForm::Hex, 0},
    {plat::kRegDword, "dword", TDataForm::Number, 4},
    {plat::kRegDwordBigEndian, "dword_be", TDataForm::Hex, 0},
    {plat::kRegLink, "link", TDataForm::Hex, 0},
    {plat::kRegMultiSz, "multi_sz", TDataForm::Text, 0},
    {plat::kRegQword, "qword", TDataForm::Number, 8},
};

}  // namespace

const TTypeEntry* TypeEntry(std::uint32_t Type) {
  for (const TTypeEntry& Entry : kTypes)
    if (Entry.Type == Type) return &Entry;
  return nullptr;
}

std::string TypeName(std::uint32_t Type) {
  if (const TTypeEntry* Entry = TypeEntry(Type)) return Entry->Name;
  return "type:" + std::to_string(Type);
}

bool TypeOfName(std::string_view Name, std::uint32_t& Type) {
  for (const TTypeEntry& Entry : kTypes)
    if (Name == Entry.Name) {
      Type = Entry.Type;
      return true;
    }
  // When no table name matches, only the "type:" form is accepted, followed by decimal digits.
  if (Name.substr(0, 5) != "type:") return false;
  const std::string_view Digits = Name.substr(5);
  const auto [End, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Type);
  // All digits must be consumed, and at least one must be there. "type:12" gives 12, while
  // "type:", "type:12x", "type:-1" and a value too large for 32 bits all give false.
  return Ec == std::errc() && End == Digits.data() + Digits.size() && !Digits.empty();
}

bool IsTextType(std::uint32_t Type) {
  const TTypeEntry* Entry = TypeEntry(Type);
  return Entry && Entry->Form == TDataForm::Text;
}

bool StoredUnits(const std::vector<std::uint8_t>& Data, std::u16string& Units) {
  // An odd byte count cannot be whole UTF-16 units, so 5 bytes give false and Units is left as it
  // was.
  if (Data.size() % 2 != 0) return false;
  Units = plat::Utf16LeText(Data);
  return true;
}

}  // namespace install
