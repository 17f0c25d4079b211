#pragma once
// The background window: a borderless window over the whole screen, painted
// with 256 colour bands from blue to black and the product title with its
// shadow, and a small notice at the bottom right. It only paints; it stays
// behind the wizard and never takes the focus.
#include <QLabel>
#include <QString>
#include <QWidget>

namespace setup {

class TForm1 : public QWidget {
  Q_OBJECT
 public:
  explicit TForm1(QWidget* Parent = nullptr);

  // Gives the window the geometry of its screen and shows it.
  void ShowMaximised();
  // FormActivate: covers the whole screen; changes nothing when it already does.
  void FormActivate();

  const QString& TitleText() const { return FTitleText; }
  QLabel* NoticeLabel() const { return FNotice; }

  static constexpr int kDesignedWidth = 632;
  static constexpr int kDesignedHeight = 323;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  void FormCreate();
  void PlaceNotice();

  QString FTitleText;
  QLabel* FNotice;
};

}  // namespace setup
