#pragma once
// The wizard's page-sequence model and every rule of the wizard window: the
// presentation rule, the button actions, the component rule, the focus rule,
// opening the documentation and the link action. Plain C++: the Qt window only
// mirrors this state, so the whole behaviour can be driven without a display.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "install/install_choices.h"

namespace setup {

// What the wizard asks of the world around it. The window supplies the two
// dialogs; the program supplies the installation run and the desktop.
class TWizardHost {
 public:
  virtual ~TWizardHost() = default;
  // Shows the quit confirmation modally: 1 exits, 2 resumes.
  virtual int ConfirmQuit() = 0;
  // Shows the folder dialog modally: 1 (OK, Folder := the dialog's text) or 2.
  virtual int SelectFolder(std::string& Folder) = 0;
  // The installation run; raises what the run raises. False when the run
  // ended the program instead of completing (the wizard then stays put).
  virtual bool RunInstall(const install::TInstallChoices& Choices) = 0;
  // The destination folder the last run captured (st_DestDir).
  virtual std::string DestDir() = 0;
  // The system shell's "open"; a result of 32 or less is a failure.
  virtual int ShellOpen(const std::string& Target) = 0;
  virtual void Beep() = 0;
  // Asks the program to end (the windows close, the message loop stops).
  virtual void EndProgram() = 0;
};

struct TWizardPage {
  std::string FName;     // component name, used for identification
  std::string FCaption;  // shown as the page title
  bool FEnabled = true;
  bool FVisible = true;
};

struct TButtonState {
  std::string FCaption;
  bool FEnabled = true;
  bool FVisible = true;
  int FLeft = 0;  // x in the button bar
};

// The five component boxes, in the order the installation run takes them.
enum class TBox { Delphi3, Delphi4, Help, Utility, Demo };
inline constexpr int kBoxCount = 5;

// What the components page offers. A part the payload does not carry, and a
// Delphi version the prefix does not have, is not offered: its box starts
// unticked and stays disabled; a Delphi version not installed says so in its
// caption. By default everything is offered.
struct TComponentOffer {
  std::array<bool, kBoxCount> FCarried{true, true, true, true, true};
  bool FDelphi3Installed = true;
  bool FDelphi4Installed = true;

  bool Installed(TBox B) const;  // true for the boxes that are no Delphi version
  bool Offered(TBox B) const { return FCarried[static_cast<int>(B)] && Installed(B); }
};

// The addresses behind the two links on the last page.
struct TLinkSettings {
  std::string FToolsPageText = "www.kelverin.com/tools";
  std::string FToolsPageTarget = "http://www.kelverin.com/tools/";
  std::string FSupportMailText = "support@kelverin.com";
  std::string FSupportMailTarget = "mailto:support@kelverin.com";
};

inline constexpr int kBackLeft = 173;
inline constexpr int kNextLeft = 248;
inline constexpr int kCancelLeft = 334;
inline constexpr const char* kDefaultDestination = "C:\\Quillet";
// The longest documentation path handed to the shell.
inline constexpr std::size_t kMaxDocumentationPath = 1023;

class TWizardModel {
 public:
  explicit TWizardModel(TWizardHost& Host, const TComponentOffer& Offer = TComponentOffer());

  // Starts the components page afresh on an offer: the offered boxes ticked,
  // the others unticked, and the component rule applied.
  void SetOffer(const TComponentOffer& Offer);
  const TComponentOffer& Offer() const { return FOffer; }
  // The box's caption: "Delphi 3", or "Delphi 3 (not installed)" when the
  // prefix does not have it; "&&" stands for one ampersand.
  std::string BoxCaption(TBox B) const;

  const std::vector<TWizardPage>& Pages() const { return FPages; }
  int PageCount() const { return static_cast<int>(FPages.size()); }
  int PageIndex() const { return FPageIndex; }
  const TWizardPage& CurrentPage() const { return FPages[FPageIndex]; }

  const std::string& Title() const { return FTitle; }
  const TButtonState& Back() const { return FBack; }
  const TButtonState& Next() const { return FNext; }
  const TButtonState& Cancel() const { return FCancel; }

  bool Checked(TBox B) const { return FChecked[Index(B)]; }
  bool BoxEnabled(TBox B) const { return FBoxEnabled[Index(B)]; }
  // Ticked and enabled: what the installation run gets.
  bool Chosen(TBox B) const { return Checked(B) && BoxEnabled(B); }
  // A click on an enabled box toggles it (a disabled box takes no click),
  // then the component rule applies: a box that is not offered stays
  // disabled; the help, utility and demo boxes are enabled while a Delphi box
  // is ticked, or when no Delphi version is offered at all; Next needs at
  // least one box chosen. The rule for Next holds on the components page
  // only; on every other page Next is enabled.
  void SetChecked(TBox B, bool Value);
  void ComponentClick();  // cbComponent1Click

  const std::string& Destination() const { return FDestination; }
  // What the installation run gets: the destination and the chosen boxes.
  install::TInstallChoices Choices() const;

  // Moves to a page: applies the presentation rule for the target first
  // (WizardPagePageChange), then switches. Only enabled and visible pages.
  void GoToPage(int Index);

  // Button actions. NextClick lets an error of the installation run pass and
  // leaves the page as it was.
  void NextClick();
  void BackClick();
  void CancelClick();
  void BrowseClick();

  // The focus rule: true when moving the focus to Next is allowed.
  bool CanFocusNext() const { return FNext.FEnabled && FNext.FVisible; }

  void OpenDocumentation();
  // A link: its target to the shell, then the documentation, then the end.
  void UrlClick(const std::string& Target);

  // The documentation path for a destination folder, cut to its maximum.
  static std::string DocumentationPath(const std::string& DestDir);

 private:
  static int Index(TBox B) { return static_cast<int>(B); }
  // Whether a box is chosen: what Next waits for on the components page.
  bool ComponentsChosen() const;
  bool OnComponentsPage() const;
  void ApplyPresentation(int Target);
  int FindPage(int From, int Step) const;

  TWizardHost& FHost;
  std::vector<TWizardPage> FPages;
  int FPageIndex = 0;
  std::string FTitle;
  TButtonState FBack, FNext, FCancel;
  std::array<bool, kBoxCount> FChecked{};
  std::array<bool, kBoxCount> FBoxEnabled{};
  TComponentOffer FOffer;
  std::string FDestination = kDefaultDestination;
};

}  // namespace setup
