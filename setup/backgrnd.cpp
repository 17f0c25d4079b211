#include "setup/backgrnd.h"

#include <QEvent>
#include <QPainter>
#include <QScreen>

#include "setup/gradient.h"
#include "setup/qt_support.h"

namespace setup {

namespace {
// The notice keeps its designed distance from the bottom-right corner.
constexpr int kNoticeLeft = 480;
constexpr int kNoticeTop = 306;
}  // namespace

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint |
                          Qt::WindowDoesNotAcceptFocus),
      FNotice(new QLabel(this)) {
  setWindowTitle("Setup");
  setFont(DialogFont());
  setAutoFillBackground(false);
  QPalette Palette = palette();
  Palette.setColor(QPalette::Window, Qt::black);
  setPalette(Palette);
  setAttribute(Qt::WA_OpaquePaintEvent);

  FNotice->setText(QString::fromUtf8("Copyright \u00a9 Kelverin"));
  FNotice->setFont(ArialFont(11));
  FNotice->setAttribute(Qt::WA_TranslucentBackground);
  QPalette NoticePalette = FNotice->palette();
  NoticePalette.setColor(QPalette::WindowText, Qt::white);
  FNotice->setPalette(NoticePalette);
  FNotice->adjustSize();

  resize(kDesignedWidth, kDesignedHeight);
  FormCreate();
}

void TForm1::FormCreate() {
  // Built unseen at first, a little smaller than the screen; ShowMaximised
  // gives it the whole screen. It is never placed by position: a Wayland
  // compositor ignores the positions windows ask for.
  if (QScreen* Screen = QGuiApplication::primaryScreen()) {
    const QRect Area = Screen->geometry();
    resize(Area.width() - 28, Area.height() - 28);
  }
  FTitleText = "Quilmark Editor Component (Demo)";
}

void TForm1::ShowMaximised() {
  FormActivate();
  show();
}

void TForm1::FormActivate() {
  // Full screen through the window system's own state, on X11 and Wayland
  // alike; a window already full screen is left alone.
  if (!(windowState() & Qt::WindowFullScreen)) setWindowState(windowState() | Qt::WindowFullScreen);
  // An X server without a window manager does not act on that state; there
  // the window also takes the screen's geometry, which X11 honours.
  if (QGuiApplication::platformName() != "xcb") return;
  if (QScreen* Screen = screen() ? screen() : QGuiApplication::primaryScreen()) {
    const QRect Area = Screen->geometry();
    if (geometry() != Area) setGeometry(Area);
  }
}

void TForm1::changeEvent(QEvent* Event) {
  if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
  QWidget::changeEvent(Event);
}

void TForm1::resizeEvent(QResizeEvent* Event) {
  PlaceNotice();
  QWidget::resizeEvent(Event);
}

void TForm1::PlaceNotice() {
  FNotice->move(width() - (kDesignedWidth - kNoticeLeft), height() - (kDesignedHeight - kNoticeTop));
}

void TForm1::paintEvent(QPaintEvent*) {
  QPainter Painter(this);
  const int W = width();
  const int H = height();
  for (int Band = 0; Band < kBandCount; ++Band) {
    const int Top = BandTop(Band, H);
    const int Bottom = BandTop(Band + 1, H);
    if (Bottom <= Top) continue;
    const TRgb C = BandColour(Band);
    Painter.fillRect(0, Top, W, Bottom - Top, QColor(C.FR, C.FG, C.FB));
  }
  Painter.setFont(ArialFont(27, true, true));
  const int Flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  Painter.setPen(Qt::black);
  Painter.drawText(QRect(10, 10, W, H), Flags, FTitleText);
  Painter.setPen(Qt::white);
  Painter.drawText(QRect(8, 8, W, H), Flags, FTitleText);
}

}  // namespace setup
