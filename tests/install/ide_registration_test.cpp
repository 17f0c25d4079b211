// Registration with the IDEs: known packages, library search path, palette.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "install/globalstrings.h"
#include "install/ide_registration.h"
#include "install/registry_wrapper.h"
#include "install_support.h"

namespace {

using namespace install;

// The steps run on their own, outside an installation run: nothing is journaled.
TRunContext NoRun;
using plat::RootKey;

// Each version's Known Packages and Library key exist. Delphi 3 keeps its search path as
// "SearchPath" and Delphi 4 as "Search Path".
const char kUser[] = R"(
[Software\\Borland\\Delphi\\3.0\\Known Packages] 1700000000
"C:\\D3\\Bin\\dclstd30.dpl"="Borland Standard Components"

[Software\\Borland\\Delphi\\3.0\\Library] 1700000000
"SearchPath"="$(DELPHI)\\Lib;$(DELPHI)\\Bin"

[Software\\Borland\\Delphi\\4.0\\Known Packages] 1700000000
"$(DELPHI)\\Bin\\dclstd40.bpl"="Borland Standard Components"

[Software\\Borland\\Delphi\\4.0\\Library] 1700000000
"Search Path"="$(DELPHI)\\Lib"
)";

const char* const kKnown3 = "Software\\Borland\\Delphi\\3.0\\Known Packages";
const char* const kKnown4 = "Software\\Borland\\Delphi\\4.0\\Known Packages";
const char* const kLibrary3 = "Software\\Borland\\Delphi\\3.0\\Library";
const char* const kLibrary4 = "Software\\Borland\\Delphi\\4.0\\Library";

class IdeRegistrationTest : public itest::PrefixTest {
 protected:
  void SetUp() override {
    PrefixTest::SetUp();
    UseMinimalPrefix("", kUser);
    st_DestDir = "C:\\Quillet";
  }
  // Returns nullopt when the value is absent, which lets SearchPathEdgeCases tell "no value" from
  // "".
  std::optional<std::string> SearchPath3() { return itest::ReadString(RootKey::CurrentUser, kLibrary3, "SearchPath"); }
};

// A semicolon is added unless the text already ends with one, so "" becomes ";" and "a;b" becomes
// "a;b;".
TEST(AppendSemicolonTest, AddsOneOnlyWhenMissing) {
  struct Case {
    const char* In;
    const char* Out;
  } Cases[] = {{"", ";"}, {"a", "a;"}, {"a;", "a;"}, {";", ";"}, {"a;b", "a;b;"}};
  for (const Case& C : Cases) EXPECT_EQ(AppendSemicolon(C.In), C.Out) << C.In;
}

// The package is added as a value named by its path under the destination, with "Quilmark Edit for
// the BDE" as data. The version's folder is appended to the search path after a ';'.
TEST_F(IdeRegistrationTest, FirstInstallationAddsPackageAndSearchPathForEachVersion) {
  RegisterPackages(NoRun, TDelphiVersion::Delphi3);
  RegisterPackages(NoRun, TDelphiVersion::Delphi4);
  EXPECT_EQ(itest::StringValues(RootKey::CurrentUser, kKnown3),
            (std::vector<std::string>{"C:\\D3\\Bin\\dclstd30.dpl=Borland Standard Components",
                                      "C:\\Quillet\\D3\\qub102d3.dpl=Quilmark Edit for the BDE"}));
  EXPECT_EQ(itest::StringValues(RootKey::CurrentUser, kKnown4),
            (std::vector<std::string>{"$(DELPHI)\\Bin\\dclstd40.bpl=Borland Standard Components",
                                      "C:\\Quillet\\D4\\qub102d4.bpl=Quilmark Edit for the BDE"}));
  EXPECT_EQ(SearchPath3(), "$(DELPHI)\\Lib;$(DELPHI)\\Bin;C:\\Quillet\\D3");
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kLibrary4, "Search Path"), "$(DELPHI)\\Lib;C:\\Quillet\\D4");
  // Delphi 3's one-word value name is not used for Delphi 4, nor the reverse.
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kLibrary4, "SearchPath"), std::nullopt);
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kLibrary3, "Search Path"), std::nullopt);
}

// A second registration into the same folder leaves the packages and the search path exactly as
// the first one did.
TEST_F(IdeRegistrationTest, ReinstallIntoTheSameFolderChangesNothing) {
  RegisterPackages(NoRun, TDelphiVersion::Delphi3);
  const auto Known = itest::StringValues(RootKey::CurrentUser, kKnown3);
  RegisterPackages(NoRun, TDelphiVersion::Delphi3);
  EXPECT_EQ(itest::StringValues(RootKey::CurrentUser, kKnown3), Known);
  EXPECT_EQ(SearchPath3(), "$(DELPHI)\\Lib;$(DELPHI)\\Bin;C:\\Quillet\\D3");
}

