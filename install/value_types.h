#pragma once
// The registry value types a change names, and how the record writes each
// one's data: as quoted text (string types with their terminating NUL), as a
// decimal number of a fixed size, or in hexadecimal.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace install {

enum class TDataForm { Text, Number, Hex };

struct TTypeEntry {
  std::uint32_t Type;
  const char* Name;
  TDataForm Form;
  std::size_t NumberSize;  // bytes of a Number (little-endian)
};

// The type's entry; nullptr for a type the table does not name.
const TTypeEntry* TypeEntry(std::uint32_t Type);
// The type's name; other types are written "type:N".
std::string TypeName(std::uint32_t Type);
bool TypeOfName(std::string_view Name, std::uint32_t& Type);
// Whether the type's data is text (string, expandable string, multi-string).
bool IsTextType(std::uint32_t Type);

// String data as the hive stores it: its UTF-16 units, false for an odd length.
bool StoredUnits(const std::vector<std::uint8_t>& Data, std::u16string& Units);

}  // namespace install
