// The wizard's page model and rules, without any window.
#include "setup/wizard_model.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "setup/fake_host.h"

using setup::TBox;
using setup::TWizardModel;
using setup_test::FakeHost;
using setup_test::InstallCall;
using Log = std::vector<std::string>;

namespace {

// One row holds what a page shows. Captions keep their ampersand mnemonics, and NextLeft is the x
// position of the Next button.
struct PageLook {
  const char* Name;
  const char* Title;
  const char* Next;
  const char* Cancel;
  bool BackEnabled;
  bool BackAndCancelVisible;
  int NextLeft;
};

// What every page shows when reached with Next from the start.
const PageLook kPages[] = {
    {"Welcome", "Welcome!", "&Next >", "&Cancel", false, true, 248},
    {"License", "License Agreement", "&Yes", "&No", true, true, 248},
    {"Components", "Select Components", "&Next >", "&Cancel", true, true, 248},
    {"Destination", "Destination Folder", "&Next >", "&Cancel", true, true, 248},
    {"Finish", "Ready to Install!", "&Finish", "&Cancel", true, true, 248},
    {"Done", "Setup Complete", "&Quit", "&Cancel", true, false, 334},
};

// SCOPED_TRACE tags each failure with the page name, since the tests call this for several pages
// in a row.
void ExpectLook(const TWizardModel& M, const PageLook& L) {
  SCOPED_TRACE(L.Name);
  EXPECT_EQ(M.CurrentPage().FName, L.Name);
  EXPECT_EQ(M.Title(), L.Title);
  EXPECT_EQ(M.Next().FCaption, L.Next);
  EXPECT_EQ(M.Cancel().FCaption, L.Cancel);
  EXPECT_EQ(M.Back().FCaption, "< &Back");
  EXPECT_EQ(M.Back().FEnabled, L.BackEnabled);
  EXPECT_EQ(M.Back().FVisible, L.BackAndCancelVisible);
  EXPECT_EQ(M.Cancel().FVisible, L.BackAndCancelVisible);
  EXPECT_TRUE(M.Next().FVisible);
  EXPECT_TRUE(M.Next().FEnabled);
  // Next stays at 248 until the last page, where Back and Cancel are hidden and Next moves into
  // Cancel's slot at 334.
  EXPECT_EQ(M.Next().FLeft, L.NextLeft);
  EXPECT_EQ(M.Back().FLeft, 173);
  EXPECT_EQ(M.Cancel().FLeft, 334);
}

}  // namespace

// Five clicks reach the last page. The click from the ready page, index 4, runs the installation,
// so the log holds exactly one "install".
TEST(WizardModel, EveryPageLooksAsDesignedGoingForward) {
  FakeHost Host;
  TWizardModel M(Host);
  ASSERT_EQ(M.PageCount(), 6);
  EXPECT_EQ(M.PageIndex(), 0);
  for (int I = 0; I < 6; ++I) {
    ExpectLook(M, kPages[I]);
    // No click on the last page, where Next is Quit and would add the documentation and end
    // entries to the log.
    if (I < 5) M.NextClick();
  }
  EXPECT_EQ(Host.Log, (Log{"install"}));
}

// Four clicks stop on the ready page without installing. Back never calls the host, so the log
// stays empty.
TEST(WizardModel, GoingBackRestoresEachPageLook) {
  FakeHost Host;
  TWizardModel M(Host);
  for (int I = 0; I < 4; ++I) M.NextClick();  // on the ready page
  for (int I = 4; I >= 0; --I) {
    ExpectLook(M, kPages[I]);
    M.BackClick();
  }
  EXPECT_EQ(M.PageIndex(), 0);  // Back on the first page goes nowhere
  EXPECT_TRUE(Host.Log.empty());
}

// Reaching the last page hides Back and Cancel for good. GoToPage restores only the caption of the
// page it lands on, here "&Next >" of page 2.
TEST(WizardModel, LastPageIsTerminal) {
  FakeHost Host;
  TWizardModel M(Host);
  for (int I = 0; I < 5; ++I) M.NextClick();
  ASSERT_EQ(M.PageIndex(), 5);
  // Going to an earlier page does not bring the hidden buttons back.
  M.GoToPage(2);
  EXPECT_FALSE(M.Back().FVisible);
  EXPECT_FALSE(M.Cancel().FVisible);
  EXPECT_EQ(M.Next().FLeft, 334);
  EXPECT_EQ(M.Next().FCaption, "&Next >");
}

