#include "setup/wizard_model.h"

namespace setup {

namespace {

// The page whose boxes decide whether Next is enabled.
constexpr const char* kComponentsPage = "Components";

}  // namespace

WizardModel::WizardModel(WizardHost& Host)
    : FHost(Host),
      FPages{{"Welcome", "Welcome!"},
             {"License", "License Agreement"},
             {"Components", "Select Components"},
             {"Destination", "Destination Folder"},
             {"Finish", "Ready to Install!"},
             {"Done", "Setup Complete"}} {
  // The state the window is designed with; equal to what the presentation
  // rule gives page 0, which is why the rule is not applied at start.
  FTitle = FPages[0].Caption;
  FBack = {"< &Back", false, true, kBackLeft};
  FNext = {"&Next >", true, true, kNextLeft};
  FCancel = {"&Cancel", true, true, kCancelLeft};
  FChecked.fill(true);
  FBoxEnabled.fill(true);
}

void WizardModel::SetChecked(Box B, bool Value) {
  FChecked[Index(B)] = Value;
  if (B == Box::Delphi3 || B == Box::Delphi4) ComponentClick();
}

bool WizardModel::OnComponentsPage() const { return CurrentPage().Name == kComponentsPage; }

bool WizardModel::ComponentsChosen() const { return Checked(Box::Delphi3) || Checked(Box::Delphi4); }

void WizardModel::ComponentClick() {
  const bool Chosen = ComponentsChosen();
  if (OnComponentsPage()) FNext.Enabled = Chosen;
  for (Box B : {Box::Help, Box::Utility, Box::Demo}) FBoxEnabled[Index(B)] = Chosen;
}

void WizardModel::ApplyPresentation(int Target) {
  const int Count = PageCount();
  FTitle = FPages[Target].Caption;
  FBack.Enabled = Target > 0;
  // Next waits for an IDE box only on the components page; every other page
  // may be left forward, so going Back from a cleared selection is no dead end.
  FNext.Enabled = FPages[Target].Name != kComponentsPage || ComponentsChosen();
  FNext.Caption = "&Next >";
  FCancel.Caption = "&Cancel";
  if (FPages[Target].Name == "License") {
    FNext.Caption = "&Yes";
    FCancel.Caption = "&No";
  }
  if (Count == Target + 2) FNext.Caption = "&Finish";
  if (Count == Target + 1) {
    // The last page is terminal: nothing shows these buttons again.
    FCancel.Visible = false;
    FBack.Visible = false;
    FNext.Left = kCancelLeft;
    FNext.Caption = "&Quit";
  }
}

void WizardModel::GoToPage(int Target) {
  if (Target < 0 || Target >= PageCount()) return;
  if (!FPages[Target].Enabled || !FPages[Target].Visible) return;
  ApplyPresentation(Target);  // the change is always allowed
  FPageIndex = Target;
}

int WizardModel::FindPage(int From, int Step) const {
  for (int I = From + Step; I >= 0 && I < PageCount(); I += Step)
    if (FPages[I].Enabled && FPages[I].Visible) return I;
  return -1;
}

void WizardModel::NextClick() {
  if (!FNext.Enabled || !FNext.Visible) return;  // a disabled button takes no click
  const int Count = PageCount();
  if (FPageIndex == Count - 2) {
    if (FHost.RunInstall(FDestination, Checked(Box::Delphi3), Checked(Box::Delphi4),
                         Checked(Box::Help), Checked(Box::Utility), Checked(Box::Demo)))
      GoToPage(FindPage(FPageIndex, 1));
  } else if (FPageIndex == Count - 1) {
    OpenDocumentation();
    FHost.EndProgram();
  } else {
    GoToPage(FindPage(FPageIndex, 1));
  }
}

void WizardModel::BackClick() {
  if (!FBack.Enabled || !FBack.Visible) return;
  GoToPage(FindPage(FPageIndex, -1));
}

void WizardModel::CancelClick() {
  if (!FCancel.Enabled || !FCancel.Visible) return;
  if (FHost.ConfirmQuit() == 1) FHost.EndProgram();
}

void WizardModel::BrowseClick() {
  std::string Folder;
  if (FHost.SelectFolder(Folder) == 1) FDestination = Folder;
}

std::string WizardModel::DocumentationPath(const std::string& DestDir) {
  std::string Path = DestDir + "\\Help" + "\\QuilletB.doc";
  if (Path.size() > kMaxDocumentationPath) Path.resize(kMaxDocumentationPath);
  return Path;
}

void WizardModel::OpenDocumentation() {
  if (FHost.ShellOpen(DocumentationPath(FHost.DestDir())) <= 32) FHost.Beep();
}

void WizardModel::UrlClick(const std::string& Target) {
  if (FHost.ShellOpen(Target) <= 32) FHost.Beep();
  OpenDocumentation();
  FHost.EndProgram();
}

}  // namespace setup
