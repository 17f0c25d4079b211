// The windows under the offscreen platform: texts, sizes, initial states,
// keyboard behaviour of the dialogs, the meter's repainting, the bands.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <utility>
#include <vector>

#include <QCheckBox>
#include <QCloseEvent>
#include <QFrame>
#include <QGroupBox>
#include <QMessageBox>
#include <QTest>

#include "setup/backgrnd.h"
#include "setup/fake_host.h"
#include "setup/fldrslct.h"
#include "setup/gradient.h"
#include "setup/install_view_qt.h"
#include "setup/main_form.h"
#include "setup/modal.h"
#include "setup/progress.h"
#include "setup/qt_desktop.h"
#include "setup/qt_support.h"
#include "setup/quitdlg.h"

using namespace setup;
using setup_test::FakeFolders;
using setup_test::FakeServices;
using setup_test::MessageBoxDriver;
using setup_test::ModalDriver;

namespace {

// Collects the text of every label below Root at any depth, shown or not, in the order
// findChildren gives.
QStringList LabelTexts(QWidget* Root) {
  QStringList Out;
  for (QLabel* L : Root->findChildren<QLabel*>()) Out << L->text();
  return Out;
}

// The next widget that Tab reaches.
QWidget* NextTabStop(QWidget* W) {
  // Walks the focus chain once round from W, stopping on returning to W, and answers the first
  // enabled widget that accepts Tab focus, or nullptr when there is none.
  for (QWidget* N = W->nextInFocusChain(); N && N != W; N = N->nextInFocusChain())
    if ((N->focusPolicy() & Qt::TabFocus) && N->isEnabled()) return N;
  return nullptr;
}

void Activate(QWidget* W) {
  W->show();
  W->activateWindow();
  // A failed ASSERT only leaves this helper, which is why callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  ASSERT_TRUE(QTest::qWaitForWindowActive(W));
}

// A wizard whose end is recorded instead of stopping the application.
struct Wizard {
  // Services is declared before Form, so it is built first and exists when Form is constructed
  // with it.
  FakeServices Services;
  TMainForm Form{Services};
  int Ended = 0;
  Wizard() { Form.SetEndProgram([this] { ++Ended; }); }
  // The wizard on what the services offer.
  explicit Wizard(const TComponentOffer& Offer) : Services(Offer), Form(Services) {
    Form.SetEndProgram([this] { ++Ended; });
  }
  // QTest clicks act only on an enabled button, so a disabled Next leaves the page unchanged.
  void ClickNext(int Times = 1) {
    for (int I = 0; I < Times; ++I) QTest::mouseClick(Form.NextButton(), Qt::LeftButton);
  }
};

}  // namespace

