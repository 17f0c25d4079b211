#pragma once
// One change an installation run makes, and its one text form.
//
// Every change is one line of readable UTF-8 text: the run's journal holds
// it before the change is made, the uninstall record after the run
// completed, and the uninstall reads it back to take the change back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace install {

enum class TChangeKind { FolderCreated, FileWritten, KeyCreated, ValueSet, ValueRemoved, HelpLinesAdded };

// A registry value's type and data as the registry holds them, or its
// absence. String data is ANSI text with its terminating NUL whenever ANSI
// text carries it whole; otherwise (characters outside the code page, a lone
// surrogate, an odd last byte) it is kept as the hive stores it, UTF-16LE,
// and Stored is set. So each value has one state, and states compare equal
// exactly when the hive's data is the same.
struct TValueState {
  bool Present = false;
  std::uint32_t Type = plat::kRegNone;
  std::vector<std::uint8_t> Data;
  bool Stored = false;
  // From a value of the registry's ANSI calls, and from one of its Stored calls.
  static TValueState Of(const plat::RegValue& Value) { return {true, Value.Type, Value.Data}; }
  static TValueState OfStored(const plat::RegValue& Value);
  // A string value of the type holding the UTF-8 text and its NUL.
  static TValueState OfUtf8Text(std::uint32_t Type, const std::string& Text);
  // The value as the hive stores it, for the registry's Stored calls.
  plat::RegValue StoredValue(const std::string& Name) const;
  // The text of a string or expandable-string value (all of its data but the
  // terminating NUL) in UTF-8; false when the value is no such text or holds
  // a character UTF-8 cannot carry.
  bool Utf8Text(std::string& Text) const;
  bool operator==(const TValueState&) const = default;
};

struct TChange {
  TChangeKind Kind = TChangeKind::FolderCreated;
  std::string Path;  // the folder, file or contents file; the key of a registry change
  plat::RootKey Root = plat::RootKey::CurrentUser;
  std::string ValueName;
  TValueState Written;   // ValueSet: what was stored
  TValueState Previous;  // ValueSet, ValueRemoved: what was there before
  std::uint64_t Size = 0;  // FileWritten: as written
  std::uint32_t Crc = 0;
  bool Replaced = false;  // FileWritten: a file of that name was there before
  bool SameBefore = false;  // FileWritten, Replaced: the file there before had the very bytes written
  std::string Backup;     // FileWritten, Replaced: where the earlier file's bytes are kept; empty: not kept
  std::uint64_t BackupSize = 0;
  std::uint32_t BackupCrc = 0;
  std::size_t Line = 0;   // HelpLinesAdded: 1-based number of the first added line
  std::vector<std::string> Lines;

  static TChange Folder(const std::string& Path);
  static TChange File(const std::string& Path, std::uint64_t Size, std::uint32_t Crc, bool Replaced);
  // A file written over one whose bytes are kept in Backup.
  static TChange FileOverBackup(const std::string& Path, std::uint64_t Size, std::uint32_t Crc,
                                const std::string& Backup, std::uint64_t BackupSize, std::uint32_t BackupCrc);
  // A file written over one that held the very same bytes.
  static TChange FileOverSame(const std::string& Path, std::uint64_t Size, std::uint32_t Crc);
  static TChange Key(plat::RootKey Root, const std::string& Path);
  static TChange ValueSet(plat::RootKey Root, const std::string& Key, const std::string& Name,
                          const TValueState& Written, const TValueState& Previous);
  static TChange ValueRemoved(plat::RootKey Root, const std::string& Key, const std::string& Name,
                              const TValueState& Previous);
  static TChange HelpLines(const std::string& Path, std::size_t Line, std::vector<std::string> Lines);
  bool operator==(const TChange&) const = default;
};

// One line of the record (without its line break), and back. ParseChange
// answers false with the reason when the line is not a change it wrote.
// A new kind of change is a TChangeKind, its factory here, its line in
// FormatChange and ParseChange (change_text.cpp), its take-back
// (take_back.cpp) and its rule in the installation's scope.
std::string FormatChange(const TChange& Change);
bool ParseChange(std::string_view Line, TChange& Change, std::string& Error);
// Comment and blank lines carry no change.
bool IsChangeLine(std::string_view Line);

}  // namespace install
