/*
 * Finds the stub-mark section in a 64-bit little-endian ELF image by reading only the header's
 * section-table fields and the section-name table, then reads the mark's zero-terminated version
 * text. FindStubMark bounds-checks the table and each section before reading their bytes, and
 * StubMarkVersion relies on it having checked the terminating zero.
 */
#include "install/stub_mark.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace install {

namespace {

std::uint64_t LittleEndian(const std::vector<std::uint8_t>& Bytes, std::size_t At, std::size_t Width) {
  std::uint64_t Value = 0;
  // Reads from the highest byte down, so bytes 0x01 0x02 at At with Width 2 give 0x0201.
  for (std::size_t I = Width; I-- > 0;) Value = (Value << 8) | Bytes[At + I];
  return Value;
}

}  // namespace

std::optional<TStubMarkPlace> FindStubMark(const std::vector<std::uint8_t>& Program) {
  // The ELF header: magic, 64-bit class, little-endian data.
  constexpr std::size_t kHeaderSize = 64, kSectionHeaderSize = 64;
  if (Program.size() < kHeaderSize || std::memcmp(Program.data(), "\x7F" "ELF", 4) != 0 || Program[4] != 2 ||
      Program[5] != 1)
    return std::nullopt;
  const std::uint64_t TableOffset = LittleEndian(Program, 0x28, 8);
  const std::uint64_t EntrySize = LittleEndian(Program, 0x3A, 2);
  const std::uint64_t Count = LittleEndian(Program, 0x3C, 2);
  const std::uint64_t NamesIndex = LittleEndian(Program, 0x3E, 2);
  // Count is checked by division so that the table's end cannot overflow. EntrySize of at least 64
  // covers every field SectionAt reads, which all lie within the first 0x28 bytes of an entry.
  if (EntrySize < kSectionHeaderSize || NamesIndex >= Count || TableOffset > Program.size() ||
      Count > (Program.size() - TableOffset) / EntrySize)
    return std::nullopt;
  // A section's name offset, type, file offset and size.
  struct TSection {
    std::uint64_t Name, Type, Offset, Size;
  };
  const auto SectionAt = [&](std::uint64_t Index) {
    const std::size_t At = static_cast<std::size_t>(TableOffset + Index * EntrySize);
    return TSection{LittleEndian(Program, At, 4), LittleEndian(Program, At + 4, 4), LittleEndian(Program, At + 0x18, 8),
                   LittleEndian(Program, At + 0x20, 8)};
  };
  const auto Within = [&](const TSection& S) { return S.Offset <= Program.size() && S.Size <= Program.size() - S.Offset; };
  const TSection Names = SectionAt(NamesIndex);
  if (!Within(Names)) return std::nullopt;
  constexpr std::size_t kNameLength = sizeof(QUILLET_STUB_MARK_SECTION);  // with its zero
  constexpr std::uint64_t kNoBits = 8;                                  // SHT_NOBITS: no bytes in the file
  for (std::uint64_t I = 0; I < Count; ++I) {
    const TSection S = SectionAt(I);
    // The name, with its zero, must fit inside the name table so that the memcmp below stays
    // within Program. NOBITS sections are skipped because they have no bytes in the file.
    if (S.Type == kNoBits || !Within(S) || S.Name > Names.Size || Names.Size - S.Name < kNameLength) continue;
    const std::uint8_t* Name = Program.data() + Names.Offset + S.Name;
    if (std::memcmp(Name, QUILLET_STUB_MARK_SECTION, kNameLength) != 0) continue;
    // The mark is a text ending in its zero.
    if (S.Size == 0 || Program[static_cast<std::size_t>(S.Offset + S.Size - 1)] != 0) return std::nullopt;
    return TStubMarkPlace{static_cast<std::size_t>(S.Offset), static_cast<std::size_t>(S.Size)};
  }
  return std::nullopt;
}

std::optional<std::string> StubMarkVersion(const std::vector<std::uint8_t>& Program) {
  const std::optional<TStubMarkPlace> Place = FindStubMark(Program);
  if (!Place) return std::nullopt;
  // Reading as a C string stops within the section, since FindStubMark checked that its last byte
  // is zero.
  return std::string(reinterpret_cast<const char*>(Program.data() + Place->Offset));
}

}  // namespace install
