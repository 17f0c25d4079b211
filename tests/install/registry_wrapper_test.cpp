// The registry wrapper: root names, reads of every value type, listing, and
// every failure message.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "install/registry_wrapper.h"
#include "install_support.h"
#include "platform/exceptions.h"

namespace {

using install::TRegistryWrapper;
using plat::RootKey;

// Loaded into the minimal prefix's machine hive. Its single key is the one that HasKey finds.
const char kMachineSections[] = R"(
[Software\\Test] 1700000000
"Text"="C:\\Folder"
)";

// Gives one value of each kind that ReadText is tested on, including the unnamed default value
// written as @.
const char kUserSections[] = R"(
[Software\\Values] 1700000000
@="unnamed"
"Bin"=hex:21,81,0a
"Dword"=dword:0000002a
"Expand"=str(2):"%ProgramFiles%\\X"
"Multi"=str(7):"a\0b\0"
"Qword"=hex(b):01,00,00,00,00,00,00,00
"Text"="plain"
)";

class RegistryWrapperTest : public itest::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    UseMinimalPrefix(kMachineSections, kUserSections);
  }
};

// Root names are matched regardless of letter case, and an unknown name falls back to the current
// user's hive.
TEST_F(RegistryWrapperTest, RootNamesSelectHives) {
  struct Case {
    const char* Name;
    RootKey Root;
  } Cases[] = {{"MACHINE", RootKey::LocalMachine}, {"machine", RootKey::LocalMachine},
               {"C_USERS", RootKey::CurrentUser}, {"USERS", RootKey::Users},
               {"Root", RootKey::ClassesRoot},     {"ANYTHING", RootKey::CurrentUser}};
  for (const Case& C : Cases) EXPECT_EQ(TRegistryWrapper(C.Name).Root(), C.Root) << C.Name;
}

// HasKey resolves the path from the root. After Software is selected, the relative "Test" is not
// found, but the full path still is.
TEST_F(RegistryWrapperTest, HasKeyLooksBelowTheRootNotTheCurrentKey) {
  TRegistryWrapper Registry("MACHINE");
  EXPECT_TRUE(Registry.HasKey("Software\\Test"));
  EXPECT_FALSE(Registry.HasKey("Software\\Missing"));
  Registry.SelectKey("Software");
  EXPECT_FALSE(Registry.HasKey("Test"));
  EXPECT_TRUE(Registry.HasKey("Software\\Test"));
  // The same path is absent from the user hive, so the root decides where HasKey looks.
  EXPECT_FALSE(TRegistryWrapper("C_USERS").HasKey("Software\\Test"));
}

// Text values come back as stored, and an expandable string stays unexpanded. A DWORD comes back
// in decimal, so 0x2a gives 42. Binary data comes back as upper-case hex pairs, so 21,81,0a gives
// "21810A".
TEST_F(RegistryWrapperTest, ReadTextOfEveryType) {
  TRegistryWrapper Registry("C_USERS");
  Registry.SelectKey("Software\\Values");
  struct Case {
    const char* Name;
    const char* Expected;
  } Cases[] = {
      {"Text", "plain"},  {"Expand", "%ProgramFiles%\\X"},  // unexpanded
      {"Dword", "42"},    {"Bin", "21810A"},
      {"", "unnamed"},    {"Multi", "dflt"},  // other types give the default
      {"Qword", "dflt"},  {"Missing", "dflt"},
  };
  // An empty name reads the unnamed value. The Multi and Qword values, like a missing value,
  // return the default that was passed in.
  for (const Case& C : Cases) EXPECT_EQ(Registry.ReadText(C.Name, "dflt"), C.Expected) << C.Name;
  Registry.SelectKey("Software\\NoSuchKey");
  // Selecting a key that does not exist is not an error in itself; reads from it then return the
  // default.
  EXPECT_EQ(Registry.ReadText("Text", "Empty"), "Empty");
}

// A 127-byte value reads as 254 hex characters. A 128-byte value raises plat::Exception instead of
// returning text.
TEST_F(RegistryWrapperTest, BinaryValuesUpTo127BytesAreReadLargerOnesFail) {
  plat::RegValue Small{"Small", plat::kRegBinary, std::vector<std::uint8_t>(127, 0xAB)};
  plat::RegValue Large{"Large", plat::kRegBinary, std::vector<std::uint8_t>(128, 0xAB)};
  // WriteRaw puts the values straight into the hive without going through the wrapper.
  itest::WriteRaw(RootKey::CurrentUser, "Software\\Values", Small);
  itest::WriteRaw(RootKey::CurrentUser, "Software\\Values", Large);
  TRegistryWrapper Registry("C_USERS");
  Registry.SelectKey("Software\\Values");
  std::string Hex;
  for (int I = 0; I < 127; ++I) Hex += "AB";
  EXPECT_EQ(Registry.ReadText("Small", ""), Hex);
  try {
    Registry.ReadText("Large", "");
    FAIL() << "a binary value of 128 bytes was read";
  } catch (const plat::Exception& E) {
    EXPECT_STREQ(E.what(), "Size of byte array exceeds limit");
  }
}