// Browse answer 1 accepts the typed text, so the destination becomes BrowseText before the pages
// are walked.
TEST(WizardModel, FinishRunsTheInstallationWithTheDestinationAndTheBoxes) {
  FakeHost Host;
  Host.BrowseAnswer = 1;
  Host.BrowseText = "D:\\Tools\\Quillet\\";
  TWizardModel M(Host);
  // Boxes can be changed before the Components page is reached. The install call receives each
  // box's state: two cleared here, three left at their start value.
  M.SetChecked(TBox::Delphi3, false);
  M.SetChecked(TBox::Utility, false);
  M.BrowseClick();
  for (int I = 0; I < 5; ++I) M.NextClick();
  ASSERT_EQ(Host.Installs.size(), 1u);
  const auto& Call = Host.Installs[0];
  EXPECT_EQ(Call.DestDir, "D:\\Tools\\Quillet\\");
  EXPECT_FALSE(Call.Delphi3);
  EXPECT_TRUE(Call.Delphi4);
  EXPECT_TRUE(Call.Help);
  EXPECT_FALSE(Call.Utility);
  EXPECT_TRUE(Call.Demo);
  EXPECT_EQ(M.PageIndex(), 5);
}

// An install error escapes NextClick as std::runtime_error and leaves the index at 4 with the
// ready page look. A second Finish therefore retries, and Installs counts both attempts: 2.
TEST(WizardModel, AFailedRunKeepsTheReadyPageAndFinishWorksAgain) {
  FakeHost Host;
  Host.InstallError = "Directory does not exist";
  TWizardModel M(Host);
  for (int I = 0; I < 4; ++I) M.NextClick();
  EXPECT_THROW(M.NextClick(), std::runtime_error);
  ExpectLook(M, kPages[4]);
  Host.InstallError.clear();
  M.NextClick();
  EXPECT_EQ(M.PageIndex(), 5);
  EXPECT_EQ(Host.Installs.size(), 2u);
}

// When the install ends the program, the model does not move to the last page. The index stays 4
// and nothing but "install" is logged.
TEST(WizardModel, ARunThatEndedTheProgramLeavesThePageAlone) {
  FakeHost Host;
  Host.InstallEndsProgram = true;
  TWizardModel M(Host);
  for (int I = 0; I < 5; ++I) M.NextClick();
  EXPECT_EQ(M.PageIndex(), 4);
  EXPECT_EQ(Host.Log, (Log{"install"}));
}

// Cancel always asks "quit?" first. Answer 1 adds "end", while answer 2 leaves the wizard on the
// same page.
TEST(WizardModel, CancelEndsOnlyOnExit) {
  struct Case {
    int Answer;
    Log Expected;
  };
  for (const Case& C : {Case{1, {"quit?", "end"}}, Case{2, {"quit?"}}}) {
    FakeHost Host;
    Host.QuitAnswer = C.Answer;
    TWizardModel M(Host);
    M.NextClick();  // the licence page: Cancel reads "&No" and still asks
    M.CancelClick();
    EXPECT_EQ(Host.Log, C.Expected);
    EXPECT_EQ(M.PageIndex(), 1);
  }
}

// Answer 1 copies the typed text unchanged, even when it is empty or names a folder that does not
// exist. Answer 2 keeps the starting "C:\Quillet".
TEST(WizardModel, BrowseCopiesTheTextVerbatimOnlyOnOK) {
  struct Case {
    int Answer;
    std::string Typed;
    std::string Expected;
  };
  const Case Cases[] = {{1, "E:\\No Such\\Folder\\", "E:\\No Such\\Folder\\"},
                        {1, "", ""},
                        {2, "E:\\Other", "C:\\Quillet"}};
  for (const Case& C : Cases) {
    FakeHost Host;
    Host.BrowseAnswer = C.Answer;
    Host.BrowseText = C.Typed;
    TWizardModel M(Host);
    EXPECT_EQ(M.Destination(), "C:\\Quillet");
    M.BrowseClick();
    EXPECT_EQ(M.Destination(), C.Expected);
  }
}

