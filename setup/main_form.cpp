/*
 * Builds the setup wizard's window and keeps it a thin view over TWizardModel. Every button, check
 * box and link forwards its event to the model, and Sync then copies the model's title, button
 * states, box states, destination and page index back into the widgets. The form is also the
 * model's host: it passes the model's requests for dialogs, installing, opening links, beeping and
 * ending the program to the dialogs shown here or to TWizardServices. The pages are built once in
 * the constructor, before any signal is connected or Sync runs, because both use the widgets that
 * BuildPages creates.
 */
#include "setup/main_form.h"

#include <string>

#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>

#include "platform/scope_guard.h"
#include "setup/fldrslct.h"
#include "setup/licence.h"
#include "setup/product_picture.h"
#include "setup/qt_support.h"
#include "setup/quitdlg.h"
#include "setup/window_decorations.h"

namespace setup {

// Underlines the label's own font, colours its text blue and gives it a pointing-hand cursor.
// adjustSize then fits the label to the text; this matters because callers only move the label and
// never size it.
TLinkLabel::TLinkLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
  QFont Font = font();
  Font.setUnderline(true);
  setFont(Font);
  // Blue at rest and blue (the highlight colour) under the pointer; no
  // visited colour.
  QPalette Palette = palette();
  Palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
  setPalette(Palette);
  setCursor(Qt::PointingHandCursor);
  adjustSize();
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* Event) {
  // Clicked fires only for a left-button release that is still inside the label, so pressing on
  // the link and dragging off before releasing sends nothing. The base class still sees every
  // release.
  if (Event->button() == Qt::LeftButton && rect().contains(Event->position().toPoint())) emit Clicked();
  QLabel::mouseReleaseEvent(Event);
}

namespace {

// The width of the left picture strip and the height of the button bar. The page area and the bar
// are laid out from these and the fixed client size.
constexpr int kStripWidth = 121;
constexpr int kBarHeight = 41;

QLabel* WrappedLabel(const QString& Text, QWidget* Parent, const QRect& Where) {
  auto* Label = new QLabel(Text, Parent);
  Label->setWordWrap(true);
  Label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label->setGeometry(Where);
  return Label;
}

// A sunken frame drawn as a dark and a light line on every side: a plain
// sunken panel draws its right and bottom edges in the light colour alone,
// which vanishes on the light page and made the frame look open on the right.
QFrame* SunkenFrame(QWidget* Parent, const QRect& Where) {
  auto* F = new QFrame(Parent);
  F->setFrameShape(QFrame::Box);
  F->setFrameShadow(QFrame::Sunken);
  F->setGeometry(Where);
  return F;
}

}  // namespace

