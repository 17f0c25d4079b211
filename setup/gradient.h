#pragma once
// The background's colour bands: 256 vertical bands from blue at the top to
// black at the bottom, each channel interpolated linearly over 255 steps and
// rounded.
#include <cstdint>

namespace setup {

struct TRgb {
  std::uint8_t FR = 0, FG = 0, FB = 0;
  bool operator==(const TRgb&) const = default;
};

inline constexpr int kBandCount = 256;
inline constexpr TRgb kGradientTop{0, 0, 255};
inline constexpr TRgb kGradientBottom{0, 0, 0};

// Colour of band Index (0 at the top).
TRgb BandColour(int Index, TRgb Top = kGradientTop, TRgb Bottom = kGradientBottom);
// First row of band Index in a window Height rows high; band i covers
// [BandTop(i), BandTop(i + 1)).
int BandTop(int Index, int Height);
// Band that paints a row.
int BandOfRow(int Row, int Height);

}  // namespace setup
