// The one text form of a change: a line of the journal and of the record.
//
// Lines, one change each (texts in double quotes, see QuoteText):
//   created folder "C:\Quillet"
//   wrote file "C:\Quillet\D3\qub102d3.dpl" size 1234 crc 1a2b3c4d new|replaced
//   created key HKEY_LOCAL_MACHINE "Software\Kelverin"
//   set value HKEY_CURRENT_USER "KEY" "NAME" to DATA was DATA|absent
//   removed value HKEY_CURRENT_USER "KEY" "NAME" was DATA
//   added lines "C:\...\Delphi3.Cnt" at 57 "LINE" "LINE"
// DATA is a type name followed by the data in the type's own form. String
// data is quoted text, or hex: of its ANSI bytes when it lacks its NUL; data
// that ANSI text cannot carry whole has its characters in the quotes as they
// are (UTF-8), or, when it is no whole text, utf16: and the bytes the hive
// stores. Lines written before these two forms read as they always did.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "install/change.h"
#include "install/registry_wrapper.h"
#include "install/value_types.h"
#include "platform/codepage.h"

namespace install {

namespace {

// UTF-8 text in double quotes: control characters, '"' and '%' are written
// %XX so that a line stays one line and its quotes stay unambiguous.
std::string QuoteUtf8(std::string_view Utf8) {
  std::string Escaped;
  for (unsigned char C : Utf8) {
    if (C < 0x20 || C == 0x7F || C == '"' || C == '%') {
      char Buf[4];
      std::snprintf(Buf, sizeof Buf, "%%%02X", C);
      Escaped += Buf;
    } else {
      Escaped += static_cast<char>(C);
    }
  }
  return "\"" + Escaped + "\"";
}

// ANSI text in double quotes, as UTF-8.
std::string QuoteText(std::string_view Ansi) { return QuoteUtf8(plat::AnsiToUtf8(Ansi)); }

std::string HexOf(const std::vector<std::uint8_t>& Data, const char* Tag = "hex:") {
  static const char kDigits[] = "0123456789abcdef";
  std::string Text = Tag;
  for (std::uint8_t Byte : Data) {
    Text += kDigits[Byte >> 4];
    Text += kDigits[Byte & 0x0F];
  }
  return Text;
}

bool IsTerminatedText(const std::vector<std::uint8_t>& Data) {
  return !Data.empty() && Data.back() == 0;
}

std::string FormatValueState(const TValueState& State) {
  if (!State.Present) return "absent";
  const TTypeEntry* Entry = TypeEntry(State.Type);
  const TDataForm Form = Entry ? Entry->Form : TDataForm::Hex;
  std::string Text = TypeName(State.Type) + " ";
  if (State.Stored) {
    // Characters outside the code page: quoted as they are while the data is
    // one whole text with its NUL, else the stored bytes.
    std::u16string Units;
    std::string Utf8;
    if (StoredUnits(State.Data, Units) && !Units.empty() && Units.back() == u'\0' &&
        plat::Utf16ToUtf8Exact(std::u16string_view(Units).substr(0, Units.size() - 1), Utf8))
      return Text + QuoteUtf8(Utf8);
    return Text + HexOf(State.Data, "utf16:");
  }
  if (Form == TDataForm::Text && IsTerminatedText(State.Data))
    return Text + QuoteText(std::string_view(reinterpret_cast<const char*>(State.Data.data()),
                                             State.Data.size() - 1));
  if (Form == TDataForm::Number && State.Data.size() == Entry->NumberSize) {
    std::uint64_t Number = 0;
    for (std::size_t I = State.Data.size(); I-- > 0;) Number = (Number << 8) | State.Data[I];
    return Text + std::to_string(Number);
  }
  return Text + HexOf(State.Data);
}

// Reads a line's words and quoted texts from left to right, one space apart.
class TLineReader {
 public:
  explicit TLineReader(std::string_view Line) : FLine(Line) {}

  bool AtEnd() const { return FPos >= FLine.size(); }
  std::string Error() const { return FError; }