// CustomizeWindowHint with only the title hint leaves a title bar with no close, minimize or
// maximize buttons. FModel gets this form as its host, so the model calls back into the private
// TWizardHost methods.
TMainForm::TMainForm(TWizardServices& Services, QWidget* Parent, const TLinkSettings& Links)
    : QDialog(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint),
      FServices(Services),
      FModel(*this) {
  // Hides every top-level window before asking the event loop to stop, so none stays on screen
  // while the loop winds down.
  FEndProgram = [this] {
    for (QWidget* Window : QApplication::topLevelWidgets()) Window->hide();
    QCoreApplication::quit();
  };
  setWindowTitle("Quillet Setup Utility");
  setFont(DialogFont());
  setFixedSize(kClientWidth, kClientHeight);

  // The picture strip on the left.
  auto* Strip = new QFrame(this);
  // The strip and page area stop kBarHeight above the bottom. With the 317-pixel client height
  // they are 276 pixels tall, and the bar fills the rest.
  Strip->setGeometry(0, 0, kStripWidth, kClientHeight - kBarHeight);
  FPicture = new QLabel(Strip);
  FPicture->setGeometry(5, 10, 111, 252);
  FPicture->setScaledContents(true);
  FPicture->setPixmap(QPixmap::fromImage(ProductPicture()));

  // The page title and the page area to its right.
  auto* Right = new QWidget(this);
  Right->setGeometry(kStripWidth, 0, kClientWidth - kStripWidth, kClientHeight - kBarHeight);
  FTitle = new QLabel(Right);
  FTitle->setFont(ArialFont(24, true));
  FTitle->setGeometry(8, 5, kClientWidth - kStripWidth - 8, 30);
  FPages = new QStackedWidget(Right);
  FPages->setGeometry(0, 35, 293, 228);
  // Must run before the connect calls below, because BuildPages creates FBrowse and it is null
  // until then.
  BuildPages(Links);

  // The button bar along the bottom.
  auto* Bar = new QFrame(this);
  Bar->setGeometry(0, kClientHeight - kBarHeight, kClientWidth, kBarHeight);
  auto* Rule = new QFrame(Bar);
  Rule->setFrameShape(QFrame::HLine);
  Rule->setFrameShadow(QFrame::Sunken);
  Rule->setGeometry(0, 0, kClientWidth, 2);
  FBack = new QPushButton(Bar);
  FNext = new QPushButton(Bar);
  FCancel = new QPushButton(Bar);
  // Only the size is set here; on every Sync, ApplyButton gives each button its caption, left edge
  // and visibility from the model.
  for (QPushButton* B : {FBack, FNext, FCancel}) B->resize(75, 25);
  FNext->setDefault(true);
  setTabOrder(FBack, FNext);
  setTabOrder(FNext, FCancel);

  connect(FNext, &QPushButton::clicked, this, [this] { Guarded([this] { NextButtonClick(); }); });
  connect(FBack, &QPushButton::clicked, this, [this] { Guarded([this] { BackButtonClick(); }); });
  connect(FCancel, &QPushButton::clicked, this, [this] { Guarded([this] { CancelButtonClick(); }); });
  connect(FBrowse, &QPushButton::clicked, this, [this] { Guarded([this] { BrowseButtonClick(); }); });

  // FormCreate
  FServices.RecordSourceDir();
  FModel.SetOffer(FServices.ComponentOffer());
  // Sync runs last, so the first page, the captions and the check states show the offer just
  // handed to the model.
  Sync();
}

// Builds a read-only text box from Lines joined by newlines; an empty entry gives a blank line. A
// plain memo blends into the page and is watched by eventFilter. A non-plain memo keeps its border
// and scroll bars and can hold the focus, as the licence memo must for Page Down to scroll it.
QPlainTextEdit* TMainForm::AddMemo(QWidget* Page, const QStringList& Lines, bool Plain) {
  auto* Memo = new QPlainTextEdit(Page);
  Memo->setReadOnly(true);
  Memo->setPlainText(Lines.join('\n'));
  if (Plain) {
    // No border, in the page's colour; it hands the focus on to Next.
    Memo->setFrameShape(QFrame::NoFrame);
    QPalette Palette = Memo->palette();
    Palette.setColor(QPalette::Base, palette().color(QPalette::Window));
    Memo->setPalette(Palette);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->installEventFilter(this);
  }
  return Memo;
}