TEST_F(RegistryWrapperTest, ListValuesGivesNameEqualsDataInEnumerationOrder) {
  TRegistryWrapper Registry("C_USERS");
  Registry.SelectKey("Software\\Values");
  // The list is prefilled to show that ListValues replaces its contents rather than appending to
  // them.
  std::vector<std::string> List{"left over"};
  Registry.ListValues(List);
  // The unnamed value is listed as "Default", and the Multi and Qword values are left out. The
  // rest follow in the key's enumeration order.
  const std::vector<std::string> Expected{"Default=unnamed", "Bin=21810A", "Dword=42",
                                          "Expand=%ProgramFiles%\\X", "Text=plain"};
  EXPECT_EQ(List, Expected);
}

TEST_F(RegistryWrapperTest, ListValuePairsKeepsNamesWhole) {
  // Both the value's name and its data contain '='.
  itest::WriteString(RootKey::CurrentUser, "Software\\Values", "C:\\a=b\\x.dpl", "c=d");
  TRegistryWrapper Registry("C_USERS");
  Registry.SelectKey("Software\\Values");
  // ListValuePairs also replaces whatever the vector held.
  std::vector<install::TValueText> Pairs{{"left", "over"}};
  Registry.ListValuePairs(Pairs);
  const std::vector<install::TValueText> Expected{{"", "unnamed"},
                                                  {"Bin", "21810A"},
                                                  {"C:\\a=b\\x.dpl", "c=d"},
                                                  {"Dword", "42"},
                                                  {"Expand", "%ProgramFiles%\\X"},
                                                  {"Text", "plain"}};
  ASSERT_EQ(Pairs, Expected);
  // ListValues gives the same values, in the same order, as lines.
  std::vector<std::string> Lines;
  Registry.ListValues(Lines);
  ASSERT_EQ(Lines.size(), Pairs.size());
  // Each line is the name, or "Default" for the empty name, then '=' and the data. With '=' inside
  // a name, the line alone cannot show where the name ends, but the pair can.
  for (std::size_t I = 0; I < Pairs.size(); ++I)
    EXPECT_EQ(Lines[I], (Pairs[I].Name.empty() ? "Default" : Pairs[I].Name) + "=" + Pairs[I].Data);
}

TEST_F(RegistryWrapperTest, WriteTextCreatesTheKeyAndItsParents) {
  TRegistryWrapper Registry("C_USERS");
  // Neither Software\New nor Software\New\Deeper exists beforehand.
  Registry.SelectKey("Software\\New\\Deeper");
  Registry.WriteText("Name", "data");
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, "Software\\New\\Deeper", "Name"), "data");
}

TEST_F(RegistryWrapperTest, AddSubKeyBelowTheCurrentKeyOrTheRoot) {
  TRegistryWrapper Registry("MACHINE");
  // Before any SelectKey, the subkey is made below the root; after a SelectKey, it is made below
  // the selected key.
  Registry.AddSubKey("TopLevel");
  Registry.SelectKey("Software\\Test");
  Registry.AddSubKey("Child");
  EXPECT_TRUE(itest::KeyExists(RootKey::LocalMachine, "TopLevel"));
  EXPECT_TRUE(itest::KeyExists(RootKey::LocalMachine, "Software\\Test\\Child"));
}

TEST_F(RegistryWrapperTest, RemoveValueDeletesOnlyThatValue) {
  TRegistryWrapper Registry("C_USERS");
  Registry.SelectKey("Software\\Values");
  Registry.RemoveValue("Text");
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, "Software\\Values", "Text"), std::nullopt);
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, "Software\\Values", "Expand"), "%ProgramFiles%\\X");
}

// Refuses one kind of registry call with a given code; forwards the others.
class RefusingCalls : public install::TRegistryCalls {
 public:
  // Set covers both SetValue and SetStoredValue, so WriteText and WriteUnicodeText fail at the
  // same point.
  enum Call { Open, Create, Set, Delete, Info, Enum };
  RefusingCalls(Call Refused, plat::WinError Code) : FRefused(Refused), FCode(Code) {}
  plat::WinError OpenKey(RootKey R, const std::string& P, bool W, plat::RegistryKey& K) override {
    // Every call kind other than the refused one goes to the base class and reaches the real
    // hives.
    return FRefused == Open ? FCode : TRegistryCalls::OpenKey(R, P, W, K);
  }
  plat::WinError CreateKey(RootKey R, const std::string& P, plat::RegistryKey& K) override {
    return FRefused == Create ? FCode : TRegistryCalls::CreateKey(R, P, K);
  }
  plat::WinError SetValue(plat::RegistryKey& K, const plat::RegValue& V) override {
    return FRefused == Set ? FCode : TRegistryCalls::SetValue(K, V);
  }
  plat::WinError SetStoredValue(plat::RegistryKey& K, const plat::RegValue& V) override {
    return FRefused == Set ? FCode : TRegistryCalls::SetStoredValue(K, V);
  }
  plat::WinError DeleteValue(plat::RegistryKey& K, const std::string& N) override {
    return FRefused == Delete ? FCode : TRegistryCalls::DeleteValue(K, N);
  }
  plat::WinError QueryInfo(const plat::RegistryKey& K, std::uint32_t& S, std::uint32_t& V) override {
    return FRefused == Info ? FCode : TRegistryCalls::QueryInfo(K, S, V);
  }
  plat::WinError EnumValue(const plat::RegistryKey& K, std::uint32_t I, plat::RegValue& V) override {
    return FRefused == Enum ? FCode : TRegistryCalls::EnumValue(K, I, V);
  }