TEST(WizardWindow, InitialStateSizesAndTexts) {
  Wizard W;
  TMainForm& F = W.Form;
  // The source folder is recorded once, at construction, before any page is used.
  EXPECT_EQ(W.Services.SourceDirRecorded, 1);
  EXPECT_EQ(F.windowTitle(), "Quillet Setup Utility");
  EXPECT_EQ(F.size(), QSize(418, 317));
  // Equal minimum and maximum sizes make the wizard fixed-size.
  EXPECT_EQ(F.minimumSize(), F.maximumSize());
  EXPECT_FALSE(F.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(F.windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(F.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(F.TitleLabel()->text(), "Welcome!");
  EXPECT_EQ(F.TitleLabel()->font().pixelSize(), 24);
  EXPECT_TRUE(F.TitleLabel()->font().bold());
  EXPECT_EQ(F.WizardPage()->currentIndex(), 0);
  EXPECT_EQ(F.WizardPage()->geometry().size(), QSize(293, 228));

  struct Button {
    QPushButton* B;
    const char* Text;
    bool Enabled;
    QPoint At;
  };
  // Back starts disabled on the first page; the three buttons share one row at y 9 and are each 75
  // by 25.
  for (const Button& B : {Button{F.BackButton(), "< &Back", false, {173, 9}},
                          Button{F.NextButton(), "&Next >", true, {248, 9}},
                          Button{F.CancelButton(), "&Cancel", true, {334, 9}}}) {
    EXPECT_EQ(B.B->text(), B.Text);
    EXPECT_EQ(B.B->isEnabled(), B.Enabled) << B.Text;
    EXPECT_EQ(B.B->pos(), B.At) << B.Text;
    EXPECT_EQ(B.B->size(), QSize(75, 25));
  }
  EXPECT_TRUE(F.NextButton()->isDefault());
  EXPECT_EQ(F.Picture()->geometry(), QRect(5, 10, 111, 252));
  // The pixmap keeps its own 125 by 230 size inside a 111 by 252 label.
  EXPECT_EQ(F.Picture()->pixmap().size(), QSize(125, 230));

  EXPECT_EQ(F.WelcomeMemo()->toPlainText().split('\n').first(),
            "Welcome to the Quilmark Editor Component setup");
  EXPECT_EQ(F.WelcomeMemo()->toPlainText().split('\n').size(), 9);
  const QStringList Licence = F.LicenseMemo()->toPlainText().split('\n');
  EXPECT_EQ(Licence[0], "License Agreement");
  EXPECT_EQ(Licence[1], "");
  EXPECT_GT(Licence.size(), 20);
  EXPECT_TRUE(F.LicenseMemo()->isReadOnly());
  EXPECT_EQ(F.LicenseMemo()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(F.FinishMemo()->toPlainText(),
            "Setup is now ready to install Quillet on your computer.\n\nClick Finish to begin "
            "installation, or Back to review and\nchange any settings.");

  // A doubled "&&" shows one literal ampersand instead of marking a shortcut.
  const char* const Boxes[] = {"Delphi 3", "Delphi 4", "Help && Documentation",
                               "End-user utility (redistributable)", "Demo Applications"};
  for (int I = 0; I < kBoxCount; ++I) {
    QCheckBox* B = F.ComponentBox(static_cast<TBox>(I));
    EXPECT_EQ(B->text(), Boxes[I]);
    // With the default offer every box starts ticked.
    EXPECT_TRUE(B->isChecked());
  }
  EXPECT_EQ(F.DestinationLabel()->text(), "C:\\Quillet");
  EXPECT_EQ(F.BrowseButton()->text(), "B&rowse");
  QStringList Groups;
  for (auto* G : F.findChildren<QGroupBox*>()) Groups << G->title();
  EXPECT_EQ(Groups, QStringList{" Destination Folder "});
  const QStringList Labels = LabelTexts(&F);
  // Labels of later pages are found too, since LabelTexts searches all children, shown or not.
  for (const char* Text :
       {"Do you accept all the terms of the preceeding license agreement?",
        "To install in a different folder, click Browse and select another folder.",
        "Setup has finished successfully!  Please read any last minute information in the ReadMe file.",
        "For the latest Zip Code tables:", "For help, E-mail us at:"})
    EXPECT_TRUE(Labels.contains(Text)) << Text;
  EXPECT_TRUE(F.ToolsLink()->font().underline());
  EXPECT_EQ(F.MailLink()->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST(WizardWindow, EscapeAndCloseDoNothing) {
  Wizard W;
  ASSERT_NO_FATAL_FAILURE(Activate(&W.Form));
  // Escape leaves the wizard open.
  QTest::keyClick(&W.Form, Qt::Key_Escape);
  EXPECT_TRUE(W.Form.isVisible());
  QCloseEvent Close;
  QApplication::sendEvent(&W.Form, &Close);
  // The close event is refused, so the window stays and the end action is not run.
  EXPECT_FALSE(Close.isAccepted());
  EXPECT_TRUE(W.Form.isVisible());
  EXPECT_EQ(W.Ended, 0);
}

// A window manager may minimize the wizard although it has no button for
// it; nothing could bring it back over the background, so it comes back.
TEST(WizardWindow, MinimizedWizardIsShownAgainAtOnce) {
  Wizard W;
  EXPECT_FALSE(W.Form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  ASSERT_NO_FATAL_FAILURE(Activate(&W.Form));
  W.Form.setWindowState(Qt::WindowMinimized);
  // The wizard must leave the minimised state by itself within 2000 ms.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !(W.Form.windowState() & Qt::WindowMinimized); }, 2000));
  EXPECT_TRUE(W.Form.isVisible());
  EXPECT_EQ(W.Form.windowState(), Qt::WindowNoState);
}

// The components page's two sunken frames lie inside the page area, and all
// four of their edges stand out from the page's colour (an edge in the page's
// near-white light colour made a frame look cut off on the right).
TEST(WizardWindow, ComponentFramesAreClosedInsideThePage) {
  Wizard W;
  // Two clicks go from Welcome through the licence to the components page, index 2.
  W.ClickNext(2);
  QWidget* Page = W.Form.WizardPage()->currentWidget();
  ASSERT_EQ(Page->objectName(), "Components");
  const QImage Image = Page->grab().toImage();
  const QColor Background = Page->palette().color(QPalette::Window);
  // True when one of the two pixels from (X, Y) in direction (Dx, Dy) differs
  // clearly from the page.
  const auto EdgeShows = [&](int X, int Y, int Dx, int Dy) {
    for (int I = 0; I < 2; ++I) {
      const QColor C = Image.pixelColor(X + I * Dx, Y + I * Dy);
      // A lightness gap of at least 40 counts as visible; trying two pixels lets either the
      // outermost pixel or the one just inside it show the edge.
      if (std::abs(C.lightness() - Background.lightness()) >= 40) return true;
    }
    return false;
  };
  int Frames = 0;
  // Only direct children with a sunken shadow count, so nested frames and raised or plain ones are
  // skipped.
  for (QFrame* F : Page->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
    if (F->frameShadow() != QFrame::Sunken) continue;
    ++Frames;
    const QRect R = F->geometry();
    EXPECT_TRUE(Page->rect().contains(R)) << R.x() << "," << R.y() << " " << R.width() << "x" << R.height();
    // R.right() is inclusive, so the right margin is width - 1 - right; on a 293-wide page a frame
    // at left 5 must end at 287.
    EXPECT_EQ(Page->width() - 1 - R.right(), R.left()) << "the same margin on both sides";
    const QPoint Mid = R.center();
    EXPECT_TRUE(EdgeShows(R.left(), Mid.y(), 1, 0)) << "left edge at " << R.left();
    EXPECT_TRUE(EdgeShows(R.right(), Mid.y(), -1, 0)) << "right edge at " << R.right();
    EXPECT_TRUE(EdgeShows(Mid.x(), R.top(), 0, 1)) << "top edge at " << R.top();
    EXPECT_TRUE(EdgeShows(Mid.x(), R.bottom(), 0, -1)) << "bottom edge at " << R.bottom();
  }
  EXPECT_EQ(Frames, 2);
}

TEST(WizardWindow, WalkShowsEachPageAndQuitEnds) {
  Wizard W;
  TMainForm& F = W.Form;
  const char* const Titles[] = {"Welcome!", "License Agreement", "Select Components",
                                "Destination Folder", "Ready to Install!", "Setup Complete"};
  // Next's label follows the page: "&Yes" on the licence page, "&Finish" on the ready page,
  // "&Quit" on the last.
  const char* const Nexts[] = {"&Next >", "&Yes", "&Next >", "&Next >", "&Finish", "&Quit"};
  for (int I = 0; I < 6; ++I) {
    EXPECT_EQ(F.WizardPage()->currentIndex(), I);
    EXPECT_EQ(F.TitleLabel()->text(), Titles[I]);
    EXPECT_EQ(F.NextButton()->text(), Nexts[I]);
    if (I < 5) W.ClickNext();
  }
  EXPECT_EQ(F.CancelButton()->text(), "&Cancel");
  // On the last page Back and Cancel are hidden and Next takes Cancel's place at 334,9.
  EXPECT_TRUE(F.BackButton()->isHidden());
  EXPECT_TRUE(F.CancelButton()->isHidden());
  EXPECT_EQ(F.NextButton()->pos(), QPoint(334, 9));
  // For this ShellResult the expected log adds a "beep" after the documentation is opened.
  W.Services.ShellResult = 2;
  W.ClickNext();
  // The install ran on the Finish click, before Quit opened the documentation.
  EXPECT_EQ(W.Services.Log, (std::vector<std::string>{"install", "open C:\\Quillet\\Help\\QuilletB.doc", "beep"}));
  EXPECT_EQ(W.Ended, 1);
}

TEST(WizardWindow, LinkClickOpensTargetAndDocumentationThenEnds) {
  Wizard W;
  W.ClickNext(5);
  W.Form.show();
  QTest::mouseClick(W.Form.MailLink(), Qt::LeftButton);
  // The link's own target is opened first, then the documentation, and the wizard ends once.
  EXPECT_EQ(W.Services.Log, (std::vector<std::string>{"install", "open mailto:support@kelverin.com",
                                                      "open C:\\Quillet\\Help\\QuilletB.doc"}));
  EXPECT_EQ(W.Ended, 1);
}

TEST(WizardWindow, FailedRunShowsTheErrorAndStaysOnTheReadyPage) {
  Wizard W;
  // A non-empty InstallError makes the fake install fail with that message.
  W.Services.InstallError = "Directory does not exist";
  ASSERT_NO_FATAL_FAILURE(Activate(&W.Form));
  W.ClickNext(4);
  // Made before the Finish click, so its poll timer is already running when the box blocks inside
  // that click.
  MessageBoxDriver Box;
  W.ClickNext();
  EXPECT_TRUE(Box.Seen());
  EXPECT_EQ(Box.Caption, "Quillet Setup");
  // The full stop was appended to the engine's text.
  EXPECT_EQ(Box.Text, "Directory does not exist.");
  EXPECT_EQ(Box.Icon, QMessageBox::Critical);
  EXPECT_EQ(Box.Buttons, 1);
  // The wizard stays on the ready page with Finish and Back still usable, so the run can be
  // retried or settings changed.
  EXPECT_EQ(W.Form.WizardPage()->currentIndex(), 4);
  EXPECT_EQ(W.Form.NextButton()->text(), "&Finish");
  EXPECT_TRUE(W.Form.BackButton()->isEnabled());
}

TEST(WizardWindow, ClearingBothIdeBoxesDisablesNextOnTheirPageOnly) {
  Wizard W;
  TMainForm& F = W.Form;
  ASSERT_NO_FATAL_FAILURE(Activate(&F));
  EXPECT_EQ(QApplication::focusWidget(), F.NextButton());  // FormActivate
  W.ClickNext(2);
  F.ComponentBox(TBox::Delphi3)->click();
  F.ComponentBox(TBox::Delphi4)->click();
  // Unticking both IDE boxes disables Next and also the three other boxes.
  EXPECT_FALSE(F.NextButton()->isEnabled());
  for (TBox B : {TBox::Help, TBox::Utility, TBox::Demo}) EXPECT_FALSE(F.ComponentBox(B)->isEnabled());
  // Re-activation with Next disabled leaves the focus where it was.
  F.BackButton()->setFocus();
  QWidget Other;
  // Activating another window and then the wizard again runs the wizard's activation handling a
  // second time.
  ASSERT_NO_FATAL_FAILURE(Activate(&Other));
  ASSERT_NO_FATAL_FAILURE(Activate(&F));
  EXPECT_EQ(QApplication::focusWidget(), F.BackButton());
  // Going back is no dead end: Yes leads forward again, to the same rule.
  QTest::mouseClick(F.BackButton(), Qt::LeftButton);
  // Back on the licence page Next is enabled again and reads "&Yes".
  EXPECT_TRUE(F.NextButton()->isEnabled());
  EXPECT_EQ(F.NextButton()->text(), "&Yes");
  W.ClickNext();
  EXPECT_EQ(F.WizardPage()->currentIndex(), 2);
  // Forward again, the boxes are still unticked, so Next is disabled once more.
  EXPECT_FALSE(F.NextButton()->isEnabled());
  // The memo on the first page hands the focus to Next once it is enabled.
  QTest::mouseClick(F.BackButton(), Qt::LeftButton);
  QTest::mouseClick(F.BackButton(), Qt::LeftButton);
  F.WelcomeMemo()->setFocus();
  EXPECT_EQ(QApplication::focusWidget(), F.NextButton());
}

// The page shows the offer: a Delphi version the prefix lacks and a part the
// payload lacks are unticked and disabled, the first with its caption saying so.
TEST(WizardWindow, ComponentsPageShowsWhatIsNotOffered) {
  TComponentOffer Offer;
  // The fourth flag is false, matching the Utility box in the cases below.
  Offer.FCarried = {true, true, true, false, true};
  Offer.FDelphi3Installed = false;
  Wizard W(Offer);
  TMainForm& F = W.Form;
  W.ClickNext(2);
  struct {
    TBox Box;
    const char* Text;
    bool Checked, Enabled;
  } const Cases[] = {{TBox::Delphi3, "Delphi 3 (not installed)", false, false},
                     {TBox::Delphi4, "Delphi 4", true, true},
                     {TBox::Help, "Help && Documentation", true, true},
                     {TBox::Utility, "End-user utility (redistributable)", false, false},
                     {TBox::Demo, "Demo Applications", true, true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Text);
    EXPECT_EQ(F.ComponentBox(C.Box)->text(), C.Text);
    EXPECT_EQ(F.ComponentBox(C.Box)->isChecked(), C.Checked);
    EXPECT_EQ(F.ComponentBox(C.Box)->isEnabled(), C.Enabled);
  }
  // Three more clicks go to the destination page, the ready page, and then press Finish, which
  // records exactly one install.
  W.ClickNext(3);
  ASSERT_EQ(W.Services.Installs.size(), 1u);
  const auto& Call = W.Services.Installs[0];
  // Boxes that are unticked and disabled reach the install as not chosen.
  EXPECT_FALSE(Call.Delphi3);
  EXPECT_TRUE(Call.Delphi4);
  EXPECT_FALSE(Call.Utility);
}

TEST(WizardWindow, WelcomeMemoHandsTheFocusToNext) {
  Wizard W;
  ASSERT_NO_FATAL_FAILURE(Activate(&W.Form));
  // Back is enabled by hand so the memo's hand-off can be checked while other buttons can take
  // focus.
  W.Form.BackButton()->setEnabled(true);
  W.Form.CancelButton()->setFocus();
  // Focus on Cancel before does not matter: the memo passes it straight to Next.
  W.Form.WelcomeMemo()->setFocus();
  EXPECT_EQ(QApplication::focusWidget(), W.Form.NextButton());
  W.ClickNext();
  W.Form.LicenseMemo()->setFocus();  // the licence memo keeps it, to scroll
  EXPECT_EQ(QApplication::focusWidget(), W.Form.LicenseMemo());
}

TEST(WizardWindow, BrowseCopiesTheTypedTextVerbatimAndCancelLeavesIt) {
  struct Case {
    QString Typed;
    bool Ok;
    QString Expected;
  };
  // On OK the typed text is copied unchanged, even a folder that does not exist, a trailing
  // backslash or empty text; Cancel keeps the default.
  const Case Cases[] = {{"E:\\No Such Folder\\", true, "E:\\No Such Folder\\"},
                        {"", true, ""},
                        {"E:\\Elsewhere", false, "C:\\Quillet"}};
  for (const Case& C : Cases) {
    Wizard W;
    W.Services.FolderSource.Folders = {"C:\\", "C:\\windows"};
    ASSERT_NO_FATAL_FAILURE(Activate(&W.Form));
    // Three clicks reach the destination page, index 3.
    W.ClickNext(3);
    // Made before the click that opens the modal dialog, since that click blocks until the dialog
    // closes.
    ModalDriver<TFolderSelect> Driver([&](TFolderSelect* D) {
      D->FolderEdit()->setText(C.Typed);
      if (C.Ok)
        QTest::keyClick(D->FolderEdit(), Qt::Key_Return);  // Enter presses OK
      else
        D->CancelButton()->click();
    });
    if (C.Ok) {
      QTest::mouseClick(W.Form.BrowseButton(), Qt::LeftButton);
    } else {
      // Enter on the focused Browse presses Browse, not the default Next.
      W.Form.BrowseButton()->setFocus();
      QTest::keyClick(W.Form.BrowseButton(), Qt::Key_Return);
    }
    EXPECT_TRUE(Driver.Seen());
    EXPECT_EQ(W.Form.DestinationLabel()->text(), C.Expected);
    // In neither case did the Return reach Next, so the page is still the destination page.
    EXPECT_EQ(W.Form.WizardPage()->currentIndex(), 3);
  }
}

TEST(WizardWindow, CancelAsksAndEndsOnlyOnExit) {
  for (bool Exit : {false, true}) {
    Wizard W;
    ASSERT_NO_FATAL_FAILURE(Activate(&W.Form));
    ModalDriver<TWannaQuit> Driver([&](TWannaQuit* D) {
      (Exit ? D->ExitButton() : D->ResumeButton())->click();
    });
    QTest::mouseClick(W.Form.CancelButton(), Qt::LeftButton);
    EXPECT_TRUE(Driver.Seen());
    // Only Exit runs the end action; Resume leaves the wizard going.
    EXPECT_EQ(W.Ended, Exit ? 1 : 0);
  }
}

TEST(QuitConfirmation, TextsSizesAndButtons) {
  TWannaQuit D;
  EXPECT_EQ(D.windowTitle(), "Exit Setup");
  EXPECT_EQ(D.size(), QSize(289, 164));
  EXPECT_EQ(D.Label(0)->text(),
            "Setup is not complete.  If you quit the Setup program now, the Quillet Component will "
            "not be installed.");
  EXPECT_EQ(D.Label(1)->text(),
            "You may run the Setup program at a later time to complete the installtion.  ");
  EXPECT_EQ(D.Label(2)->text(),
            "To continue installing the program, click Resume.  To quit the Setup program, click "
            "Exit Setup.");
  for (int I = 0; I < 3; ++I) {
    EXPECT_TRUE(D.Label(I)->wordWrap());
    EXPECT_EQ(D.Label(I)->width(), 276);
    // The labels stand 39 pixels apart from y 9: at 9, 48 and 87.
    EXPECT_EQ(D.Label(I)->pos(), QPoint(6, 9 + 39 * I));
  }
  EXPECT_EQ(D.ExitButton()->text(), "E&xit Setup");
  EXPECT_EQ(D.ExitButton()->geometry(), QRect(207, 129, 75, 25));
  EXPECT_EQ(D.ResumeButton()->text(), "&Resume");
  EXPECT_EQ(D.ResumeButton()->geometry(), QRect(122, 129, 75, 25));
}

TEST(QuitConfirmation, EnterExitsEscapeAndCloseBoxResume) {
  enum Action { Enter, Escape, CloseBox };
  // Enter, with the initial focus on Exit, makes exec answer 1; Escape and the close box both
  // answer 2.
  for (auto [Act, Expected] : {std::pair{Enter, 1}, std::pair{Escape, 2}, std::pair{CloseBox, 2}}) {
    TWannaQuit D;
    bool ExitFocused = false;
    // exec blocks, so the action runs from a zero timer inside the dialog's own event loop.
    QTimer::singleShot(0, &D, [&, Act = Act] {
      D.activateWindow();
      if (!QTest::qWaitForWindowActive(&D)) ADD_FAILURE() << "not active";
      // Recorded right after activation, before any key, so the test sees where Enter will land.
      ExitFocused = QApplication::focusWidget() == D.ExitButton();
      if (Act == Enter) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      if (Act == Escape) QTest::keyClick(&D, Qt::Key_Escape);
      if (Act == CloseBox) D.close();
    });
    // A dialog still open after 3000 ms ends with 97, so a stuck case fails instead of hanging.
    QTimer::singleShot(3000, &D, [&] { D.done(97); });
    EXPECT_EQ(D.exec(), Expected) << Act;
    EXPECT_TRUE(ExitFocused);
  }
}

TEST(FolderDialog, LayoutAndInitialStateWithoutCQuillet) {
  FakeFolders Source;
  Source.Folders = {"C:\\", "C:\\Program Files", "C:\\windows", "D:\\"};
  TFolderSelect D(Source);
  EXPECT_EQ(D.windowTitle(), "Select Destination Folder");
  EXPECT_EQ(D.size(), QSize(376, 228));
  EXPECT_TRUE(LabelTexts(&D).contains("Installation folder"));
  EXPECT_EQ(D.FolderEdit()->geometry().topLeft(), QPoint(8, 21));
  EXPECT_EQ(D.FolderEdit()->width(), 276);
  EXPECT_EQ(D.FolderList()->geometry(), QRect(8, 46, 276, 143));
  EXPECT_EQ(D.DriveList()->geometry().topLeft(), QPoint(8, 195));
  EXPECT_EQ(D.OKButton()->geometry(), QRect(294, 21, 75, 25));
  EXPECT_EQ(D.CancelButton()->geometry(), QRect(294, 50, 75, 25));
  EXPECT_EQ(D.OKButton()->text(), "OK");
  EXPECT_TRUE(D.OKButton()->isDefault());
  EXPECT_EQ(D.CancelButton()->text(), "Cancel");
  // The list shows the root of C:, the text "C:\Quillet".
  EXPECT_EQ(D.FolderEdit()->text(), "C:\\Quillet");
  // Three entries: the root of C: and its two subfolders.
  EXPECT_EQ(D.FolderList()->count(), 3);
  EXPECT_EQ(D.FolderList()->item(0)->text(), "c:\\");
  EXPECT_EQ(D.FolderList()->currentRow(), 0);
  // One entry each for C: and D:.
  EXPECT_EQ(D.DriveList()->count(), 2);
  EXPECT_EQ(D.DriveList()->currentText(), "c:");
  // Tab order: text, OK, Cancel, list, drives.
  EXPECT_EQ(NextTabStop(D.FolderEdit()), D.OKButton());
  EXPECT_EQ(NextTabStop(D.OKButton()), D.CancelButton());
  EXPECT_EQ(NextTabStop(D.CancelButton()), D.FolderList());
  EXPECT_EQ(NextTabStop(D.FolderList()), D.DriveList());
}

TEST(FolderDialog, ListAndDriveChangesCopyTheFolderIntoTheText) {
  FakeFolders Source;
  Source.Folders = {"C:\\", "C:\\Quillet", "C:\\Quillet\\Old", "D:\\"};
  TFolderSelect D(Source);
  // The default folder exists here, so the list starts on it rather than on the root.
  EXPECT_EQ(D.Model().Directory(), "C:\\Quillet");
  EXPECT_EQ(D.FolderEdit()->text(), "C:\\Quillet");
  // Emitting itemActivated directly stands for the user choosing entry 2 with a double-click or
  // Enter.
  emit D.FolderList()->itemActivated(D.FolderList()->item(2));  // "Old"
  EXPECT_EQ(D.FolderEdit()->text(), "C:\\Quillet\\Old");
  // activated is emitted only for a user's choice, so the index is set and the signal sent by
  // hand.
  D.DriveList()->setCurrentIndex(1);
  emit D.DriveList()->activated(1);
  EXPECT_EQ(D.FolderEdit()->text(), "D:\\");
  EXPECT_EQ(D.FolderList()->count(), 1);
}

TEST(FolderDialog, KeysAndCloseBoxGiveTheirResults) {
  FakeFolders Source;
  Source.Folders = {"C:\\"};
  // Enter presses the focused button, else the default OK.
  enum Action { Escape, CloseBox, EnterOnCancel, EnterInTextAfterCancel };
  // Escape, the close box and Enter on Cancel give 2; Enter in the text gives 1.
  for (auto [Act, Expected] : {std::pair{Escape, 2}, std::pair{CloseBox, 2},
                               std::pair{EnterOnCancel, 2}, std::pair{EnterInTextAfterCancel, 1}}) {
    TFolderSelect D(Source);
    QTimer::singleShot(0, &D, [&, Act = Act] {
      D.activateWindow();
      if (!QTest::qWaitForWindowActive(&D)) ADD_FAILURE() << "not active";
      if (Act == Escape) QTest::keyClick(&D, Qt::Key_Escape);
      if (Act == CloseBox) D.close();
      if (Act == EnterOnCancel || Act == EnterInTextAfterCancel) {
        D.CancelButton()->setFocus();
        QWidget* Target = D.CancelButton();
        // Focus passes through Cancel before reaching the text, so Enter must go back to the
        // default OK and not to the button focused last.
        if (Act == EnterInTextAfterCancel) {
          D.FolderEdit()->setFocus();
          Target = D.FolderEdit();
        }
        QTest::keyClick(Target, Qt::Key_Return);
      }
    });
    // A dialog still open after 3000 ms ends with 97 instead of hanging the run.
    QTimer::singleShot(3000, &D, [&] { D.done(97); });
    EXPECT_EQ(D.exec(), Expected) << Act;
  }
}

TEST(ProgressWindow, LayoutAndInitialState) {
  TfrmProgress P;
  EXPECT_EQ(P.windowTitle(), "");
  EXPECT_EQ(P.size(), QSize(403, 98));
  EXPECT_FALSE(P.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_TRUE(P.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(P.Meter()->geometry(), QRect(33, 28, 337, 24));
  EXPECT_EQ(P.StatusLabel()->geometry(), QRect(33, 57, 337, 13));
  EXPECT_EQ(P.StatusLabel()->text(), "");
  EXPECT_TRUE(P.StatusLabel()->alignment() & Qt::AlignHCenter);
  EXPECT_EQ(P.Meter()->Percent(), 0);
  P.SetTitle("Extracting files");
  P.SetStatus("Zip Code tables");
  EXPECT_EQ(P.windowTitle(), "Extracting files");
  EXPECT_EQ(P.StatusLabel()->text(), "Zip Code tables");
  P.show();
  QCloseEvent Close;
  QApplication::sendEvent(&P, &Close);
  // The progress window refuses the close event, as the wizard does.
  EXPECT_FALSE(Close.isAccepted());
}

TEST(ProgressWindow, SetPercentRepaintsOnlyOnChangeButAlwaysProcessesEvents) {
  TfrmProgress P;
  P.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&P));
  // Pending paints are handled first, so Start already counts the window's first painting.
  QCoreApplication::processEvents();
  const int Start = P.Meter()->PaintCount();

  P.SetPercent(45);
  // A changed percent repaints before SetPercent returns.
  EXPECT_EQ(P.Meter()->PaintCount(), Start + 1);
  EXPECT_EQ(P.Meter()->Text(), "45%");

  bool Processed = false;
  // The zero timer fires during the unchanged SetPercent(45), so events are processed even when
  // nothing repaints.
  QTimer::singleShot(0, [&] { Processed = true; });
  P.SetPercent(45);
  EXPECT_EQ(P.Meter()->PaintCount(), Start + 1);
  EXPECT_TRUE(Processed);

  // 300 clamps to 100, a change from 45 that repaints; 101 clamps to the same 100 and does not.
  P.SetPercent(300);
  EXPECT_EQ(P.Meter()->Percent(), 100);
  EXPECT_EQ(P.Meter()->PaintCount(), Start + 2);
  P.SetPercent(101);
  EXPECT_EQ(P.Meter()->PaintCount(), Start + 2);
}

TEST(ProgressWindow, MeterDrawsUsedAndUnusedColours) {
  TMeter M;
  M.resize(337, 24);
  M.SetPercent(50);
  const QImage Image = M.grab().toImage();
  // At 50% of 337 pixels the filled part ends near 168, so pixel 20 lies inside it and pixel 320
  // beyond, where the window colour remains.
  EXPECT_EQ(QColor(Image.pixel(20, 3)), QColor(0, 128, 192));
  EXPECT_EQ(QColor(Image.pixel(320, 3)), M.palette().color(QPalette::Window));
}

TEST(InstallViewOnWindows, ProgressReplacesTheWizardAndEndProgramClosesEverything) {
  QWidget Wizard;
  QWidget Owner;
  Wizard.show();
  TWindowsInstallView View(&Wizard, &Owner);
  int QuitCode = -1;
  View.SetQuit([&](int Code) { QuitCode = Code; });
  // Input still pending when the progress window comes up finds the wizard hidden.
  bool WizardShownToInput = true;
  QTimer::singleShot(0, [&] { WizardShownToInput = Wizard.isVisible(); });
  View.BeginProgress("Extracting files");
  // Processing events now runs the zero timer after BeginProgress has already hidden the wizard.
  View.ProcessMessages();
  EXPECT_FALSE(WizardShownToInput);
  ASSERT_NE(View.Progress(), nullptr);
  EXPECT_EQ(View.Progress()->windowTitle(), "Extracting files");
  EXPECT_TRUE(View.Progress()->isVisible());
  EXPECT_FALSE(Wizard.isVisible());
  View.SetProgressStatus("Delphi 3 files");
  View.SetProgressPercent(30);
  EXPECT_EQ(View.Progress()->StatusLabel()->text(), "Delphi 3 files");
  EXPECT_EQ(View.Progress()->Meter()->Percent(), 30);
  // Ending the progress drops the progress window and shows the wizard again.
  View.EndProgress();
  EXPECT_EQ(View.Progress(), nullptr);
  EXPECT_TRUE(Wizard.isVisible());
  // Ending the program hides the wizard and calls the quit action with kEndProgramExitCode.
  View.EndProgram();
  EXPECT_FALSE(Wizard.isVisible());
  EXPECT_EQ(QuitCode, install::kEndProgramExitCode);
}

TEST(BackgroundWindow, BandsTitleAndPlacement) {
  TForm1 B;
  EXPECT_EQ(B.windowTitle(), "Setup");
  EXPECT_TRUE(B.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(B.windowFlags() & Qt::WindowStaysOnBottomHint);
  EXPECT_EQ(B.TitleText(), "Quilmark Editor Component (Demo)");
  EXPECT_FALSE(B.isVisible());  // built unseen, smaller than the screen
  // The window is built 28 pixels smaller than the screen in each direction.
  EXPECT_EQ(B.size(), B.screen()->geometry().size() - QSize(28, 28));
  // At 768 rows each band is 3 rows tall, so row 383 falls in band 127 and row 384 in band 128.
  B.resize(1000, 768);
  const QImage Image = B.grab().toImage();
  ASSERT_EQ(Image.height(), 768);
  // Rows in the right-hand column, clear of the title and the notice.
  for (int Row : {0, 1, 2, 3, 300, 383, 384, 600, 767}) {
    const TRgb C = BandColour(BandOfRow(Row, 768));
    EXPECT_EQ(QColor(Image.pixel(990, Row)), QColor(C.FR, C.FG, C.FB)) << "row " << Row;
  }
  EXPECT_EQ(QColor(Image.pixel(990, 0)), QColor(0, 0, 255));
  EXPECT_EQ(QColor(Image.pixel(990, 767)), QColor(0, 0, 0));
  EXPECT_EQ(QColor(Image.pixel(990, 3)), QColor(0, 0, 254));
  // The white title copy sits at 8,8 and its black shadow two pixels lower right.
  bool White = false;
  // Scans x 8 to 299 and y 8 to 39 for one pure white pixel of the title.
  for (int X = 8; X < 300 && !White; ++X)
    for (int Y = 8; Y < 40 && !White; ++Y) White = QColor(Image.pixel(X, Y)) == QColor(Qt::white);
  EXPECT_TRUE(White);
  // The notice sits 152 pixels from the right and 17 from the bottom: at 848,751 in a 1000 by 768
  // window.
  EXPECT_EQ(B.NoticeLabel()->pos(), QPoint(1000 - 152, 768 - 17));
}

TEST(BackgroundWindow, ActivationMaximisesOnceAndThenChangesNothing) {
  TForm1 B;
  // ShowMaximised makes the window full screen, so its geometry becomes the screen's.
  B.ShowMaximised();
  const QRect Screen = B.screen()->geometry();
  EXPECT_TRUE(B.windowState() & Qt::WindowFullScreen);
  EXPECT_TRUE(QTest::qWaitFor([&] { return B.geometry() == Screen; }));
  int Resizes = 0;
  struct Counter : QObject {
    int* N;
    explicit Counter(int* Count) : N(Count) {}
    // Counts resize and move events but returns false, so the window still receives them.
    bool eventFilter(QObject*, QEvent* E) override {
      if (E->type() == QEvent::Resize || E->type() == QEvent::Move) ++*N;
      return false;
    }
  } Filter(&Resizes);
  B.installEventFilter(&Filter);
  // Both activations happen with the window already filling the screen, and neither moves nor
  // resizes it.
  B.FormActivate();
  B.FormActivate();
  QCoreApplication::processEvents();
  EXPECT_EQ(Resizes, 0);
  EXPECT_EQ(B.geometry(), Screen);
}

TEST(DefaultErrorHandler, GuardedShowsTheMessageWithAFullStop) {
  MessageBoxDriver Box;
  // Guarded catches the exception and shows its message in a box, with a full stop appended.
  Guarded([] { throw std::runtime_error("Cannot open file C:\\Quillet\\x"); });
  EXPECT_TRUE(Box.Seen());
  EXPECT_EQ(Box.Caption, "Quillet Setup");
  EXPECT_EQ(Box.Text, "Cannot open file C:\\Quillet\\x.");
}

TEST(QtDesktop, MessageBoxShowsCaptionIconAndAnswersTheButtonPressed) {
  struct Case {
    unsigned Style;
    const char* Press;
    int Expected;
    QMessageBox::Icon Icon;
    int Buttons;
  };
  // Each style gives the matching icon and button count, a style with no icon flag shows none, and
  // the answer is the id of the button pressed.
  const Case Cases[] = {
      {plat::mbOK | plat::mbIconError, "OK", plat::idOK, QMessageBox::Critical, 1},
      {plat::mbYesNo | plat::mbIconQuestion, "&No", plat::idNo, QMessageBox::Question, 2},
      {plat::mbYesNoCancel | plat::mbIconWarning, "&Yes", plat::idYes, QMessageBox::Warning, 3},
      {plat::mbOKCancel, "Cancel", plat::idCancel, QMessageBox::NoIcon, 2},
  };
  for (const Case& C : Cases) {
    TQtDesktop Desktop;
    // Press is compared with button texts as shown, so "&No" keeps its shortcut marker.
    MessageBoxDriver Box(C.Press);
    EXPECT_EQ(Desktop.MessageBox("Unable to create destination folders.  Contact technical support.",
                                 "Error", C.Style),
              C.Expected);
    EXPECT_TRUE(Box.Seen());
    EXPECT_EQ(Box.Caption, "Error");
    EXPECT_EQ(Box.Text, "Unable to create destination folders.  Contact technical support.");
    EXPECT_EQ(Box.Icon, C.Icon);
    EXPECT_EQ(Box.Buttons, C.Buttons);
  }
}
