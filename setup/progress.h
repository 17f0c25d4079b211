#pragma once
// The progress window shown while the payload is extracted: a title, a status
// line and a meter. The user cannot close it.
#include <QLabel>
#include <QWidget>

#include "setup/progress_model.h"

namespace setup {

// The bar meter: the filled part in red 0, green 128, blue 192, the rest in
// the window colour, the percentage as text in the middle.
class TMeter : public QWidget {
  Q_OBJECT
 public:
  explicit TMeter(QWidget* Parent = nullptr);
  // Stores the value; repaints at once only when what is drawn changes.
  void SetPercent(int Value);
  int Percent() const { return FModel.Percent(); }
  QString Text() const { return QString::fromStdString(FModel.Text()); }
  int PaintCount() const { return FPaintCount; }

  static QColor UsedColour() { return QColor(0, 128, 192); }

 protected:
  void paintEvent(QPaintEvent* Event) override;

 private:
  TProgressModel FModel;
  int FPaintCount = 0;
};

class TfrmProgress : public QWidget {
  Q_OBJECT
 public:
  explicit TfrmProgress(QWidget* Parent = nullptr);

  void SetTitle(const QString& Text);
  void SetStatus(const QString& Text);
  // The meter takes the value (repainting only on a change), then pending
  // window messages are processed so the window stays alive.
  void SetPercent(int Value);

  TMeter* Meter() const { return FMeter; }
  QLabel* StatusLabel() const { return FStatus; }

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  TMeter* FMeter;
  QLabel* FStatus;
};

}  // namespace setup
