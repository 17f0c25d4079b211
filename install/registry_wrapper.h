#pragma once
// The registry wrapper every installation step goes through: one root hive,
// a current key for the value operations. Refusals of the system raise
// plat::EOSError with a fixed message ending in the Windows error code; the
// two argument errors raise plat::Exception. While an installation run
// records its changes (change_journal.h), every key the wrapper creates and
// every value it writes or removes is recorded, with the value's previous
// type and data.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/exceptions.h"
#include "platform/registry.h"

namespace install {

struct TValueState;
class TRunContext;

// The registry calls the wrapper is built on. The default forwards to the
// platform; a test installs a subclass that refuses chosen calls.
class TRegistryCalls {
 public:
  virtual ~TRegistryCalls() = default;
  virtual plat::WinError OpenKey(plat::RootKey Root, const std::string& Path, bool ForWriting,
                                 plat::RegistryKey& Key);
  virtual plat::WinError CreateKey(plat::RootKey Root, const std::string& Path, plat::RegistryKey& Key);
  virtual plat::WinError QueryValue(const plat::RegistryKey& Key, const std::string& Name,
                                    plat::RegValue& Value);
  virtual plat::WinError SetValue(plat::RegistryKey& Key, const plat::RegValue& Value);
  // The same two with string data as the hive stores it (UTF-16LE).
  virtual plat::WinError QueryStoredValue(const plat::RegistryKey& Key, const std::string& Name,
                                          plat::RegValue& Value);
  virtual plat::WinError SetStoredValue(plat::RegistryKey& Key, const plat::RegValue& Value);
  virtual plat::WinError DeleteValue(plat::RegistryKey& Key, const std::string& Name);
  virtual plat::WinError QueryInfo(const plat::RegistryKey& Key, std::uint32_t& SubKeys,
                                   std::uint32_t& Values);
  virtual plat::WinError EnumValue(const plat::RegistryKey& Key, std::uint32_t Index,
                                   plat::RegValue& Value);
  virtual plat::WinError DeleteKey(plat::RootKey Root, const std::string& Path);
};

// A refusal of the registry. The message is the wrapper's fixed text; the key
// it concerned travels beside it so that a front end can name it.
class ERegistryError : public plat::EOSError {
 public:
  ERegistryError(std::string Message, plat::WinError Code, std::string Key)
      : plat::EOSError(std::move(Message), Code), KeyName(std::move(Key)) {}
  std::string KeyName;  // "HKEY_CURRENT_USER\Software\..."
};

// The root's classic name ("HKEY_LOCAL_MACHINE"), and back.
std::string RootKeyName(plat::RootKey Root);
bool RootKeyOfName(const std::string& Name, plat::RootKey& Root);

// What to do when a change is refused because the prefix's wineserver runs.
inline constexpr const char* kServerRunningAdvice =
    "The prefix's wineserver is running, and it would overwrite these changes when it ends. Close "
    "the prefix's programs (or run 'wineserver -k') and run setup again.";

// Installs the calls every wrapper uses (not owned); nullptr restores the platform's.
void SetRegistryCalls(TRegistryCalls* Calls);

// A value of a key as ListValuePairs gives it.
struct TValueText {
  std::string Name;  // empty for the unnamed value
  std::string Data;  // strings as stored, 32-bit numbers in decimal, binary in hexadecimal
  bool operator==(const TValueText&) const = default;
};

class TRegistryWrapper {
 public:
  // The root by name, upper-cased: "MACHINE" local machine, "USERS" the users
  // hive, "ROOT" the classes root, "C_USERS" and any other name the current user.
  explicit TRegistryWrapper(const std::string& RootName);
  explicit TRegistryWrapper(plat::RootKey Root) : FRoot(Root) {}
  // A wrapper of a run's step: every key it creates and every value it writes
  // or removes is recorded in the run's journal before it is made.
  TRegistryWrapper(const std::string& RootName, TRunContext& Run) : TRegistryWrapper(RootName) { FRun = &Run; }
  TRegistryWrapper(plat::RootKey Root, TRunContext& Run) : FRoot(Root), FRun(&Run) {}

  plat::RootKey Root() const { return FRoot; }
  const std::string& CurrentKey() const { return FCurrentKey; }

  // True when Root\Path opens for reading, false when it is absent; always
  // relative to the root. Raises when its hive cannot be read.
  bool HasKey(const std::string& Path) const;
  // Makes Root\Path the current key of the value operations; checks nothing.
  void SelectKey(const std::string& Path);
  // The value as text (strings unexpanded, 32-bit numbers in decimal, binary
  // under 128 bytes in hexadecimal); Default when the key or value is missing
  // or of another type. Raises for a binary value of 128 bytes or more.
  std::string ReadText(const std::string& Name, const std::string& Default) const;
  // Stores a string value, creating the current key and its parents.
  void WriteText(const std::string& Name, const std::string& Data);
  // Creates current key + "\" + Name.
  void AddSubKey(const std::string& Name);
  // Clears List and adds "name=data" per value of the current key, in the
  // registry's enumeration order ("Default=" for the unnamed value).
  void ListValues(std::vector<std::string>& List) const;
  // The same values as name and data apart: the name whole (it may hold "="),
  // empty for the unnamed value; the data as ListValues gives it.
  void ListValuePairs(std::vector<TValueText>& List) const;
  // Deletes a value of the current key (creating the key when absent).
  void RemoveValue(const std::string& Name);

  // ReadText and WriteText on the text the hive stores, in UTF-8 rather than
  // ANSI, for a value that is read, changed and written back: every character
  // of it stays, the code page's or not. A string value whose text cannot be
  // written back whole (a surrogate that is not half of a pair, text after a
  // NUL, an odd last byte) raises ERegistryError naming the value and its key
  // rather than have any of it lost.
  std::string ReadUnicodeText(const std::string& Name, const std::string& Default) const;
  void WriteUnicodeText(const std::string& Name, const std::string& Utf8);

  // What the uninstall needs besides: a value of the current key as stored
  // (false when the key or value is missing), storing one with its own type,
  // whether Root\Path holds neither values nor subkeys, and deleting such a key.
  bool ReadValue(const std::string& Name, plat::RegValue& Value) const;
  void WriteValue(const plat::RegValue& Value);
  // The same for a value as the uninstall record keeps it, nothing lost.
  bool ReadState(const std::string& Name, TValueState& State) const;
  void WriteState(const std::string& Name, const TValueState& State);
  bool KeyIsEmpty(const std::string& Path) const;
  void DeleteKey(const std::string& Path);

 private:
  [[noreturn]] void Fail(const char* What, plat::WinError Code, const std::string& Path) const;
  // Opens Path for writing, creating it and its missing parents; while
  // recording, each key created is recorded, outermost first.
  void OpenForWriting(const std::string& Path, plat::RegistryKey& Key) const;
  // Reads a value of the current key (string data ANSI, or as the hive
  // stores it when AsStored); false when the key or value is missing.
  bool Query(const std::string& Name, plat::RegValue& Value, bool AsStored) const;
  // Stores Value in the open current key (string data ANSI, or as the hive
  // stores it when AsStored), recording the change.
  void Store(plat::RegistryKey& Key, const plat::RegValue& Value, bool AsStored = false);

  // Whether the changes are recorded: the wrapper is a step's of a run that journals.
  bool Recording() const;

  plat::RootKey FRoot;
  std::string FCurrentKey;
  TRunContext* FRun = nullptr;  // the run whose step uses the wrapper; not owned
};

}  // namespace install