// Clearing both IDE boxes disables Next and the three other boxes without unticking them. Pages
// before Components keep Next enabled, and the rule is applied again on return.
TEST(WizardModel, ComponentRuleHoldsOnTheComponentsPage) {
  FakeHost Host;
  TWizardModel M(Host);
  M.NextClick();
  M.NextClick();  // Components
  M.SetChecked(TBox::Delphi3, false);
  EXPECT_TRUE(M.Next().FEnabled);
  M.SetChecked(TBox::Delphi4, false);
  EXPECT_FALSE(M.Next().FEnabled);
  for (TBox B : {TBox::Help, TBox::Utility, TBox::Demo}) {
    EXPECT_FALSE(M.BoxEnabled(B));
    EXPECT_TRUE(M.Checked(B));  // disabled, not cleared
  }
  EXPECT_TRUE(M.BoxEnabled(TBox::Delphi3));
  EXPECT_FALSE(M.CanFocusNext());
  M.NextClick();  // a disabled Next takes no click
  EXPECT_EQ(M.PageIndex(), 2);
  // Going back is no dead end: Yes on the licence page and Next on the
  // welcome page lead forward again, and the rule holds once more on arrival.
  M.BackClick();
  EXPECT_TRUE(M.Next().FEnabled);
  EXPECT_EQ(M.Next().FCaption, "&Yes");
  M.BackClick();
  EXPECT_TRUE(M.Next().FEnabled);
  EXPECT_TRUE(M.CanFocusNext());
  M.NextClick();
  M.NextClick();
  EXPECT_EQ(M.PageIndex(), 2);
  EXPECT_FALSE(M.Next().FEnabled);
  M.SetChecked(TBox::Delphi4, true);
  EXPECT_TRUE(M.Next().FEnabled);
  for (TBox B : {TBox::Help, TBox::Utility, TBox::Demo}) EXPECT_TRUE(M.BoxEnabled(B));
  // The other boxes have no rule of their own.
  M.SetChecked(TBox::Help, false);
  M.SetChecked(TBox::Utility, false);
  M.SetChecked(TBox::Demo, false);
  EXPECT_TRUE(M.Next().FEnabled);
  M.NextClick();
  EXPECT_EQ(M.PageIndex(), 3);
}

// Each round starts fresh, clears both IDE boxes on the Components page, then jumps with GoToPage.
// Next is disabled only when the jump lands on Components.
TEST(WizardModel, WithoutAnIdeOnlyTheComponentsPageHoldsNextBack) {
  for (int Page = 0; Page < 6; ++Page) {
    FakeHost Host;
    TWizardModel M(Host);
    M.GoToPage(2);
    M.SetChecked(TBox::Delphi3, false);
    M.SetChecked(TBox::Delphi4, false);
    M.GoToPage(Page);
    ASSERT_EQ(M.PageIndex(), Page);
    EXPECT_EQ(M.Next().FEnabled, M.CurrentPage().FName != "Components") << M.CurrentPage().FName;
  }
}

// CanFocusNext holds only while Next is enabled and visible. On Components with no IDE box ticked
// it is false even though Next is visible.
TEST(WizardModel, FocusRuleNeedsNextEnabledAndVisible) {
  FakeHost Host;
  TWizardModel M(Host);
  EXPECT_TRUE(M.CanFocusNext());
  M.NextClick();
  M.NextClick();  // Components
  M.SetChecked(TBox::Delphi3, false);
  M.SetChecked(TBox::Delphi4, false);
  EXPECT_FALSE(M.CanFocusNext());
  M.SetChecked(TBox::Delphi3, true);
  for (int I = 0; I < 3; ++I) M.NextClick();
  ASSERT_EQ(M.PageIndex(), 5);
  EXPECT_TRUE(M.CanFocusNext());  // Quit stays visible on the last page
}

// The sixth click is Quit on the last page. It opens the documentation under "C:\Quillet", beeps
// for shell results 2 and 32 but not 33 or 42, then ends.
TEST(WizardModel, QuitOpensTheDocumentationThenEnds) {
  struct Case {
    int Shell;
    Log Expected;
  };
  const std::string Open = "open C:\\Quillet\\Help\\QuilletB.doc";
  for (const Case& C : {Case{42, {"install", Open, "end"}}, Case{2, {"install", Open, "beep", "end"}},
                        Case{32, {"install", Open, "beep", "end"}}, Case{33, {"install", Open, "end"}}}) {
    FakeHost Host;
    Host.ShellResult = C.Shell;
    TWizardModel M(Host);
    for (int I = 0; I < 6; ++I) M.NextClick();
    EXPECT_EQ(Host.Log, C.Expected) << "shell result " << C.Shell;
  }
}

