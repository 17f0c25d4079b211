#pragma once
// The desktop of the windowed program: real message boxes and the toolkit's
// beep; the shell's "open" is the platform's own.
#include <string>

#include "platform/desktop.h"

namespace setup {

class TQtDesktop : public plat::Desktop {
 public:
  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) override;
  void Beep() override;
};

}  // namespace setup
