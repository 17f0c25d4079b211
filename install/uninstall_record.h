#pragma once
// The uninstall record: every change an installation run makes, one line of
// readable UTF-8 text each, kept in the destination folder. Each step records
// its change right after making it, and the record is replaced atomically
// every time, so a run that fails half-way still leaves what it did; a later
// run appends. The uninstall reads it back and takes the changes back from
// the last line to the first.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace install {

// The record's name inside the destination folder.
inline constexpr const char* kUninstallRecordName = "Uninstall.txt";
// DestDir + "\" + the record's name.
std::string UninstallRecordPath(const std::string& DestDir);

enum class TChangeKind { FolderCreated, FileWritten, KeyCreated, ValueSet, ValueRemoved, HelpLinesAdded };

// A registry value's type and data as the registry holds them (string types:
// ANSI text with its terminating NUL), or its absence.
struct TValueState {
  bool Present = false;
  std::uint32_t Type = plat::kRegNone;
  std::vector<std::uint8_t> Data;
  static TValueState Of(const plat::RegValue& Value) { return {true, Value.Type, Value.Data}; }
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
  std::size_t Line = 0;   // HelpLinesAdded: 1-based number of the first added line
  std::vector<std::string> Lines;

  static TChange Folder(const std::string& Path);
  static TChange File(const std::string& Path, std::uint64_t Size, std::uint32_t Crc, bool Replaced);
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
std::string FormatChange(const TChange& Change);
bool ParseChange(std::string_view Line, TChange& Change, std::string& Error);
// Comment and blank lines carry no change.
bool IsChangeLine(std::string_view Line);
// A record holding these change lines after the explanatory header.
std::string RecordText(const std::vector<std::string>& ChangeLines);

// While alive, the changes of the run go to the record at RecordPath
// (appended to what it holds). Outside such a scope nothing is recorded.
class TRecordingScope {
 public:
  explicit TRecordingScope(const std::string& RecordPath);
  ~TRecordingScope();
  TRecordingScope(const TRecordingScope&) = delete;
  TRecordingScope& operator=(const TRecordingScope&) = delete;
};
bool Recording();
// Adds the change to the record and replaces the record file; raises
// EFOpenError or EFCreateError naming the record when it cannot.
void RecordChange(const TChange& Change);

}  // namespace install