// A link opens its own target first and beeps on result 2. It then opens the documentation under
// the host's DestDirSetting, beeps again and ends.
TEST(WizardModel, LinkOpensItsTargetThenTheDocumentationThenEnds) {
  FakeHost Host;
  Host.ShellResult = 2;
  Host.DestDirSetting = "D:\\Q";
  TWizardModel M(Host);
  M.UrlClick("mailto:support@kelverin.com");
  EXPECT_EQ(Host.Log, (Log{"open mailto:support@kelverin.com", "beep", "open D:\\Q\\Help\\QuilletB.doc",
                           "beep", "end"}));
}

// DocumentationPath is static and needs no model or host.
TEST(WizardModel, DocumentationPathIsCutAt1023Characters) {
  EXPECT_EQ(TWizardModel::DocumentationPath("C:\\Quillet"), "C:\\Quillet\\Help\\QuilletB.doc");
  EXPECT_EQ(TWizardModel::DocumentationPath(""), "\\Help\\QuilletB.doc");
  const std::string Long(1010, 'a');
  const std::string Path = TWizardModel::DocumentationPath(Long);
  EXPECT_EQ(Path.size(), 1023u);
  // The appended suffix is 18 characters long, so 1010 + 18 = 1028, and the cut to 1023 drops the
  // last 5. An empty folder leaves just the suffix with its leading backslash.
  EXPECT_EQ(Path, (Long + "\\Help\\QuilletB.doc").substr(0, 1023));
}

namespace {

// What the components page shows of each box, in box order.
struct BoxLook {
  bool Checked, Enabled;
  const char* Caption;
};

// Builds an offer from which of the five parts the payload carries and which IDE versions the
// prefix has. Both IDE versions default to installed.
setup::TComponentOffer OfferOf(std::array<bool, setup::kBoxCount> Carried, bool D3Installed = true,
                               bool D4Installed = true) {
  setup::TComponentOffer Offer;
  Offer.FCarried = Carried;
  Offer.FDelphi3Installed = D3Installed;
  Offer.FDelphi4Installed = D4Installed;
  return Offer;
}

}  // namespace

