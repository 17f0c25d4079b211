// The change model: a registry value's state in its one form, and the
// changes' factories.
#include "install/change.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "install/value_types.h"
#include "platform/codepage.h"

namespace install {

namespace {

// The state of string data the hive stores, in its one form (see TValueState).
TValueState StateOfStoredText(std::uint32_t Type, std::vector<std::uint8_t> Data) {
  // Text that decodes to UTF-16 units and converts exactly to ANSI is kept as those ANSI bytes
  // with Stored left unset; anything else keeps the hive's bytes and sets Stored. Equal texts
  // therefore get equal states whatever bytes they came from.
  TValueState State{true, Type, std::move(Data)};
  std::u16string Units;
  std::string Ansi;
  if (StoredUnits(State.Data, Units) && plat::Utf16ToAnsiExact(Units, Ansi))
    State.Data.assign(Ansi.begin(), Ansi.end());
  else
    State.Stored = true;
  return State;
}

}  // namespace

TValueState TValueState::OfStored(const plat::RegValue& Value) {
  // Data of a non-text type is kept as is; StoredValue returns it unchanged.
  if (!IsTextType(Value.Type)) return {true, Value.Type, Value.Data};
  return StateOfStoredText(Value.Type, Value.Data);
}

TValueState TValueState::OfUtf8Text(std::uint32_t Type, const std::string& Text) {
  // The zero unit is appended before encoding, so UTF-8 text ends up in the same form as a
  // terminated string read from the hive.
  return StateOfStoredText(Type, plat::Utf16LeBytes(plat::Utf8ToUtf16(Text) + u'\0'));
}

plat::RegValue TValueState::StoredValue(const std::string& Name) const {
  // In the ANSI form the whole of Data is converted, its terminating zero included, back to
  // UTF-16LE bytes.
  if (Stored || !IsTextType(Type)) return plat::RegValue{Name, Type, Data};
  const std::string Ansi(Data.begin(), Data.end());
  return plat::RegValue{Name, Type, plat::Utf16LeBytes(plat::AnsiToUtf16(Ansi))};
}

bool TValueState::Utf8Text(std::string& Text) const {
  if (!Present || (Type != plat::kRegSz && Type != plat::kRegExpandSz)) return false;
  if (!Stored) {
    // The ANSI form must end in a zero byte, which is dropped before conversion: bytes 'a', 'b', 0
    // give "ab".
    if (Data.empty() || Data.back() != 0) return false;
    Text = plat::AnsiToUtf8(std::string(Data.begin(), Data.end() - 1));
    return true;
  }
  std::u16string Units;
  // The stored form must decode to units ending in a zero unit; conversion fails, and so does the
  // call, on units that have no exact UTF-8 form.
  if (!StoredUnits(Data, Units) || Units.empty() || Units.back() != u'\0') return false;
  Units.pop_back();
  return plat::Utf16ToUtf8Exact(Units, Text);
}

TChange TChange::Folder(const std::string& Path) {
  TChange C;
  C.Kind = TChangeKind::FolderCreated;
  C.Path = Path;
  return C;
}

TChange TChange::File(const std::string& Path, std::uint64_t Size, std::uint32_t Crc, bool Replaced) {
  TChange C;
  C.Kind = TChangeKind::FileWritten;
  C.Path = Path;
  C.Size = Size;
  C.Crc = Crc;
  C.Replaced = Replaced;
  return C;
}

// A replaced file whose earlier content was kept at Backup, with that copy's size and CRC.
TChange TChange::FileOverBackup(const std::string& Path, std::uint64_t Size, std::uint32_t Crc,
                                const std::string& Backup, std::uint64_t BackupSize, std::uint32_t BackupCrc) {
  TChange C = File(Path, Size, Crc, true);
  C.Backup = Backup;
  C.BackupSize = BackupSize;
  C.BackupCrc = BackupCrc;
  return C;
}

TChange TChange::FileOverSame(const std::string& Path, std::uint64_t Size, std::uint32_t Crc) {
  TChange C = File(Path, Size, Crc, true);
  C.SameBefore = true;
  return C;
}

TChange TChange::Key(plat::RootKey Root, const std::string& Path) {
  TChange C;
  C.Kind = TChangeKind::KeyCreated;
  C.Root = Root;
  C.Path = Path;
  return C;
}

TChange TChange::ValueSet(plat::RootKey Root, const std::string& Key, const std::string& Name,
                          const TValueState& Written, const TValueState& Previous) {
  TChange C;
  C.Kind = TChangeKind::ValueSet;
  C.Root = Root;
  C.Path = Key;
  C.ValueName = Name;
  C.Written = Written;
  C.Previous = Previous;
  return C;
}

TChange TChange::ValueRemoved(plat::RootKey Root, const std::string& Key, const std::string& Name,
                              const TValueState& Previous) {
  // Built as a ValueSet with a default Written state, then given its own kind; only Previous
  // describes the value.
  TChange C = ValueSet(Root, Key, Name, {}, Previous);
  C.Kind = TChangeKind::ValueRemoved;
  return C;
}

TChange TChange::HelpLines(const std::string& Path, std::size_t Line, std::vector<std::string> Lines) {
  TChange C;
  C.Kind = TChangeKind::HelpLinesAdded;
  C.Path = Path;
  C.Line = Line;
  C.Lines = std::move(Lines);
  return C;
}

}  // namespace install