  // The next bare word; empty (with the reason set) when there is none.
  std::optional<std::string_view> Word(const char* What) {
    if (!Separator(What)) return std::nullopt;
    const std::size_t End = std::min(FLine.find(' ', FPos), FLine.size());
    if (End == FPos || FLine[FPos] == '"') return Fail(std::string("expected ") + What);
    const std::string_view Result = FLine.substr(FPos, End - FPos);
    FPos = End;
    return Result;
  }
  bool Expect(const char* Keyword) {
    const auto Got = Word(Keyword);
    if (!Got) return false;
    if (*Got != Keyword) {
      FError = "expected \"" + std::string(Keyword) + "\", found \"" + std::string(*Got) + "\"";
      return false;
    }
    return true;
  }
  // The next quoted text, as ANSI.
  std::optional<std::string> Text(const char* What) {
    const auto Utf8 = QuotedUtf8(What);
    if (!Utf8) return std::nullopt;
    std::string Ansi;
    if (!plat::Utf8ToAnsiExact(*Utf8, Ansi))
      return Fail(std::string(What) + ": characters outside the ANSI code page or not UTF-8");
    return Ansi;
  }
  // The next quoted text, every character as it is, in UTF-8.
  std::optional<std::string> QuotedUtf8(const char* What) {
    if (!Separator(What)) return std::nullopt;
    if (FPos >= FLine.size() || FLine[FPos] != '"') return Fail(std::string("expected ") + What + " in quotes");
    const std::size_t Close = FLine.find('"', FPos + 1);
    if (Close == std::string_view::npos) return Fail(std::string(What) + ": the closing quote is missing");
    const std::string_view Escaped = FLine.substr(FPos + 1, Close - FPos - 1);
    FPos = Close + 1;
    std::string Checked;
    if (!plat::Utf16ToUtf8Exact(plat::Utf8ToUtf16(Escaped), Checked) || Checked != Escaped)
      return Fail(std::string(What) + ": characters outside the ANSI code page or not UTF-8");
    // %XX is a byte of ANSI text (the writer escapes only ASCII ones).
    std::string Utf8;
    for (std::size_t I = 0; I < Escaped.size(); ++I) {
      if (Escaped[I] != '%') {
        Utf8 += Escaped[I];
        continue;
      }
      const int High = I + 2 < Escaped.size() ? plat::HexDigit(Escaped[I + 1]) : -1;
      const int Low = High >= 0 ? plat::HexDigit(Escaped[I + 2]) : -1;
      if (Low < 0) return Fail(std::string(What) + ": a % is not followed by two hexadecimal digits");
      Utf8 += plat::AnsiToUtf8(std::string(1, static_cast<char>(High * 16 + Low)));
      I += 2;
    }
    return Utf8;
  }
  template <typename Number>
  std::optional<Number> Decimal(const char* What) {
    const auto Got = Word(What);
    if (!Got) return std::nullopt;
    Number Value{};
    const auto [End, Ec] = std::from_chars(Got->data(), Got->data() + Got->size(), Value);
    if (Ec != std::errc() || End != Got->data() + Got->size())
      return Fail(std::string(What) + ": \"" + std::string(*Got) + "\" is not a number");
    return Value;
  }
  // Eight hexadecimal digits.
  std::optional<std::uint32_t> Crc32() {
    const auto Got = Word("the CRC-32");
    if (!Got) return std::nullopt;
    std::uint32_t Value = 0;
    const auto [End, Ec] = std::from_chars(Got->data(), Got->data() + Got->size(), Value, 16);
    if (Ec != std::errc() || End != Got->data() + Got->size() || Got->size() != 8)
      return Fail("\"" + std::string(*Got) + "\" is not a CRC-32 of eight hexadecimal digits");
    return Value;
  }
  std::optional<plat::RootKey> Root() {
    const auto Got = Word("a root key");
    if (!Got) return std::nullopt;
    plat::RootKey Root;
    if (!RootKeyOfName(std::string(*Got), Root)) return Fail("unknown root key \"" + std::string(*Got) + "\"");
    return Root;
  }
  // "absent" (when allowed) or a type name and its data.
  std::optional<TValueState> Value(bool MayBeAbsent) {
    const auto Name = Word("a value type");
    if (!Name) return std::nullopt;
    TValueState State;
    if (*Name == "absent" && MayBeAbsent) return State;
    State.Present = true;
    if (!TypeOfName(*Name, State.Type)) return Fail("unknown value type \"" + std::string(*Name) + "\"");
    const TTypeEntry* Entry = TypeEntry(State.Type);
    const TDataForm Form = Entry ? Entry->Form : TDataForm::Hex;
    const bool Utf16 = Form == TDataForm::Text && Upcoming(6) == "utf16:";
    if (Upcoming(4) == "hex:" || Utf16) {
      const auto Hex = Word("hexadecimal data");
      if (!Hex) return std::nullopt;
      const std::string_view Digits = Hex->substr(Utf16 ? 6 : 4);
      if (Digits.size() % 2 != 0) return Fail("hexadecimal data of an odd length");
      for (std::size_t I = 0; I < Digits.size(); I += 2) {
        const int High = plat::HexDigit(Digits[I]), Low = plat::HexDigit(Digits[I + 1]);
        if (High < 0 || Low < 0) return Fail("\"" + std::string(Digits) + "\" is not hexadecimal");
        State.Data.push_back(static_cast<std::uint8_t>(High * 16 + Low));
      }
      if (Utf16) return TValueState::OfStored(plat::RegValue{std::string(), State.Type, std::move(State.Data)});
      return State;
    }
    if (Form == TDataForm::Text) {
      const auto Utf8 = QuotedUtf8("the value's text");
      if (!Utf8) return std::nullopt;
      return TValueState::OfUtf8Text(State.Type, *Utf8);
    }
    if (Form == TDataForm::Number) {
      const auto Number = Decimal<std::uint64_t>("the value's number");
      if (!Number) return std::nullopt;
      if (Entry->NumberSize < 8 && *Number >> (8 * Entry->NumberSize) != 0)
        return Fail("the number " + std::to_string(*Number) + " does not fit its type");
      for (std::size_t I = 0; I < Entry->NumberSize; ++I)
        State.Data.push_back(static_cast<std::uint8_t>(*Number >> (8 * I)));
      return State;
    }
    return Fail("the data of type " + std::string(*Name) + " must be hex:...");
  }