// A part the payload does not carry, and a Delphi version the prefix does not
// have, is shown unticked and disabled; the help, utility and demo boxes are
// enabled while a Delphi box is ticked or when no Delphi version is offered.
TEST(WizardModel, ComponentsPageOffersWhatThePayloadCarriesAndThePrefixHas) {
  constexpr bool Y = true, N = false;
  struct Case {
    const char* Name;
    setup::TComponentOffer Offer;
    std::array<BoxLook, setup::kBoxCount> Boxes;
    bool NextEnabled;
    InstallCall Installed;
  };
  // In the last case the only carried part is an IDE version missing from the prefix. Every box is
  // disabled and unticked, Next stays off and no install happens, so Installed stays empty.
  const Case Cases[] = {
      {"everything",
       OfferOf({Y, Y, Y, Y, Y}),
       {{{Y, Y, "Delphi 3"},
         {Y, Y, "Delphi 4"},
         {Y, Y, "Help && Documentation"},
         {Y, Y, "End-user utility (redistributable)"},
         {Y, Y, "Demo Applications"}}},
       Y,
       {"C:\\Quillet", Y, Y, Y, Y, Y}},
      {"Delphi 3 and help carried",
       OfferOf({Y, N, Y, N, N}),
       {{{Y, Y, "Delphi 3"},
         {N, N, "Delphi 4"},
         {Y, Y, "Help && Documentation"},
         {N, N, "End-user utility (redistributable)"},
         {N, N, "Demo Applications"}}},
       Y,
       {"C:\\Quillet", Y, N, Y, N, N}},
      {"help alone carried",
       OfferOf({N, N, Y, N, N}),
       {{{N, N, "Delphi 3"},
         {N, N, "Delphi 4"},
         {Y, Y, "Help && Documentation"},
         {N, N, "End-user utility (redistributable)"},
         {N, N, "Demo Applications"}}},
       Y,
       {"C:\\Quillet", N, N, Y, N, N}},
      {"no Delphi in the prefix",
       OfferOf({Y, Y, Y, Y, Y}, N, N),
       {{{N, N, "Delphi 3 (not installed)"},
         {N, N, "Delphi 4 (not installed)"},
         {Y, Y, "Help && Documentation"},
         {Y, Y, "End-user utility (redistributable)"},
         {Y, Y, "Demo Applications"}}},
       Y,
       {"C:\\Quillet", N, N, Y, Y, Y}},
      {"Delphi 4 alone in the prefix, Delphi 3 alone carried",
       OfferOf({Y, N, Y, Y, Y}, N, Y),
       {{{N, N, "Delphi 3 (not installed)"},
         {N, N, "Delphi 4"},
         {Y, Y, "Help && Documentation"},
         {Y, Y, "End-user utility (redistributable)"},
         {Y, Y, "Demo Applications"}}},
       Y,
       {"C:\\Quillet", N, N, Y, Y, Y}},
      {"Delphi 3 carried, not in the prefix",
       OfferOf({Y, N, N, N, N}, N, Y),
       {{{N, N, "Delphi 3 (not installed)"},
         {N, N, "Delphi 4"},
         {N, N, "Help && Documentation"},
         {N, N, "End-user utility (redistributable)"},
         {N, N, "Demo Applications"}}},
       N,
       {}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    FakeHost Host;
    // The model is built with the case's offer instead of the offer used by the one-argument
    // constructor.
    TWizardModel M(Host, C.Offer);
    M.NextClick();
    M.NextClick();
    ASSERT_EQ(M.CurrentPage().FName, "Components");
    for (int I = 0; I < setup::kBoxCount; ++I) {
      const TBox B = static_cast<TBox>(I);
      SCOPED_TRACE(C.Boxes[I].Caption);
      EXPECT_EQ(M.Checked(B), C.Boxes[I].Checked);
      EXPECT_EQ(M.BoxEnabled(B), C.Boxes[I].Enabled);
      EXPECT_EQ(M.BoxCaption(B), C.Boxes[I].Caption);
      // A disabled box takes no click.
      if (!C.Boxes[I].Enabled) {
        // Ticking a disabled box must leave its shown state unchanged.
        M.SetChecked(B, true);
        EXPECT_EQ(M.Checked(B), C.Boxes[I].Checked);
      }
    }
    EXPECT_EQ(M.Next().FEnabled, C.NextEnabled);
    // With Next disabled there is no way to the ready page, so the install check is skipped.
    if (!C.NextEnabled) continue;
    for (int I = 0; I < 3; ++I) M.NextClick();
    ASSERT_EQ(Host.Installs.size(), 1u);
    const InstallCall& Call = Host.Installs[0];
    EXPECT_EQ(Call.DestDir, C.Installed.DestDir);
    // The flags are compared as arrays so that a mismatch prints all five at once.
    EXPECT_EQ((std::array<bool, 5>{Call.Delphi3, Call.Delphi4, Call.Help, Call.Utility, Call.Demo}),
              (std::array<bool, 5>{C.Installed.Delphi3, C.Installed.Delphi4, C.Installed.Help, C.Installed.Utility,
                                   C.Installed.Demo}));
  }
}

// Next on the components page needs one chosen box: with no Delphi version
// offered, the other boxes alone decide; with one offered, a Delphi box must
// be ticked, since the other boxes are disabled without it.
TEST(WizardModel, NextNeedsOneChosenBox) {
  {
    FakeHost Host;
    // With neither IDE version in the prefix, the three other boxes stay enabled and decide alone.
    // Next stays on while any of them is ticked and turns off only after Demo, the last one, is
    // cleared.
    TWizardModel M(Host, OfferOf({true, true, true, true, true}, false, false));
    M.GoToPage(2);
    for (TBox B : {TBox::Help, TBox::Utility}) {
      M.SetChecked(B, false);
      EXPECT_TRUE(M.Next().FEnabled);
    }
    M.SetChecked(TBox::Demo, false);
    EXPECT_FALSE(M.Next().FEnabled);
    for (TBox B : {TBox::Help, TBox::Utility, TBox::Demo}) EXPECT_TRUE(M.BoxEnabled(B));
    M.SetChecked(TBox::Utility, true);
    EXPECT_TRUE(M.Next().FEnabled);
  }
  {
    FakeHost Host;
    // Delphi 3 is not carried, so only the Delphi4 box can enable the others. Clearing it disables
    // Next even though the three disabled boxes stay ticked.
    TWizardModel M(Host, OfferOf({false, true, true, true, true}));
    M.GoToPage(2);
    M.SetChecked(TBox::Delphi4, false);
    EXPECT_FALSE(M.Next().FEnabled);
    for (TBox B : {TBox::Help, TBox::Utility, TBox::Demo}) {
      EXPECT_FALSE(M.BoxEnabled(B));
      EXPECT_TRUE(M.Checked(B));
    }
    M.SetChecked(TBox::Delphi4, true);
    EXPECT_TRUE(M.Next().FEnabled);
  }
}
