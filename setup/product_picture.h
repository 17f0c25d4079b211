#pragma once
// The product picture on the wizard's left strip: a 125 x 230 picture in the
// sixteen classic colours, drawn at start rather than shipped as a file.
#include <QImage>

namespace setup {

inline constexpr int kPictureWidth = 125;
inline constexpr int kPictureHeight = 230;

QImage ProductPicture();

}  // namespace setup