void TMainForm::BuildPages(const TLinkSettings& Links) {
  // addWidget appends each page, so stack index N matches model page N only while pages are added
  // in the model's order. Sync relies on this when it sets the current index.
  auto NewPage = [this](const setup::TWizardPage& Info) {
    auto* Page = new QWidget;
    Page->setObjectName(QString::fromStdString(Info.FName));
    FPages->addWidget(Page);
    return Page;
  };
  const auto& Pages = FModel.Pages();

  // 0: Welcome
  QWidget* Page = NewPage(Pages[0]);
  FWelcomeMemo = AddMemo(Page,
                         {"Welcome to the Quilmark Editor Component setup",
                          "program.  This program will install the Kelverin Quillet",
                          "components for Delphi 3 and Delphi 4 on your computer.", "",
                          "It is strongly recommended that you exit all Windows",
                          "programs before running this setup program.", "",
                          "Click Next to continue, or Cancel to exit Setup.", ""},
                         true);
  FWelcomeMemo->setGeometry(4, 8, 289, 212);

  // 1: License
  Page = NewPage(Pages[1]);
  WrappedLabel("Please read the following License Agreement.  Use the scroll bar or press the "
               "Page Down key to view the rest of the agreement.",
               Page, QRect(4, 2, 287, 42));
  FLicenseMemo = AddMemo(Page, {"License Agreement", "", QString::fromLatin1(kLicenceAgreement)}, false);
  FLicenseMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  FLicenseMemo->setGeometry(4, 46, 287, 142);
  WrappedLabel("Do you accept all the terms of the preceeding license agreement?", Page,
               QRect(4, 194, 287, 32));

  // 2: Components
  Page = NewPage(Pages[2]);
  WrappedLabel("In the options list below, select the checkboxes for the items that you would "
               "like to have installed.",
               Page, QRect(4, 2, 287, 42));
  // Both frames keep the page's 4-pixel margin on the left and the right.
  QFrame* Ides = SunkenFrame(Page, QRect(4, 50, 285, 58));
  QFrame* Extras = SunkenFrame(Page, QRect(4, 116, 285, 80));
  // Boxes 0 and 1 go in the first frame and the rest in the second, so the tops restart inside
  // each frame: 8 and 32, then 8, 32 and 56.
  const int BoxTops[kBoxCount] = {8, 32, 8, 32, 56};
  for (int I = 0; I < kBoxCount; ++I) {
    auto* B = new QCheckBox(I < 2 ? Ides : Extras);
    B->setGeometry(12, BoxTops[I], 260, 18);
    B->setChecked(true);
    const TBox Which = static_cast<TBox>(I);
    // Which is captured by value, so each box reports its own index.
    connect(B, &QCheckBox::clicked, this, [this, Which] { Guarded([&] { cbComponentClick(Which); }); });
    FBoxes[I] = B;
  }

  // 3: Destination
  Page = NewPage(Pages[3]);
  WrappedLabel("Setup will install the Quillet components in the following folder.", Page,
               QRect(4, 2, 287, 30));
  WrappedLabel("To install in a different folder, click Browse and select another folder.", Page,
               QRect(4, 40, 287, 30));
  auto* Group = new QGroupBox(" Destination Folder ", Page);
  Group->setGeometry(4, 88, 285, 62);
  FDestination = new QLabel(Group);
  FDestination->setGeometry(10, 28, 184, 17);
  FBrowse = new QPushButton("B&rowse", Group);
  FBrowse->setGeometry(200, 24, 75, 25);

  // 4: Finish
  Page = NewPage(Pages[4]);
  FFinishMemo = AddMemo(Page,
                        {"Setup is now ready to install Quillet on your computer.", "",
                         "Click Finish to begin installation, or Back to review and",
                         "change any settings."},
                        true);
  FFinishMemo->setGeometry(4, 8, 289, 212);

  // 5: Done
  Page = NewPage(Pages[5]);
  WrappedLabel("Setup has finished successfully!  Please read any last minute information in "
               "the ReadMe file.",
               Page, QRect(4, 2, 287, 44));
  (new QLabel("For the latest Zip Code tables:", Page))->move(4, 62);
  FToolsLink = new TLinkLabel(FromAnsi(Links.FToolsPageText), Page);
  FToolsLink->move(12, 80);
  (new QLabel("For help, E-mail us at:", Page))->move(4, 110);
  FMailLink = new TLinkLabel(FromAnsi(Links.FSupportMailText), Page);
  FMailLink->move(12, 128);
  // Each target is copied into its lambda, so a click still works after Links, possibly the
  // default temporary, is gone. The inner Guarded lambda refers to that copy.
  connect(FToolsLink, &TLinkLabel::Clicked, this,
          [this, Target = Links.FToolsPageTarget] { Guarded([&] { UrlLabelClick(Target); }); });
  connect(FMailLink, &TLinkLabel::Clicked, this,
          [this, Target = Links.FSupportMailTarget] { Guarded([&] { UrlLabelClick(Target); }); });

  FPages->setCurrentIndex(0);
}

// Every button sits at y 9 in the bar; only its left edge varies, and it comes from the model.
void TMainForm::ApplyButton(QPushButton* Button, const TButtonState& State) {
  Button->setText(QString::fromStdString(State.FCaption));
  Button->setEnabled(State.FEnabled);
  Button->move(State.FLeft, 9);
  Button->setVisible(State.FVisible);
}

