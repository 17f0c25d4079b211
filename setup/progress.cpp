/*
 * Draws the percentage meter from a TProgressModel and places it, with a status label, in a
 * fixed-size progress window. The caller keeps working between updates, so TMeter repaints at once
 * with repaint(), and TfrmProgress::SetPercent then processes pending events.
 */
#include "setup/progress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPainter>

#include "setup/qt_support.h"

namespace setup {

TMeter::TMeter(QWidget* Parent) : QWidget(Parent) {}

void TMeter::SetPercent(int Value) {
  if (FModel.SetPercent(Value)) repaint();
}

void TMeter::paintEvent(QPaintEvent*) {
  ++FPaintCount;
  QPainter Painter(this);
  const QRect Inner = rect().adjusted(1, 1, -1, -1);
  Painter.fillRect(rect(), palette().color(QPalette::Window));
  // For the 337-pixel meter the inner width is 335, so at 45% FilledWidth gives 335 * 45 / 100 =
  // 150 filled pixels.
  const int Filled = FModel.FilledWidth(Inner.width());
  Painter.fillRect(QRect(Inner.left(), Inner.top(), Filled, Inner.height()), UsedColour());
  Painter.setPen(palette().color(QPalette::Dark));
  Painter.drawRect(rect().adjusted(0, 0, -1, -1));
  // The text is drawn in white over the filled part and black over the rest.
  const QString Label = Text();
  Painter.setFont(font());
  // The label is drawn twice under complementary clips, so a digit crossed by the fill edge is
  // white on its left part and black on its right.
  Painter.setClipRect(QRect(Inner.left(), Inner.top(), Filled, Inner.height()));
  Painter.setPen(Qt::white);
  Painter.drawText(Inner, Qt::AlignCenter, Label);
  Painter.setClipRect(QRect(Inner.left() + Filled, Inner.top(), Inner.width() - Filled, Inner.height()));
  Painter.setPen(Qt::black);
  Painter.drawText(Inner, Qt::AlignCenter, Label);
}

TfrmProgress::TfrmProgress(QWidget* Parent)
    : QWidget(Parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowStaysOnTopHint),
      FMeter(new TMeter(this)),
      FStatus(new QLabel(this)) {
  setFont(DialogFont());
  setFixedSize(403, 98);
  FMeter->setGeometry(33, 28, 337, 24);
  FStatus->setGeometry(33, 57, 337, 13);
  FStatus->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The percent is already 0, so this stores nothing and does not repaint.
  FMeter->SetPercent(0);
}

void TfrmProgress::SetTitle(const QString& Text) { setWindowTitle(Text); }

void TfrmProgress::SetStatus(const QString& Text) { FStatus->setText(Text); }

void TfrmProgress::SetPercent(int Value) {
  FMeter->SetPercent(Value);
  QCoreApplication::processEvents();
}

void TfrmProgress::closeEvent(QCloseEvent* Event) { Event->ignore(); }

void TfrmProgress::showEvent(QShowEvent* Event) {
  CentreOnScreen(this);
  QWidget::showEvent(Event);
}

}  // namespace setup