  // Refuses the line for a reason found by the caller.
  bool Reject(std::string Reason) {
    FError = std::move(Reason);
    return false;
  }

 private:
  // The next Count characters after the separating space, without reading them.
  std::string_view Upcoming(std::size_t Count) const {
    const std::size_t From = FPos == 0 ? 0 : FPos + 1;
    return From < FLine.size() ? FLine.substr(From, Count) : std::string_view();
  }
  // Steps over the one space before an item.
  bool Separator(const char* What) {
    if (FPos == 0) return true;
    if (FPos >= FLine.size()) {
      FError = std::string("the line ends where ") + What + " should follow";
      return false;
    }
    if (FLine[FPos] != ' ') {
      FError = std::string("expected a space before ") + What;
      return false;
    }
    ++FPos;
    return true;
  }
  std::nullopt_t Fail(std::string Reason) {
    FError = std::move(Reason);
    return std::nullopt;
  }

  std::string_view FLine;
  std::size_t FPos = 0;
  std::string FError;
};

bool ParseChangeBody(TLineReader& In, TChange& Change) {
  const auto Verb = In.Word("a change");
  if (!Verb) return false;
  const auto Object = In.Word("what changed");
  if (!Object) return false;
  const std::string What = std::string(*Verb) + " " + std::string(*Object);
  if (What == "created folder") {
    const auto Path = In.Text("the folder");
    if (!Path) return false;
    Change = TChange::Folder(*Path);
  } else if (What == "wrote file") {
    const auto Path = In.Text("the file");
    if (!Path || !In.Expect("size")) return false;
    const auto Size = In.Decimal<std::uint64_t>("the size");
    if (!Size || !In.Expect("crc")) return false;
    const auto Crc = In.Crc32();
    if (!Crc) return false;
    const auto Origin = In.Word("new or replaced");
    if (!Origin) return false;
    if (*Origin != "new" && *Origin != "replaced")
      return In.Reject("expected \"new\" or \"replaced\", found \"" + std::string(*Origin) + "\"");
    Change = TChange::File(*Path, *Size, *Crc, *Origin == "replaced");
    if (Change.Replaced && !In.AtEnd()) {
      const auto Kept = In.Word("\"same\" or \"backup\"");
      if (!Kept) return false;
      if (*Kept == "same") {
        Change.SameBefore = true;
      } else if (*Kept == "backup") {
        const auto Backup = In.Text("the backup file");
        if (!Backup || !In.Expect("size")) return false;
        const auto BackupSize = In.Decimal<std::uint64_t>("the backup's size");
        if (!BackupSize || !In.Expect("crc")) return false;
        const auto BackupCrc = In.Crc32();
        if (!BackupCrc) return false;
        Change = TChange::FileOverBackup(*Path, *Size, *Crc, *Backup, *BackupSize, *BackupCrc);
      } else {
        return In.Reject("expected \"same\" or \"backup\", found \"" + std::string(*Kept) + "\"");
      }
    }
  } else if (What == "created key") {
    const auto Root = In.Root();
    if (!Root) return false;
    const auto Key = In.Text("the key");
    if (!Key) return false;
    Change = TChange::Key(*Root, *Key);
  } else if (What == "set value" || What == "removed value") {
    const auto Root = In.Root();
    if (!Root) return false;
    const auto Key = In.Text("the key");
    if (!Key) return false;
    const auto Name = In.Text("the value's name");
    if (!Name) return false;
    std::optional<TValueState> Written;
    if (What == "set value") {
      if (!In.Expect("to")) return false;
      Written = In.Value(false);
      if (!Written) return false;
    }
    if (!In.Expect("was")) return false;
    const auto Previous = In.Value(What == "set value");
    if (!Previous) return false;
    Change = Written ? TChange::ValueSet(*Root, *Key, *Name, *Written, *Previous)
                     : TChange::ValueRemoved(*Root, *Key, *Name, *Previous);
  } else if (What == "added lines") {
    const auto Path = In.Text("the contents file");
    if (!Path || !In.Expect("at")) return false;
    const auto Line = In.Decimal<std::size_t>("the line number");
    if (!Line) return false;
    std::vector<std::string> Lines;
    while (!In.AtEnd()) {
      const auto Text = In.Text("an added line");
      if (!Text) return false;
      Lines.push_back(*Text);
    }
    if (*Line == 0) return In.Reject("line numbers begin at 1");
    if (Lines.empty()) return In.Reject("no added line follows the line number");
    Change = TChange::HelpLines(*Path, *Line, std::move(Lines));
  } else {
    return In.Reject("unknown change \"" + What + "\"");
  }
  return In.AtEnd() || In.Reject("unexpected text after the change");
}

}  // namespace

std::string FormatChange(const TChange& Change) {
  const std::string Key = Change.Kind == TChangeKind::KeyCreated || Change.Kind == TChangeKind::ValueSet ||
                                  Change.Kind == TChangeKind::ValueRemoved
                              ? RootKeyName(Change.Root) + " " + QuoteText(Change.Path)
                              : std::string();
  switch (Change.Kind) {
    case TChangeKind::FolderCreated:
      return "created folder " + QuoteText(Change.Path);
    case TChangeKind::FileWritten: {
      char Crc[16];
      std::snprintf(Crc, sizeof Crc, "%08x", static_cast<unsigned>(Change.Crc));
      std::string Line = "wrote file " + QuoteText(Change.Path) + " size " + std::to_string(Change.Size) + " crc " +
                         Crc + (Change.Replaced ? " replaced" : " new");
      if (Change.Replaced && Change.SameBefore) Line += " same";
      if (Change.Replaced && !Change.Backup.empty()) {
        std::snprintf(Crc, sizeof Crc, "%08x", static_cast<unsigned>(Change.BackupCrc));
        Line += " backup " + QuoteText(Change.Backup) + " size " + std::to_string(Change.BackupSize) + " crc " + Crc;
      }
      return Line;
    }
    case TChangeKind::KeyCreated:
      return "created key " + Key;
    case TChangeKind::ValueSet:
      return "set value " + Key + " " + QuoteText(Change.ValueName) + " to " +
             FormatValueState(Change.Written) + " was " + FormatValueState(Change.Previous);
    case TChangeKind::ValueRemoved:
      return "removed value " + Key + " " + QuoteText(Change.ValueName) + " was " +
             FormatValueState(Change.Previous);
    case TChangeKind::HelpLinesAdded: {
      std::string Line = "added lines " + QuoteText(Change.Path) + " at " + std::to_string(Change.Line);
      for (const std::string& Added : Change.Lines) Line += " " + QuoteText(Added);
      return Line;
    }
  }
  return {};
}

bool ParseChange(std::string_view Line, TChange& Change, std::string& Error) {
  TLineReader In(Line);
  if (ParseChangeBody(In, Change)) return true;
  Error = In.Error().empty() ? "not a change setup records" : In.Error();
  return false;
}

bool IsChangeLine(std::string_view Line) {
  return !Line.empty() && Line.front() != '#' && Line.find_first_not_of(" \t\r") != std::string_view::npos;
}

}  // namespace install
