#pragma once
// The wizard window: six pages over the page-sequence model, the product
// picture, the page title and the button bar. It cannot be dismissed: no
// close box, and Escape or a window manager's close do nothing.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <array>
#include <functional>
#include <string>
#include <utility>

#include "setup/wizard_model.h"
#include "setup/wizard_services.h"

namespace setup {

// A link on the last page: underlined blue text that reacts to a click.
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  TLinkLabel(const QString& Text, QWidget* Parent);
 signals:
  void Clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

class TMainForm : public QDialog, private TWizardHost {
  Q_OBJECT
 public:
  TMainForm(TWizardServices& Services, QWidget* Parent = nullptr, const TLinkSettings& Links = TLinkSettings());

  const TWizardModel& Model() const { return FModel; }

  // How the program ends (Quit, the links, Exit Setup). By default the windows
  // close and the message loop stops; tests replace it.
  void SetEndProgram(std::function<void()> End) { FEndProgram = std::move(End); }

  QLabel* TitleLabel() const { return FTitle; }
  QStackedWidget* WizardPage() const { return FPages; }
  QPushButton* BackButton() const { return FBack; }
  QPushButton* NextButton() const { return FNext; }
  QPushButton* CancelButton() const { return FCancel; }
  QPushButton* BrowseButton() const { return FBrowse; }
  QCheckBox* ComponentBox(TBox B) const { return FBoxes[static_cast<int>(B)]; }
  QLabel* DestinationLabel() const { return FDestination; }
  QPlainTextEdit* WelcomeMemo() const { return FWelcomeMemo; }
  QPlainTextEdit* LicenseMemo() const { return FLicenseMemo; }
  QPlainTextEdit* FinishMemo() const { return FFinishMemo; }
  TLinkLabel* ToolsLink() const { return FToolsLink; }
  TLinkLabel* MailLink() const { return FMailLink; }
  QLabel* Picture() const { return FPicture; }

  void reject() override;  // Escape does nothing

  static constexpr int kClientWidth = 418;
  static constexpr int kClientHeight = 317;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  // TWizardHost
  int ConfirmQuit() override;
  int SelectFolder(std::string& Folder) override;
  bool RunInstall(const install::TInstallChoices& Choices) override;
  std::string DestDir() override;
  int ShellOpen(const std::string& Target) override;
  void Beep() override;
  void EndProgram() override;

  void BuildPages(const TLinkSettings& Links);
  QPlainTextEdit* AddMemo(QWidget* Page, const QStringList& Lines, bool Plain);
  void FormActivate();
  void WelcomeMemoEnter();
  void NextButtonClick();
  void BackButtonClick();
  void CancelButtonClick();
  void BrowseButtonClick();
  void cbComponentClick(TBox B);
  void UrlLabelClick(const std::string& Target);
  // Shows the model's state.
  void Sync();
  static void ApplyButton(QPushButton* Button, const TButtonState& State);

  TWizardServices& FServices;
  TWizardModel FModel;
  std::function<void()> FEndProgram;
  QLabel* FPicture = nullptr;
  QLabel* FTitle = nullptr;
  QStackedWidget* FPages = nullptr;
  QPushButton* FBack = nullptr;
  QPushButton* FNext = nullptr;
  QPushButton* FCancel = nullptr;
  QPushButton* FBrowse = nullptr;
  std::array<QCheckBox*, kBoxCount> FBoxes{};
  QLabel* FDestination = nullptr;
  QPlainTextEdit* FWelcomeMemo = nullptr;
  QPlainTextEdit* FLicenseMemo = nullptr;
  QPlainTextEdit* FFinishMemo = nullptr;
  TLinkLabel* FToolsLink = nullptr;
  TLinkLabel* FMailLink = nullptr;
};

}  // namespace setup
