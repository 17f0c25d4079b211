#pragma once
// One Wine registry hive file ("WINE REGISTRY Version 2") held in memory as a
// key tree. Names and string data are UTF-16, as the file stores them.
//
// Saving is lossless: every key keeps the exact text of its section as read,
// and a key that was not changed is written back from that text, so a hive
// loaded and saved without a change comes out byte for byte as it was read.
// A changed key is written the way Wine writes it, with a fresh time. Lines
// the reader does not understand (comments, unknown options, garbage) stay
// with their key and survive a rewrite of that key.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace plat::hive {

struct HiveValue {
  std::u16string Name;             // empty: the key's unnamed value
  std::uint32_t Type = 0;
  std::vector<std::uint8_t> Data;  // as stored: string types in UTF-16LE with their NUL
};

class HiveKey {
 public:
  std::u16string Name;
  HiveKey* Parent = nullptr;
  std::vector<std::unique_ptr<HiveKey>> SubKeys;  // in enumeration order
  std::vector<HiveValue> Values;                  // in enumeration order
  std::optional<std::u16string> Class;
  bool IsLink = false;
  std::uint64_t FileTime = 0;      // last write, 100 ns units since 1601
  bool Changed = false;            // written from the tree on the next save
  std::string Raw;                 // the section(s) exactly as read, without trailing blank lines
  std::vector<std::string> Kept;   // lines of the section the reader did not understand

  HiveKey* FindSubKey(std::u16string_view Name) const;
  // The subkey of that name, created when absent (Created tells which).
  HiveKey* AddSubKey(std::u16string_view Name, bool& Created);
  const HiveValue* FindValue(std::u16string_view Name) const;
  // Stores a value; an existing one keeps the spelling of its name.
  void PutValue(HiveValue Value);
  bool RemoveValue(std::u16string_view Name);
  // Takes a subkey, and everything below it, out of the tree.
  bool RemoveSubKey(std::u16string_view Name);
  // Marks the key changed with a new last-write time.
  void Touch(std::uint64_t Now);
  // Path below the hive root, components joined by '\'.
  std::u16string Path() const;
  // Whether the key gets a section of its own when written from the tree.
  bool NeedsSection() const;
};

struct Hive {
  Hive() = default;
  Hive(const Hive&) = delete;  // the keys point at their parents
  Hive& operator=(const Hive&) = delete;
  std::string Preamble;  // everything before the first key section, verbatim
  std::string Arch;      // "win32", "win64" or empty
  HiveKey Root;
};

// Compares two names the way Wine orders them: lower-cased, unit by unit, a
// shorter prefix first. Answers <0, 0 or >0.
int CompareNames(std::u16string_view A, std::u16string_view B);
bool SameName(std::u16string_view A, std::u16string_view B);

// The form names are compared in: each UTF-16 unit lower-cased. Two names are
// the same exactly when their folded forms are equal.
std::u16string FoldName(std::u16string_view Name);

// String data as hives store it: UTF-16 units, little-endian.
using plat::Utf16LeBytes;
using plat::Utf16LeText;

// Times: a FILETIME counts 100 ns units since 1601; the bracket of a key line
// holds Unix seconds.
std::uint64_t FileTimeOfUnixSeconds(std::uint64_t Seconds);
std::uint64_t UnixSecondsOfFileTime(std::uint64_t FileTime);  // 0 before 1970
// The current time as a FILETIME.
std::uint64_t NowFileTime();

// Parses a hive file. On failure answers false with a message naming the line.
bool ParseHive(std::string_view Text, std::uint64_t LoadTime, Hive& Out, std::string& Error);

// Writes a hive. With FromTree, every key is written from the tree (as a
// changed key would be, though keeping its time); otherwise unchanged keys are
// copied from the text they were read from.
std::string SerializeHive(const Hive& H, bool FromTree = false);

// The preamble Wine writes for a new hive whose keys are relative to RootName
// (for example "REGISTRY\\Machine").
std::string NewPreamble(std::string_view RootName, bool Win64);

// String escaping as in the file: Delims are the characters that get a
// backslash besides the backslash itself ("\"" for names and data, "[]" for
// key paths).
std::string EscapeText(std::u16string_view Text, std::string_view Delims);
// Reads an escaped string starting at Pos up to an unescaped Delim; on success
// Pos is just past the delimiter.
bool UnescapeText(std::string_view Line, std::size_t& Pos, char Delim, std::u16string& Out);

// Small pieces of the file's grammar: the position after spaces and tabs,
// a number in lower-case hex without leading zeros (hex digits are read
// with plat::HexDigit).
std::size_t SkipSpace(std::string_view Line, std::size_t Pos);
std::string HexNumber(std::uint64_t Value);

// Gives the next line of the file to a hex list continued with '\'; false
// at the end of the file.
using NextLine = std::function<bool(std::string_view& Line)>;
// Reads a value's data (its tag and what follows, starting at Pos) into the
// value's type and data; false when it is malformed.
bool ParseValueData(std::string_view Line, std::size_t Pos, const NextLine& More, HiveValue& V);
// One value line as Wine writes it (without the line break).
std::string FormatValue(const HiveValue& V);

}  // namespace plat::hive
