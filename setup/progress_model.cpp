/*
 * Clamps the meter value and formats its text.
 */
#include "setup/progress_model.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace setup {

bool TProgressModel::SetPercent(int Value) {
  const int Clamped = std::clamp(Value, 0, 100);
  // Values that clamp alike count as unchanged: 150 after 120 returns false.
  if (Clamped == FPercent) return false;
  FPercent = Clamped;
  return true;
}

std::string TProgressModel::Text() const {
  char Buffer[16];
  std::snprintf(Buffer, sizeof Buffer, "%d%%", FPercent);
  return Buffer;
}

}  // namespace setup