 private:
  Call FRefused;
  plat::WinError FCode;
};

TEST_F(RegistryWrapperTest, EveryRefusalRaisesItsMessageWithTheErrorCode) {
  using Op = std::function<void(TRegistryWrapper&)>;
  const Op Write = [](TRegistryWrapper& R) { R.WriteText("Text", "x"); };
  const Op WriteUnicode = [](TRegistryWrapper& R) { R.WriteUnicodeText("Text", "x"); };
  const Op AddSub = [](TRegistryWrapper& R) { R.AddSubKey("Sub"); };
  const Op Remove = [](TRegistryWrapper& R) { R.RemoveValue("Text"); };
  const Op List = [](TRegistryWrapper& R) {
    std::vector<std::string> L;
    R.ListValues(L);
  };
  struct Case {
    const char* What;
    RefusingCalls::Call Refused;
    Op Operation;
    const char* Message;
  } Cases[] = {
      {"write: key", RefusingCalls::Create, Write, "Failed to create key\nError Code: 5"},
      {"write: value", RefusingCalls::Set, Write, "Failed to write value to Registry\nError Code: 5"},
      {"write text as stored: key", RefusingCalls::Create, WriteUnicode, "Failed to create key\nError Code: 5"},
      {"write text as stored: value", RefusingCalls::Set, WriteUnicode,
       "Failed to write value to Registry\nError Code: 5"},
      {"add subkey", RefusingCalls::Create, AddSub, "Failed to create key\nError Code: 5"},
      {"remove: key", RefusingCalls::Create, Remove, "Failed to create key\nError Code: 5"},
      {"remove: value", RefusingCalls::Delete, Remove, "Unable to delete value from key\nError Code: 5"},
      {"list: key", RefusingCalls::Open, List, "Failed to open key\nError Code: 5"},
      {"list: counts", RefusingCalls::Info, List, "Unable to query specified key\nError Code: 5"},
      {"list: value", RefusingCalls::Enum, List, "Unable to enumerate value\nError Code: 5"},
  };
  for (const Case& C : Cases) {
    RefusingCalls Calls(C.Refused, plat::kErrAccessDenied);
    // Installs the refusing calls for the wrapper made next. They are reset to nullptr after each
    // case, so later wrappers use the real calls again.
    install::SetRegistryCalls(&Calls);
    // The cases show which call each operation meets first: RemoveValue opens its key through
    // CreateKey, and ListValues calls Open, then QueryInfo, then EnumValue.
    TRegistryWrapper Registry("C_USERS");
    Registry.SelectKey("Software\\Values");
    try {
      C.Operation(Registry);
      ADD_FAILURE() << C.What << ": no error";
    } catch (const plat::EOSError& E) {
      // The message is the operation's text, a newline, "Error Code: " and the code's number,
      // which is 5 for kErrAccessDenied here. The same code is also kept in ErrorCode.
      EXPECT_EQ(E.Message(), C.Message) << C.What;
      EXPECT_EQ(E.ErrorCode, plat::kErrAccessDenied) << C.What;
    }
    install::SetRegistryCalls(nullptr);
  }
}

// Without injected calls, the code is the system's own: 2 for both the missing key and the missing
// value.
TEST_F(RegistryWrapperTest, RealRefusalsCarryTheSystemsCode) {
  TRegistryWrapper Registry("C_USERS");
  Registry.SelectKey("Software\\NoSuchKey");
  std::vector<std::string> List;
  try {
    Registry.ListValues(List);
    FAIL() << "listed a missing key";
  } catch (const plat::EOSError& E) {
    EXPECT_EQ(E.Message(), "Failed to open key\nError Code: 2");
  }
  Registry.SelectKey("Software\\Values");
  try {
    Registry.RemoveValue("NoSuchValue");
    FAIL() << "removed a missing value";
  } catch (const plat::EOSError& E) {
    EXPECT_EQ(E.Message(), "Unable to delete value from key\nError Code: 2");
  }
}

TEST_F(RegistryWrapperTest, AddSubKeyWithoutANameFails) {
  TRegistryWrapper Registry("C_USERS");
  try {
    // An empty name fails with plat::Exception instead of creating a key.
    Registry.AddSubKey("");
    FAIL() << "an empty key name was accepted";
  } catch (const plat::Exception& E) {
    EXPECT_STREQ(E.what(), "No key name specified");
  }
}

}  // namespace
