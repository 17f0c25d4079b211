/*
 * A plain state machine behind the wizard window: six named pages, three button states and five
 * component boxes. Every change to the boxes goes through ComponentClick, which recomputes which
 * boxes are enabled and, on the components page, whether Next is. Every page change goes through
 * GoToPage, which applies the presentation rule before updating the index. Button clicks call the
 * host for the install run, the two dialogs, the shell and ending the program.
 */
#include "setup/wizard_model.h"

namespace setup {

namespace {

// The page whose boxes decide whether Next is enabled.
constexpr const char* kComponentsPage = "Components";

constexpr const char* kBoxCaptions[kBoxCount] = {"Delphi 3", "Delphi 4", "Help && Documentation",
                                                 "End-user utility (redistributable)", "Demo Applications"};

bool IsDelphi(TBox B) { return B == TBox::Delphi3 || B == TBox::Delphi4; }

}  // namespace

bool TComponentOffer::Installed(TBox B) const {
  if (B == TBox::Delphi3) return FDelphi3Installed;
  if (B == TBox::Delphi4) return FDelphi4Installed;
  // The boxes that are no version count as installed, so they are offered whenever the payload
  // carries them.
  return true;
}

TWizardModel::TWizardModel(TWizardHost& Host, const TComponentOffer& Offer)
    : FHost(Host),
      FPages{{"Welcome", "Welcome!"},
             {"License", "License Agreement"},
             {"Components", "Select Components"},
             {"Destination", "Destination Folder"},
             {"Finish", "Ready to Install!"},
             {"Done", "Setup Complete"}} {
  // The state the window is designed with; equal to what the presentation
  // rule gives page 0, which is why the rule is not applied at start.
  FTitle = FPages[0].FCaption;
  FBack = {"< &Back", false, true, kBackLeft};
  FNext = {"&Next >", true, true, kNextLeft};
  FCancel = {"&Cancel", true, true, kCancelLeft};
  SetOffer(Offer);
}

void TWizardModel::SetOffer(const TComponentOffer& Offer) {
  FOffer = Offer;
  for (int I = 0; I < kBoxCount; ++I) FChecked[I] = FOffer.Offered(static_cast<TBox>(I));
  ComponentClick();
}

std::string TWizardModel::BoxCaption(TBox B) const {
  return std::string(kBoxCaptions[Index(B)]) + (FOffer.Installed(B) ? "" : " (not installed)");
}

void TWizardModel::SetChecked(TBox B, bool Value) {
  if (!BoxEnabled(B)) return;
  FChecked[Index(B)] = Value;
  ComponentClick();
}

bool TWizardModel::OnComponentsPage() const { return CurrentPage().FName == kComponentsPage; }

bool TWizardModel::ComponentsChosen() const {
  for (int I = 0; I < kBoxCount; ++I)
    if (Chosen(static_cast<TBox>(I))) return true;
  return false;
}

void TWizardModel::ComponentClick() {
  const bool DelphiOffered = FOffer.Offered(TBox::Delphi3) || FOffer.Offered(TBox::Delphi4);
  const bool DelphiTicked = (FOffer.Offered(TBox::Delphi3) && Checked(TBox::Delphi3)) ||
                            (FOffer.Offered(TBox::Delphi4) && Checked(TBox::Delphi4));
  for (int I = 0; I < kBoxCount; ++I) {
    const TBox B = static_cast<TBox>(I);
    // Example: with only version 4 offered and ticked, every carried box is enabled. Untick it and
    // the help, utility and demo boxes are disabled, so Chosen drops them even though they stay
    // ticked.
    FBoxEnabled[I] = FOffer.Offered(B) && (IsDelphi(B) || DelphiTicked || !DelphiOffered);
  }
  // Off the components page, Next keeps whatever the presentation rule set.
  if (OnComponentsPage()) FNext.FEnabled = ComponentsChosen();
}

void TWizardModel::ApplyPresentation(int Target) {
  const int Count = PageCount();
  FTitle = FPages[Target].FCaption;
  FBack.FEnabled = Target > 0;
  // Next waits for a chosen box only on the components page; every other page
  // may be left forward, so going Back from a cleared selection is no dead end.
  FNext.FEnabled = FPages[Target].FName != kComponentsPage || ComponentsChosen();
  FNext.FCaption = "&Next >";
  FCancel.FCaption = "&Cancel";
  if (FPages[Target].FName == "License") {
    FNext.FCaption = "&Yes";
    FCancel.FCaption = "&No";
  }
  // This check comes after the license captions, so on six pages target 4 gets Finish and target 5
  // gets Quit.
  if (Count == Target + 2) FNext.FCaption = "&Finish";
  if (Count == Target + 1) {
    // The last page is terminal: nothing shows these buttons again.
    FCancel.FVisible = false;
    FBack.FVisible = false;
    FNext.FLeft = kCancelLeft;
    FNext.FCaption = "&Quit";
  }
}

void TWizardModel::GoToPage(int Target) {
  // Out-of-range targets, including the -1 that FindPage returns when it finds no page, are
  // ignored, and the page and buttons stay unchanged.
  if (Target < 0 || Target >= PageCount()) return;
  if (!FPages[Target].FEnabled || !FPages[Target].FVisible) return;
  ApplyPresentation(Target);  // the change is always allowed
  FPageIndex = Target;
}

int TWizardModel::FindPage(int From, int Step) const {
  // Steps from the page after or before From, skipping disabled or hidden pages, and returns -1
  // when it runs off either end.
  for (int I = From + Step; I >= 0 && I < PageCount(); I += Step)
    if (FPages[I].FEnabled && FPages[I].FVisible) return I;
  return -1;
}

install::TInstallChoices TWizardModel::Choices() const {
  return {.DestDir = FDestination,
          .Delphi3 = Chosen(TBox::Delphi3),
          .Delphi4 = Chosen(TBox::Delphi4),
          .Help = Chosen(TBox::Help),
          .Utility = Chosen(TBox::Utility),
          .Demo = Chosen(TBox::Demo)};
}

void TWizardModel::NextClick() {
  if (!FNext.FEnabled || !FNext.FVisible) return;  // a disabled button takes no click
  const int Count = PageCount();
  // The second-to-last page is the install step; a run that returns false keeps the wizard on it.
  if (FPageIndex == Count - 2) {
    if (FHost.RunInstall(Choices()))
      GoToPage(FindPage(FPageIndex, 1));
  } else if (FPageIndex == Count - 1) {
    OpenDocumentation();
    FHost.EndProgram();
  } else {
    GoToPage(FindPage(FPageIndex, 1));
  }
}

void TWizardModel::BackClick() {
  if (!FBack.FEnabled || !FBack.FVisible) return;
  GoToPage(FindPage(FPageIndex, -1));
}

void TWizardModel::CancelClick() {
  if (!FCancel.FEnabled || !FCancel.FVisible) return;
  // 1 is the dialog's exit answer; any other result resumes.
  if (FHost.ConfirmQuit() == 1) FHost.EndProgram();
}

void TWizardModel::BrowseClick() {
  std::string Folder;
  // The destination changes only on OK, and the folder text is not checked here.
  if (FHost.SelectFolder(Folder) == 1) FDestination = Folder;
}

std::string TWizardModel::DocumentationPath(const std::string& DestDir) {
  std::string Path = DestDir + "\\Help" + "\\QuilletB.doc";
  // A long destination gives a path cut to kMaxDocumentationPath characters, not an error.
  if (Path.size() > kMaxDocumentationPath) Path.resize(kMaxDocumentationPath);
  return Path;
}

void TWizardModel::OpenDocumentation() {
  // A shell failure only beeps, and the caller carries on regardless.
  if (FHost.ShellOpen(DocumentationPath(FHost.DestDir())) <= 32) FHost.Beep();
}

void TWizardModel::UrlClick(const std::string& Target) {
  if (FHost.ShellOpen(Target) <= 32) FHost.Beep();
  OpenDocumentation();
  FHost.EndProgram();
}

}  // namespace setup
