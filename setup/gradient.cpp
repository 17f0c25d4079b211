/*
 * Computes the colour of each band and the integer rows where each band starts, for the
 * background's paint loop. The rows are split among the 256 bands as evenly as integer division
 * allows.
 */
#include "setup/gradient.h"

#include <cmath>
#include <cstdint>

namespace setup {

namespace {
std::uint8_t Mix(int From, int To, int Index) {
  // Dividing by 255 makes band 0 exactly From and band 255 exactly To. For example, blue 255 to 0
  // gives 127 at band 128.
  const double Step = static_cast<double>(To - From) * Index / (kBandCount - 1);
  return static_cast<std::uint8_t>(std::lround(From + Step));
}
}  // namespace

TRgb BandColour(int Index, TRgb Top, TRgb Bottom) {
  return {Mix(Top.FR, Bottom.FR, Index), Mix(Top.FG, Bottom.FG, Index), Mix(Top.FB, Bottom.FB, Index)};
}

int BandTop(int Index, int Height) {
  // long long keeps Index * Height from overflowing; BandTop(256, H) equals H.
  return static_cast<int>(static_cast<long long>(Index) * Height / kBandCount);
}

int BandOfRow(int Row, int Height) {
  if (Height <= 0) return 0;
  // The last band whose top is at or above the row.
  int Band = static_cast<int>((static_cast<long long>(Row) * kBandCount) / Height);
  while (Band + 1 < kBandCount && BandTop(Band + 1, Height) <= Row) ++Band;
  while (Band > 0 && BandTop(Band, Height) > Row) --Band;
  return Band;
}

}  // namespace setup
