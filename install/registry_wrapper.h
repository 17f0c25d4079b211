#pragma once
// The registry wrapper every installation step goes through: one root hive,
// a current key for the value operations. Refusals of the system raise
// plat::EOSError with a fixed message ending in the Windows error code; the
// two argument errors raise plat::Exception.
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/registry.h"

namespace install {

class TRegistryWrapper {
 public:
  // The root by name, upper-cased: "MACHINE" local machine, "USERS" the users
  // hive, "ROOT" the classes root, "C_USERS" and any other name the current user.
  explicit TRegistryWrapper(const std::string& RootName);

  plat::RootKey Root() const { return FRoot; }
  const std::string& CurrentKey() const { return FCurrentKey; }

  // True when Root\Path opens for reading; always relative to the root.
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
  // Deletes a value of the current key (creating the key when absent).
  void RemoveValue(const std::string& Name);

 private:
  plat::RootKey FRoot;
  std::string FCurrentKey;
};

}  // namespace install
