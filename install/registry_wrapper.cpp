/*
 * Implements the registry wrapper on a replaceable table of registry calls: every method reaches
 * the hive through Calls(), which is the platform's table unless SetRegistryCalls installed
 * another. Reads open the key read-only and turn the value into text, or return the raw or stored
 * value. Writes go through OpenForWriting, then Store or a delete; while the wrapper's run
 * records, they first probe which parent keys are missing and what value was there, and record
 * that before the hive is changed. Fail turns an error code into an ERegistryError that names the
 * full key.
 */
#include "install/registry_wrapper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "install/change_journal.h"
#include "platform/codepage.h"
#include "platform/registry_hive.h"

namespace install {

namespace {

// Binary data of this many bytes or more raises in NumberOrBytesText, so 127 bytes is the largest
// that ReadText and ReadUnicodeText turn into hexadecimal.
constexpr std::size_t kMaxBinaryRead = 128;

// The size check guards DwordText's 4-byte copy: a DWORD-typed value of any other length counts as
// no number and falls to the Default.
bool IsDword(const plat::RegValue& Value) {
  return Value.Type == plat::kRegDword && Value.Data.size() == 4;
}

std::string DwordText(const plat::RegValue& Value) {
  std::uint32_t Number = 0;
  // Example: the stored bytes 2A 00 00 00 give "42" on a little-endian host.
  std::memcpy(&Number, Value.Data.data(), 4);  // little-endian as stored
  return std::to_string(Number);
}

// Expandable strings count as strings and are returned with their variables unexpanded.
bool IsString(const plat::RegValue& Value) {
  return Value.Type == plat::kRegSz || Value.Type == plat::kRegExpandSz;
}

// A value other than a string as ReadText gives it.
std::string NumberOrBytesText(const plat::RegValue& Value, const std::string& Default) {
  // Checked in this order: DWORD, then binary; any other type, such as a multi-string, gives the
  // caller's Default.
  if (IsDword(Value)) return DwordText(Value);
  if (Value.Type == plat::kRegBinary) {
    if (Value.Data.size() >= kMaxBinaryRead) throw plat::Exception("Size of byte array exceeds limit");
    return plat::HexOfBytes(Value.Data, true);
  }
  return Default;
}

// The text of string data as the hive stores it, up to its first NUL, in
// UTF-8; false when that text written back would lose something: a
// character UTF-8 cannot carry, text after the NUL, an odd last byte.
bool WholeStoredText(const std::vector<std::uint8_t>& Data, std::string& Utf8) {
  // An odd byte count cannot be whole UTF-16 units.
  if (Data.size() % 2 != 0) return false;
  const std::u16string Units = plat::Utf16LeText(Data);
  // Nul is the index of the first NUL, or the length when there is none. Example: "ab\0\0" gives 2
  // and passes the next check, because only NULs follow; "ab\0c" finds 'c' after the NUL and is
  // refused.
  const std::size_t Nul = std::min(Units.find(u'\0'), Units.size());
  if (Units.find_first_not_of(u'\0', Nul) != std::u16string::npos) return false;
  // Only the text before the NUL is converted, and the conversion's own refusal is passed on as
  // false.
  return plat::Utf16ToUtf8Exact(std::u16string_view(Units).substr(0, Nul), Utf8);
}

// The fallback table; InstalledCalls is not owned and stays null until SetRegistryCalls sets it.
TRegistryCalls PlatformCalls;
TRegistryCalls* InstalledCalls = nullptr;

// Every wrapper looks the table up on each call, so a table a test installs applies at once to all
// existing wrappers.
TRegistryCalls& Calls() { return InstalledCalls ? *InstalledCalls : PlatformCalls; }

}  // namespace

namespace {

struct TRootName {
  plat::RootKey Root;
  const char* Name;
};

// The four roots a name can be given for; lookups both ways walk this table.
constexpr TRootName kRootNames[] = {
    {plat::RootKey::ClassesRoot, "HKEY_CLASSES_ROOT"},
    {plat::RootKey::CurrentUser, "HKEY_CURRENT_USER"},
    {plat::RootKey::LocalMachine, "HKEY_LOCAL_MACHINE"},
    {plat::RootKey::Users, "HKEY_USERS"},
};

}  // namespace

std::string RootKeyName(plat::RootKey Root) {
  for (const TRootName& Entry : kRootNames)
    if (Entry.Root == Root) return Entry.Name;
  // Any root not in the table is named as the current user.
  return "HKEY_CURRENT_USER";
}

bool RootKeyOfName(const std::string& Name, plat::RootKey& Root) {
  for (const TRootName& Entry : kRootNames)
    if (Name == Entry.Name) {
      Root = Entry.Root;
      return true;
    }
  return false;
}

// Always throws. Example: What "Failed to open key", code 5 and Path "Software\X" on the current
// user give the message "Failed to open key\nError Code: 5" and KeyName
// "HKEY_CURRENT_USER\Software\X"; an empty Path names the root alone.
void TRegistryWrapper::Fail(const char* What, plat::WinError Code, const std::string& Path) const {
  // The fixed message; below it, when a hive file failed, the file's own
  // account (which file, which line), so that a broken hive can be found.
  std::string Message = std::string(What) + "\nError Code: " + std::to_string(Code);
  const std::string Detail = plat::RegistryFailureDetail();
  if (!Detail.empty()) Message += "\n" + Detail;
  throw ERegistryError(Message, Code, Path.empty() ? RootKeyName(FRoot) : RootKeyName(FRoot) + "\\" + Path);
}

// Each default call forwards one to one to the platform, with nothing added.
plat::WinError TRegistryCalls::OpenKey(plat::RootKey Root, const std::string& Path, bool ForWriting,
                                       plat::RegistryKey& Key) {
  return plat::RegOpenKey(Root, Path, ForWriting, Key);
}
plat::WinError TRegistryCalls::CreateKey(plat::RootKey Root, const std::string& Path,
                                         plat::RegistryKey& Key) {
  return plat::RegCreateKey(Root, Path, Key);
}
plat::WinError TRegistryCalls::QueryValue(const plat::RegistryKey& Key, const std::string& Name,
                                          plat::RegValue& Value) {
  return Key.QueryValue(Name, Value);
}
plat::WinError TRegistryCalls::SetValue(plat::RegistryKey& Key, const plat::RegValue& Value) {
  return Key.SetValue(Value);
}
plat::WinError TRegistryCalls::QueryStoredValue(const plat::RegistryKey& Key, const std::string& Name,
                                                plat::RegValue& Value) {
  return Key.QueryStoredValue(Name, Value);
}
plat::WinError TRegistryCalls::SetStoredValue(plat::RegistryKey& Key, const plat::RegValue& Value) {
  return Key.SetStoredValue(Value);
}
plat::WinError TRegistryCalls::DeleteValue(plat::RegistryKey& Key, const std::string& Name) {
  return Key.DeleteValue(Name);
}
plat::WinError TRegistryCalls::QueryInfo(const plat::RegistryKey& Key, std::uint32_t& SubKeys,
                                         std::uint32_t& Values) {
  return Key.QueryInfo(SubKeys, Values);
}
plat::WinError TRegistryCalls::EnumValue(const plat::RegistryKey& Key, std::uint32_t Index,
                                         plat::RegValue& Value) {
  return Key.EnumValue(Index, Value);
}
plat::WinError TRegistryCalls::DeleteKey(plat::RootKey Root, const std::string& Path) {
  return plat::RegDeleteKey(Root, Path);
}

void SetRegistryCalls(TRegistryCalls* Installed) { InstalledCalls = Installed; }

TRegistryWrapper::TRegistryWrapper(const std::string& RootName) {
  // The name is upper-cased first, so "machine" also selects the local machine.
  const std::string Name = plat::AsciiUpper(RootName);
  if (Name == "MACHINE")
    FRoot = plat::RootKey::LocalMachine;
  else if (Name == "USERS")
    FRoot = plat::RootKey::Users;
  else if (Name == "ROOT")
    FRoot = plat::RootKey::ClassesRoot;
  else
    FRoot = plat::RootKey::CurrentUser;  // "C_USERS" and every other name
}

bool TRegistryWrapper::HasKey(const std::string& Path) const {
  plat::RegistryKey Key;
  const plat::WinError Err = Calls().OpenKey(FRoot, Path, false, Key);
  if (Err == plat::kErrSuccess) return true;
  if (Err == plat::kErrFileNotFound) return false;
  // A hive that cannot be read is a failure, not an absent key: answering
  // false would skip the step as if the key were missing.
  Fail("Failed to open key", Err, Path);
}

void TRegistryWrapper::SelectKey(const std::string& Path) { FCurrentKey = Path; }

std::string TRegistryWrapper::ReadText(const std::string& Name, const std::string& Default) const {
  plat::RegistryKey Key;
  // Unlike HasKey and Query, any failure to open or query, not only a missing key, yields Default.
  if (Calls().OpenKey(FRoot, FCurrentKey, false, Key) != plat::kErrSuccess) return Default;
  plat::RegValue Value;
  if (Calls().QueryValue(Key, Name, Value) != plat::kErrSuccess) return Default;
  // String data comes back as ANSI text; ReadUnicodeText is the lossless path.
  if (IsString(Value)) return plat::StringOfValue(Value);
  return NumberOrBytesText(Value, Default);
}

std::string TRegistryWrapper::ReadUnicodeText(const std::string& Name, const std::string& Default) const {
  plat::RegistryKey Key;
  if (Calls().OpenKey(FRoot, FCurrentKey, false, Key) != plat::kErrSuccess) return Default;
  plat::RegValue Value;
  if (Calls().QueryStoredValue(Key, Name, Value) != plat::kErrSuccess) return Default;
  // Values that are not strings get exactly ReadText's treatment; only string data must pass the
  // wholeness check.
  if (!IsString(Value)) return NumberOrBytesText(Value, Default);
  std::string Text;
  if (!WholeStoredText(Value.Data, Text)) {
    // The key is named the way Fail names it, and the error carries the invalid-data code.
    const std::string KeyName = FCurrentKey.empty() ? RootKeyName(FRoot) : RootKeyName(FRoot) + "\\" + FCurrentKey;
    throw ERegistryError("The value \"" + (Name.empty() ? std::string("(default)") : Name) + "\" of " + KeyName +
                             " holds text that cannot be changed without losing part of it; it was left as it is",
                         plat::kErrInvalidData, KeyName);
  }
  return Text;
}

void TRegistryWrapper::WriteUnicodeText(const std::string& Name, const std::string& Utf8) {
  plat::RegistryKey Key;
  OpenForWriting(FCurrentKey, Key);
  // Always written as REG_SZ through the stored path, so both the new text and the recorded
  // previous value keep their UTF-16 form.
  Store(Key, TValueState::OfUtf8Text(plat::kRegSz, Utf8).StoredValue(Name), true);
}

// False with no run, and also while the run itself is not recording.
bool TRegistryWrapper::Recording() const { return FRun && FRun->Recording(); }

void TRegistryWrapper::OpenForWriting(const std::string& Path, plat::RegistryKey& Key) const {
  // The keys that are missing, outermost first: once one is missing, so is
  // everything below it.
  std::vector<std::string> Missing;
  // Parents are probed only while recording; otherwise Missing stays empty and only the create
  // below runs.
  if (Recording()) {
    std::size_t End = 0;
    while (End != std::string::npos) {
      // Trace for "A\B\C": the prefixes are "A", then "A\B", then the whole path once find returns
      // npos. A prefix that is empty or ends in a backslash, as from a leading or doubled
      // backslash, is skipped.
      End = Path.find('\\', End + 1);
      const std::string Prefix = Path.substr(0, End);
      if (Prefix.empty() || Prefix.back() == '\\') continue;
      // Once one prefix is missing, every deeper one is added without probing.
      if (Missing.empty()) {
        plat::RegistryKey Probe;
        const plat::WinError Err = Calls().OpenKey(FRoot, Prefix, false, Probe);
        if (Err == plat::kErrSuccess) continue;
        // Any error other than not-found raises before anything is recorded or created.
        if (Err != plat::kErrFileNotFound) Fail("Failed to create key", Err, Prefix);
      }
      Missing.push_back(Prefix);
    }
  }
  std::vector<TChange> Keys;
  for (const std::string& Created : Missing) Keys.push_back(TChange::Key(FRoot, Created));
  // The keys are recorded before CreateKey, so a run killed right after the create still has them
  // in its journal to take back.
  if (FRun) FRun->Record(Keys);
  if (plat::WinError Err = Calls().CreateKey(FRoot, Path, Key); Err != plat::kErrSuccess)
    Fail("Failed to create key", Err, Path);
}

void TRegistryWrapper::Store(plat::RegistryKey& Key, const plat::RegValue& Value, bool AsStored) {
  // What was there is recorded as the hive stores it, so that the uninstall
  // gives back every character of it.
  TValueState Previous;
  if (Recording()) {
    plat::RegValue Old;
    // Previous stays default-constructed when the query does not succeed, as for a value that did
    // not exist.
    if (Calls().QueryStoredValue(Key, Value.Name, Old) == plat::kErrSuccess) Previous = TValueState::OfStored(Old);
  }
  // The recorded new state takes the same form as the write below: stored UTF-16 when AsStored,
  // otherwise built from the ANSI value.
  const TValueState Written = AsStored ? TValueState::OfStored(Value) : TValueState::Of(Value);
  if (FRun) FRun->Record(TChange::ValueSet(FRoot, FCurrentKey, Value.Name, Written, Previous));
  const plat::WinError Err = AsStored ? Calls().SetStoredValue(Key, Value) : Calls().SetValue(Key, Value);
  if (Err != plat::kErrSuccess) Fail("Failed to write value to Registry", Err, FCurrentKey);
}

void TRegistryWrapper::WriteText(const std::string& Name, const std::string& Data) {
  plat::RegistryKey Key;
  OpenForWriting(FCurrentKey, Key);
  // An ANSI string value written through the non-stored path.
  Store(Key, plat::MakeStringValue(Name, Data));
}

void TRegistryWrapper::AddSubKey(const std::string& Name) {
  // An empty name raises before any key is probed or created.
  if (Name.empty()) throw plat::Exception("No key name specified");
  const std::string Path = FCurrentKey.empty() ? Name : FCurrentKey + "\\" + Name;
  plat::RegistryKey Key;
  // The handle is not used further; opening for writing creates the subkey and records any keys
  // that were missing.
  OpenForWriting(Path, Key);
}

void TRegistryWrapper::ListValuePairs(std::vector<TValueText>& List) const {
  List.clear();
  plat::RegistryKey Key;
  // Unlike ReadText, a missing key raises here rather than giving an empty list.
  if (plat::WinError Err = Calls().OpenKey(FRoot, FCurrentKey, false, Key); Err != plat::kErrSuccess)
    Fail("Failed to open key", Err, FCurrentKey);
  std::uint32_t SubKeys = 0, Values = 0;
  if (plat::WinError Err = Calls().QueryInfo(Key, SubKeys, Values); Err != plat::kErrSuccess)
    Fail("Unable to query specified key", Err, FCurrentKey);
  // The count comes from QueryInfo; each index is fetched in turn, and any failure raises and
  // leaves List partly filled.
  for (std::uint32_t Index = 0; Index < Values; ++Index) {
    plat::RegValue Value;
    if (plat::WinError Err = Calls().EnumValue(Key, Index, Value); Err != plat::kErrSuccess)
      Fail("Unable to enumerate value", Err, FCurrentKey);
    std::string Data;
    if (IsString(Value))
      Data = plat::StringOfValue(Value);
    else if (IsDword(Value))
      Data = DwordText(Value);
    else if (Value.Type == plat::kRegBinary)
      Data = plat::HexOfBytes(Value.Data, true);
    else
      continue;  // other types are not listed
    List.push_back({Value.Name, Data});
  }
}

void TRegistryWrapper::ListValues(std::vector<std::string>& List) const {
  std::vector<TValueText> Pairs;
  ListValuePairs(Pairs);
  List.clear();
  for (const TValueText& Value : Pairs)
    List.push_back((Value.Name.empty() ? std::string("Default") : Value.Name) + "=" + Value.Data);
}

void TRegistryWrapper::RemoveValue(const std::string& Name) {
  plat::RegistryKey Key;
  OpenForWriting(FCurrentKey, Key);
  plat::RegValue Previous;
  // Only a value that exists is recorded; any failure of the delete itself then raises.
  const bool Known = Recording() && Calls().QueryStoredValue(Key, Name, Previous) == plat::kErrSuccess;
  if (Known) FRun->Record(TChange::ValueRemoved(FRoot, FCurrentKey, Name, TValueState::OfStored(Previous)));
  if (plat::WinError Err = Calls().DeleteValue(Key, Name); Err != plat::kErrSuccess)
    Fail("Unable to delete value from key", Err, FCurrentKey);
}

bool TRegistryWrapper::Query(const std::string& Name, plat::RegValue& Value, bool AsStored) const {
  plat::RegistryKey Key;
  const plat::WinError Err = Calls().OpenKey(FRoot, FCurrentKey, false, Key);
  // A missing key or value is false; any other error raises.
  if (Err == plat::kErrFileNotFound) return false;
  if (Err != plat::kErrSuccess) Fail("Failed to open key", Err, FCurrentKey);
  const plat::WinError Query =
      AsStored ? Calls().QueryStoredValue(Key, Name, Value) : Calls().QueryValue(Key, Name, Value);
  if (Query == plat::kErrFileNotFound) return false;
  if (Query != plat::kErrSuccess) Fail("Unable to query specified key", Query, FCurrentKey);
  return true;
}

bool TRegistryWrapper::ReadValue(const std::string& Name, plat::RegValue& Value) const {
  return Query(Name, Value, false);
}

void TRegistryWrapper::WriteValue(const plat::RegValue& Value) {
  plat::RegistryKey Key;
  OpenForWriting(FCurrentKey, Key);
  Store(Key, Value);
}

bool TRegistryWrapper::ReadState(const std::string& Name, TValueState& State) const {
  plat::RegValue Value;
  if (!Query(Name, Value, true)) return false;
  // The stored form keeps the UTF-16 data, so nothing of the text is lost.
  State = TValueState::OfStored(Value);
  return true;
}

void TRegistryWrapper::WriteState(const std::string& Name, const TValueState& State) {
  plat::RegistryKey Key;
  OpenForWriting(FCurrentKey, Key);
  // The value keeps the type the state holds and is written as stored.
  Store(Key, State.StoredValue(Name), true);
}

bool TRegistryWrapper::KeyIsEmpty(const std::string& Path) const {
  plat::RegistryKey Key;
  // A missing key raises here rather than counting as empty.
  if (plat::WinError Err = Calls().OpenKey(FRoot, Path, false, Key); Err != plat::kErrSuccess)
    Fail("Failed to open key", Err, Path);
  std::uint32_t SubKeys = 0, Values = 0;
  if (plat::WinError Err = Calls().QueryInfo(Key, SubKeys, Values); Err != plat::kErrSuccess)
    Fail("Unable to query specified key", Err, Path);
  // Example: a key holding one subkey and no values is not empty, so it is left in place.
  return SubKeys == 0 && Values == 0;
}

void TRegistryWrapper::DeleteKey(const std::string& Path) {
  // Path is taken from the root, not from the current key.
  if (plat::WinError Err = Calls().DeleteKey(FRoot, Path); Err != plat::kErrSuccess)
    Fail("Unable to delete key", Err, Path);
}

}  // namespace install
