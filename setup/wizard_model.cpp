#include "setup/wizard_model.h"

namespace setup {

namespace {

// The page whose boxes decide whether Next is enabled.
constexpr const char* kComponentsPage = "Components";

}  // namespace

TWizardModel::TWizardModel(TWizardHost& Host)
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
  FChecked.fill(true);
  FBoxEnabled.fill(true);
}

void TWizardModel::SetChecked(TBox B, bool Value) {
  FChecked[Index(B)] = Value;
  if (B == TBox::Delphi3 || B == TBox::Delphi4) ComponentClick();
}

bool TWizardModel::OnComponentsPage() const { return CurrentPage().FName == kComponentsPage; }

bool TWizardModel::ComponentsChosen() const { return Checked(TBox::Delphi3) || Checked(TBox::Delphi4); }

void TWizardModel::ComponentClick() {
  const bool Chosen = ComponentsChosen();
  if (OnComponentsPage()) FNext.FEnabled = Chosen;
  for (TBox B : {TBox::Help, TBox::Utility, TBox::Demo}) FBoxEnabled[Index(B)] = Chosen;
}

void TWizardModel::ApplyPresentation(int Target) {
  const int Count = PageCount();
  FTitle = FPages[Target].FCaption;
  FBack.FEnabled = Target > 0;
  // Next waits for an IDE box only on the components page; every other page
  // may be left forward, so going Back from a cleared selection is no dead end.
  FNext.FEnabled = FPages[Target].FName != kComponentsPage || ComponentsChosen();
  FNext.FCaption = "&Next >";
  FCancel.FCaption = "&Cancel";
  if (FPages[Target].FName == "License") {
    FNext.FCaption = "&Yes";
    FCancel.FCaption = "&No";
  }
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
  if (Target < 0 || Target >= PageCount()) return;
  if (!FPages[Target].FEnabled || !FPages[Target].FVisible) return;
  ApplyPresentation(Target);  // the change is always allowed
  FPageIndex = Target;
}

int TWizardModel::FindPage(int From, int Step) const {
  for (int I = From + Step; I >= 0 && I < PageCount(); I += Step)
    if (FPages[I].FEnabled && FPages[I].FVisible) return I;
  return -1;
}

void TWizardModel::NextClick() {
  if (!FNext.FEnabled || !FNext.FVisible) return;  // a disabled button takes no click
  const int Count = PageCount();
  if (FPageIndex == Count - 2) {
    if (FHost.RunInstall(FDestination, Checked(TBox::Delphi3), Checked(TBox::Delphi4), Checked(TBox::Help),
                         Checked(TBox::Utility), Checked(TBox::Demo)))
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
  if (FHost.ConfirmQuit() == 1) FHost.EndProgram();
}

void TWizardModel::BrowseClick() {
  std::string Folder;
  if (FHost.SelectFolder(Folder) == 1) FDestination = Folder;
}

std::string TWizardModel::DocumentationPath(const std::string& DestDir) {
  std::string Path = DestDir + "\\Help" + "\\QuilletB.doc";
  if (Path.size() > kMaxDocumentationPath) Path.resize(kMaxDocumentationPath);
  return Path;
}

void TWizardModel::OpenDocumentation() {
  if (FHost.ShellOpen(DocumentationPath(FHost.DestDir())) <= 32) FHost.Beep();
}

void TWizardModel::UrlClick(const std::string& Target) {
  if (FHost.ShellOpen(Target) <= 32) FHost.Beep();
  OpenDocumentation();
  FHost.EndProgram();
}

}  // namespace setup