// The older entry, found by its description, gives way to the new path. The search path keeps the
// old folder and appends the new one.
TEST_F(IdeRegistrationTest, ReinstallElsewhereReplacesThePackageAndExtendsThePath) {
  RegisterPackages(NoRun, TDelphiVersion::Delphi3);
  st_DestDir = "C:\\Other";
  RegisterPackages(NoRun, TDelphiVersion::Delphi3);
  EXPECT_EQ(itest::StringValues(RootKey::CurrentUser, kKnown3),
            (std::vector<std::string>{"C:\\D3\\Bin\\dclstd30.dpl=Borland Standard Components",
                                      "C:\\Other\\D3\\qub102d3.dpl=Quilmark Edit for the BDE"}));
  EXPECT_EQ(SearchPath3(), "$(DELPHI)\\Lib;$(DELPHI)\\Bin;C:\\Quillet\\D3;C:\\Other\\D3");
}

// Of two older entries whose data carries the description, only C:\B, the one listed later, is
// removed; C:\A stays.
TEST_F(IdeRegistrationTest, OnlyTheLastListedOlderEntryIsRemoved) {
  itest::WriteString(RootKey::CurrentUser, kKnown3, "C:\\A\\qub102d3.dpl", "Quilmark Edit for the BDE");
  itest::WriteString(RootKey::CurrentUser, kKnown3, "C:\\B\\qub102d3.dpl", "Quilmark Edit for the BDE (old)");
  RegisterPackages(NoRun, TDelphiVersion::Delphi3);
  EXPECT_EQ(itest::StringValues(RootKey::CurrentUser, kKnown3),
            (std::vector<std::string>{"C:\\A\\qub102d3.dpl=Quilmark Edit for the BDE",
                                      "C:\\D3\\Bin\\dclstd30.dpl=Borland Standard Components",
                                      "C:\\Quillet\\D3\\qub102d3.dpl=Quilmark Edit for the BDE"}));
}

// A package path holding "=" is a value name like any other: the next
// installation finds it by its description and removes it by its whole name.
TEST_F(IdeRegistrationTest, DestinationsWithAnEqualsSignAreReplacedOnReinstall) {
  // Each destination is registered twice. Afterwards only the standard package and this
  // destination's entry remain, so the previous iteration's entry, "=" and all, was removed too.
  for (const char* Dest : {"C:\\a=b", "C:\\a=b=c", "C:\\=", "C:\\Quillet"}) {
    st_DestDir = Dest;
    RegisterPackages(NoRun, TDelphiVersion::Delphi3);
    RegisterPackages(NoRun, TDelphiVersion::Delphi3);  // into the same folder again
    const std::vector<std::string> Values = itest::StringValues(RootKey::CurrentUser, kKnown3);
    EXPECT_EQ(std::set<std::string>(Values.begin(), Values.end()),
              (std::set<std::string>{"C:\\D3\\Bin\\dclstd30.dpl=Borland Standard Components",
                                     std::string(Dest) + "\\D3\\qub102d3.dpl=Quilmark Edit for the BDE"}))
        << Dest;
  }
}

// The description is looked for in the data only; a value that carries it in
// its name is some other package.
TEST_F(IdeRegistrationTest, TheDescriptionCountsInTheDataOnly) {
  // A value with the description in its name stays as "Other". The unnamed value whose data is the
  // description is treated as an older entry and removed.
  itest::WriteString(RootKey::CurrentUser, kKnown3, "C:\\Quilmark Edit for the BDE\\x.dpl", "Other");
  itest::WriteString(RootKey::CurrentUser, kKnown3, "", "Quilmark Edit for the BDE");  // the unnamed value
  RegisterPackages(NoRun, TDelphiVersion::Delphi3);
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kKnown3, "C:\\Quilmark Edit for the BDE\\x.dpl"), "Other");
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kKnown3, ""), std::nullopt);
  EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, kKnown3, "C:\\Quillet\\D3\\qub102d3.dpl"),
            "Quilmark Edit for the BDE");
}