// Copies the whole model state on every call, not just what changed, so any handler can simply
// call it after touching the model. setChecked does not emit clicked, so this never loops back
// into cbComponentClick.
void TMainForm::Sync() {
  FTitle->setText(QString::fromStdString(FModel.Title()));
  ApplyButton(FBack, FModel.Back());
  ApplyButton(FNext, FModel.Next());
  ApplyButton(FCancel, FModel.Cancel());
  for (int I = 0; I < kBoxCount; ++I) {
    const TBox B = static_cast<TBox>(I);
    FBoxes[I]->setText(QString::fromStdString(FModel.BoxCaption(B)));
    FBoxes[I]->setChecked(FModel.Checked(B));
    FBoxes[I]->setEnabled(FModel.BoxEnabled(B));
  }
  FDestination->setText(FromAnsi(FModel.Destination()));
  FPages->setCurrentIndex(FModel.PageIndex());
}

void TMainForm::FormActivate() {
  if (FModel.CanFocusNext()) FNext->setFocus();
}

void TMainForm::WelcomeMemoEnter() {
  if (FModel.CanFocusNext()) FNext->setFocus();
}

void TMainForm::NextButtonClick() {
  // The window shows the model as the click left it, a failed run included.
  const auto Synced = plat::ScopeGuard([this] { Sync(); });
  FModel.NextClick();
}

void TMainForm::BackButtonClick() {
  FModel.BackClick();
  Sync();
}

void TMainForm::CancelButtonClick() {
  FModel.CancelClick();
  Sync();
}

void TMainForm::BrowseButtonClick() {
  FModel.BrowseClick();
  Sync();
}

void TMainForm::cbComponentClick(TBox B) {
  // The box has already toggled when clicked fires, so its new state is passed on. Sync then sets
  // the box from the model, so the box shows whatever value the model kept.
  FModel.SetChecked(B, FBoxes[static_cast<int>(B)]->isChecked());
  Sync();
}

void TMainForm::UrlLabelClick(const std::string& Target) { FModel.UrlClick(Target); }

int TMainForm::ConfirmQuit() {
  TWannaQuit Dialog(this);
  return Dialog.exec();
}

// Folder is written only when the dialog ends with kOK; on any other result the caller's string
// stays as it was.
int TMainForm::SelectFolder(std::string& Folder) {
  TFolderSelect Dialog(FServices.Folders(), this);
  const int Result = Dialog.exec();
  if (Result == TFolderSelect::kOK) Folder = Dialog.FolderText();
  return Result;
}

bool TMainForm::RunInstall(const install::TInstallChoices& Choices) { return FServices.RunInstall(Choices); }

std::string TMainForm::DestDir() { return FServices.DestDir(); }
int TMainForm::ShellOpen(const std::string& Target) { return FServices.ShellOpen(Target); }
void TMainForm::Beep() { FServices.Beep(); }
void TMainForm::EndProgram() { FEndProgram(); }

void TMainForm::reject() {}

void TMainForm::closeEvent(QCloseEvent* Event) { Event->ignore(); }

void TMainForm::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  // The wizard has no minimize button, and over the full-screen background
  // nothing could bring a minimized wizard back: a window manager that
  // minimizes it anyway sees it shown again at once.
  if (Event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
    QTimer::singleShot(0, this, [this] {
      // The restore waits for the event loop instead of running inside the state-change handler.
      // If the window has been restored in the meantime, this check leaves it alone.
      if (!(windowState() & Qt::WindowMinimized)) return;
      setWindowState(windowState() & ~Qt::WindowMinimized);
      raise();
      activateWindow();
    });
  QDialog::changeEvent(Event);
}

void TMainForm::showEvent(QShowEvent* Event) {
  CentreOnScreen(this);
  // Sent before the window is mapped, when the window manager reads it.
  RequestTitleOnlyDecorations(this);
  QDialog::showEvent(Event);
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  // Focus entering either plain memo is handed to Next through WelcomeMemoEnter. The licence memo
  // never gets here, because AddMemo installs the filter only on plain memos.
  if (Event->type() == QEvent::FocusIn && (Watched == FWelcomeMemo || Watched == FFinishMemo))
    WelcomeMemoEnter();
  return QDialog::eventFilter(Watched, Event);
}

}  // namespace setup
