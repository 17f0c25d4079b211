#pragma once
// The registry of the Wine prefix, as a Windows program sees it: root keys
// mapped to the prefix's hive files (system.reg, user.reg, userdef.reg), the
// 32-bit view of a win64 prefix, link keys followed. Names and string data are
// ANSI (code page 1252) text. Every call answers a Windows error code
// (kErrSuccess on success). A call that changes a key returns only after the
// hive is saved on disk (atomically); while the prefix's wineserver runs,
// changes fail with kErrBusy and nothing changes.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win_errors.h"

namespace plat {

enum class RootKey { ClassesRoot, CurrentUser, LocalMachine, Users };

// Value types, with their classic numbers.
inline constexpr std::uint32_t kRegNone = 0;
inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;
inline constexpr std::uint32_t kRegDwordBigEndian = 5;
inline constexpr std::uint32_t kRegLink = 6;
inline constexpr std::uint32_t kRegMultiSz = 7;
inline constexpr std::uint32_t kRegQword = 11;

struct RegValue {
  std::string Name;               // empty for the key's unnamed (default) value
  std::uint32_t Type = kRegNone;
  std::vector<std::uint8_t> Data; // string types: ANSI bytes with a terminating NUL (UTF-16LE
                                  // units with theirs in the Stored calls)
};

class RegistryKeyImpl;

// An open key. Closing (destruction) releases it.
class RegistryKey {
 public:
  RegistryKey();
  ~RegistryKey();
  RegistryKey(RegistryKey&&) noexcept;
  RegistryKey& operator=(RegistryKey&&) noexcept;
  bool IsOpen() const { return FImpl != nullptr; }

  // Reads one value (Name empty: the unnamed value); kErrFileNotFound when absent.
  WinError QueryValue(const std::string& Name, RegValue& Value) const;
  // Stores a value (string types: Data holds the ANSI text and its NUL).
  WinError SetValue(const RegValue& Value);
  // The same two with string data as the hive stores it: UTF-16LE units and
  // their NUL, so that characters outside the ANSI code page are kept (the
  // name stays ANSI). Other types' data is the same in both.
  WinError QueryStoredValue(const std::string& Name, RegValue& Value) const;
  WinError SetStoredValue(const RegValue& Value);
  WinError DeleteValue(const std::string& Name);
  // The Index-th value in the registry's enumeration order; kErrNoMoreItems past the end.
  WinError EnumValue(std::uint32_t Index, RegValue& Value) const;
  // Numbers of subkeys and values.
  WinError QueryInfo(std::uint32_t& SubKeys, std::uint32_t& Values) const;
  // The Index-th subkey name in enumeration order; kErrNoMoreItems past the end.
  WinError EnumKey(std::uint32_t Index, std::string& Name) const;

 private:
  friend class RegistryKeyImpl;
  std::unique_ptr<RegistryKeyImpl> FImpl;
};

// Opens an existing key below a root (Path empty: the root itself).
WinError RegOpenKey(RootKey Root, const std::string& Path, bool ForWriting, RegistryKey& Key);
// Opens a key, creating it and any missing parents.
WinError RegCreateKey(RootKey Root, const std::string& Path, RegistryKey& Key);

// Deletes a key that has no subkeys (its values go with it); kErrAccessDenied
// when it has subkeys or is a root.
WinError RegDeleteKey(RootKey Root, const std::string& Path);
// True when the prefix's wineserver runs, so that every registry change would
// be refused with kErrBusy.
bool RegistryServerRunning();
// Removes the temporary files that interrupted hive saves left in the prefix
// folder (only while this process holds the prefix's lock).
void RemoveInterruptedSaves();
// After a call of this thread failed: the hive file's own account of why,
// naming the file (and the line where it cannot be read), as ANSI text;
// empty when the failure was not the file's.
std::string RegistryFailureDetail();

// Helpers for string values.
RegValue MakeStringValue(const std::string& Name, const std::string& Text);
std::string StringOfValue(const RegValue& Value);  // data up to the first NUL

}  // namespace plat