TEST_F(IdeRegistrationTest, SearchPathEdgeCases) {
  struct Case {
    std::optional<std::string> Before;
    std::string After;
  } Cases[] = {
      {"a;", "a;C:\\Quillet\\D3"},
      {"a", "a;C:\\Quillet\\D3"},
      {"", ";C:\\Quillet\\D3"},
      {"a;c:\\quillet\\d3", "a;c:\\quillet\\d3;C:\\Quillet\\D3"},  // another letter case: appended again
      {"C:\\Quillet\\D3;b", "C:\\Quillet\\D3;b"},                  // already there: not written
      {"a;C:\\Quillet\\D3", "a;C:\\Quillet\\D3"},                  // the last element
      {"C:\\Quillet\\D3", "C:\\Quillet\\D3"},                      // the only element
      {"a;;C:\\Quillet\\D3;", "a;;C:\\Quillet\\D3;"},              // among empty elements
      // Only whole elements count, not parts of them.
      {"a;C:\\Quillet\\D3Old", "a;C:\\Quillet\\D3Old;C:\\Quillet\\D3"},
      {"C:\\Quillet\\D3Old;b", "C:\\Quillet\\D3Old;b;C:\\Quillet\\D3"},
      {"X:\\C:\\Quillet\\D3;", "X:\\C:\\Quillet\\D3;C:\\Quillet\\D3"},
      {"C:\\Quillet\\D3 ;", "C:\\Quillet\\D3 ;C:\\Quillet\\D3"},
      {std::nullopt, "Empty;C:\\Quillet\\D3"},                      // no value at all
  };
  // Each case starts by removing any existing SearchPath, so cases do not build on each other.
  // Before is then written only when the case has one.
  for (const Case& C : Cases) {
    {
      install::TRegistryWrapper Registry("C_USERS");
      Registry.SelectKey(kLibrary3);
      if (SearchPath3()) Registry.RemoveValue("SearchPath");
    }
    if (C.Before) itest::WriteString(RootKey::CurrentUser, kLibrary3, "SearchPath", *C.Before);
    RegisterPackages(NoRun, TDelphiVersion::Delphi3);
    // The matching is by whole element and by exact letter case; when no value exists, the result
    // starts from "Empty".
    EXPECT_EQ(SearchPath3(), C.After) << C.Before.value_or("(none)");
  }
}

TEST_F(IdeRegistrationTest, AbsentKeysAreSkippedAndNotCreated) {
  // The bare user hive holds only the Delphi 3.0 key, so neither Known Packages, Library nor
  // Palette exists.
  itest::WriteMinimalPrefix(FDir.Path() + "/bare", "", "\n[Software\\\\Borland\\\\Delphi\\\\3.0] 1700000000\n");
  plat::UsePrefix(FDir.Path() + "/bare");
  RegisterPackages(NoRun, TDelphiVersion::Delphi3);
  RegisterPalette(NoRun, PaletteKey(TDelphiVersion::Delphi3));
  EXPECT_FALSE(itest::KeyExists(RootKey::CurrentUser, kKnown3));
  EXPECT_FALSE(itest::KeyExists(RootKey::CurrentUser, kLibrary3));
  EXPECT_FALSE(itest::KeyExists(RootKey::CurrentUser, PaletteKey(TDelphiVersion::Delphi3)));
}

// Both classes are added to the "Quillet BDE" page when neither is on any page. A single missing
// class is put in front, and a new page ends with ';'. When both sit on another page, no page is
// written, and other pages are never changed.
TEST_F(IdeRegistrationTest, PaletteCases) {
  struct Case {
    const char* What;
    std::vector<std::pair<std::string, std::string>> Before;
    std::optional<std::string> Page;  // "Quillet BDE" afterwards
  } Cases[] = {
      {"fresh palette", {{"Standard", "TLabel;TEdit"}}, "TQuilletBDE;TDBQuilletBDE"},
      {"only the data class present", {{"Quillet BDE", "TDBQuilletBDE"}}, "TQuilletBDE;TDBQuilletBDE"},
      {"only the plain class present, elsewhere", {{"Mine", "TQuilletBDE"}}, "TDBQuilletBDE;"},
      {"only the plain class, on the page", {{"Quillet BDE", "TQuilletBDE;TMine"}},
       "TDBQuilletBDE;TQuilletBDE;TMine"},
      {"both on another page", {{"Mine", "TQuilletBDE;TDBQuilletBDE"}}, std::nullopt},
  };
  int N = 0;
  for (const Case& C : Cases) {
    // Each case gets its own key, such as "Software\Case1\Palette", so earlier cases cannot affect
    // it.
    const std::string Key = "Software\\Case" + std::to_string(++N) + "\\Palette";
    for (const auto& [Name, Data] : C.Before) itest::WriteString(RootKey::CurrentUser, Key, Name, Data);
    RegisterPalette(NoRun, Key);
    EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, Key, "Quillet BDE"), C.Page) << C.What;
    for (const auto& [Name, Data] : C.Before) {
      if (Name != "Quillet BDE") {
        EXPECT_EQ(itest::ReadString(RootKey::CurrentUser, Key, Name), Data) << C.What;
      }
    }
  }
}

TEST_F(IdeRegistrationTest, PaletteKeysOfBothVersions) {
  EXPECT_EQ(PaletteKey(TDelphiVersion::Delphi3), "Software\\Borland\\Delphi\\3.0\\Palette");
  EXPECT_EQ(PaletteKey(TDelphiVersion::Delphi4), "Software\\Borland\\Delphi\\4.0\\Palette");
}

}  // namespace

