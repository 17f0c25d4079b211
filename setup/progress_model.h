#pragma once
// The progress meter's value: whole percentages clamped to 0..100, the text
// shown on the meter, and whether a new value needs a repaint.
#include <string>

namespace setup {

class TProgressModel {
 public:
  // Stores the value drawn for Value (the nearest bound when outside 0..100);
  // true when that differs from what is shown, so the meter must repaint.
  bool SetPercent(int Value);
  int Percent() const { return FPercent; }
  // "%d%%": 45 -> "45%".
  std::string Text() const;
  // Width of the filled part of a meter whose inner width is Width.
  int FilledWidth(int Width) const { return Width * FPercent / 100; }

 private:
  int FPercent = 0;
};

}  // namespace setup