namespace {

// The search path and the palette page are edited as the hive stores them:
// folders and class names outside the ANSI code page keep every character,
// and our own folder (ANSI text) joins them converted.
TEST_F(IdeRegistrationTest, TextOutsideTheCodePageIsKeptWhereItIsEdited) {
  struct Case {
    const char* What;
    std::string DestDir;  // ANSI
    std::u16string Before, After;
  } Cases[] = {
      {"Cyrillic, CJK and a character beyond the BMP", "C:\\Quillet", u"$(DELPHI)\\Lib;C:\\Пути;C:\\文件;C:\\\U0001D518",
       u"$(DELPHI)\\Lib;C:\\Пути;C:\\文件;C:\\\U0001D518;C:\\Quillet\\D3"},
      {"ending in ';', our folder in ANSI", "C:\\Caf\xe9", u"C:\\Пути;", u"C:\\Пути;C:\\Café\\D3"},
      {"our folder there already", "C:\\Caf\xe9", u"C:\\Café\\D3;C:\\文件", u"C:\\Café\\D3;C:\\文件"},
      {"our folder in another letter case", "C:\\Caf\xe9", u"C:\\CAFÉ\\D3;C:\\文件",
       u"C:\\CAFÉ\\D3;C:\\文件;C:\\Café\\D3"},
  };
  // Each case overwrites SearchPath with its stored text. The ANSI destination "C:\Caf\xe9" is
  // expected back as "Café". The letter-case case shows "CAFÉ" is not taken for the same folder.
  for (const Case& C : Cases) {
    st_DestDir = C.DestDir;
    itest::WriteStoredText(RootKey::CurrentUser, kLibrary3, "SearchPath", C.Before);
    RegisterPackages(NoRun, TDelphiVersion::Delphi3);
    EXPECT_EQ(itest::StoredData(RootKey::CurrentUser, kLibrary3, "SearchPath"), itest::StoredTextData(C.After))
        << C.What;
  }

  // The plain class goes in front of the page's existing entries with every non-ANSI name kept,
  // and the other page stays byte-equal.
  const std::string Palette = PaletteKey(TDelphiVersion::Delphi3);
  itest::WriteStoredText(RootKey::CurrentUser, Palette, "Quillet BDE", u"TDBQuilletBDE;TКнопка;T按钮");
  itest::WriteStoredText(RootKey::CurrentUser, Palette, "Mine", u"TМетка");
  RegisterPalette(NoRun, Palette);
  EXPECT_EQ(itest::StoredData(RootKey::CurrentUser, Palette, "Quillet BDE"),
            itest::StoredTextData(u"TQuilletBDE;TDBQuilletBDE;TКнопка;T按钮"));
  EXPECT_EQ(itest::StoredData(RootKey::CurrentUser, Palette, "Mine"), itest::StoredTextData(u"TМетка"));
}

// A value whose text cannot be written back whole fails the step, naming the
// value and its key, and stays as it was.
TEST_F(IdeRegistrationTest, AValueThatCannotBeEditedWithoutLossFailsAndStays) {
  // Two texts that cannot be written back whole: a lone high surrogate, and text after a NUL,
  // which is why the second one is built with its length of 9.
  const std::u16string Cases[] = {
      std::u16string(u"C:\\Пути;C:\\") + char16_t(0xD800) + u"x",  // half of a surrogate pair
      std::u16string(u"C:\\A\0C:\\Б", 9),                              // text after a NUL
  };
  for (const std::u16string& Before : Cases) {
    itest::WriteStoredText(RootKey::CurrentUser, kLibrary3, "SearchPath", Before);
    // The raw stored bytes are taken before the call, so the final check shows the failed step
    // wrote nothing.
    const auto Stored = itest::StoredData(RootKey::CurrentUser, kLibrary3, "SearchPath");
    try {
      RegisterPackages(NoRun, TDelphiVersion::Delphi3);
      ADD_FAILURE() << "no error";
    } catch (const install::ERegistryError& E) {
      // The error's KeyName is the full key with its HKEY_CURRENT_USER root, and the message names
      // both the key and the quoted value name.
      const std::string Key = std::string("HKEY_CURRENT_USER\\") + kLibrary3;
      EXPECT_EQ(E.KeyName, Key);
      EXPECT_NE(E.Message().find("\"SearchPath\""), std::string::npos) << E.Message();
      EXPECT_NE(E.Message().find(Key), std::string::npos) << E.Message();
    }
    EXPECT_EQ(itest::StoredData(RootKey::CurrentUser, kLibrary3, "SearchPath"), Stored);
  }
}

}  // namespace
