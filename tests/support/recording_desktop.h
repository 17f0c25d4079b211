#pragma once
// The desktop recorded instead of used: each message box with its text,
// caption and style (answered OK), each document opened (with success) and
// each beep.
#include <string>
#include <vector>

#include "platform/desktop.h"

namespace testsupport {

struct MessageBoxCall {
  std::string Text, Caption;
  unsigned Style = 0;
};

class RecordingDesktop : public plat::Desktop {
 public:
  int MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) override {
    Boxes.push_back({Text, Caption, Style});
    return plat::idOK;
  }
  void Beep() override { ++Beeps; }
  int ShellOpen(const std::string& Target) override {
    Opened.push_back(Target);
    return 42;
  }
  std::vector<MessageBoxCall> Boxes;
  std::vector<std::string> Opened;
  int Beeps = 0;
};

}  // namespace testsupport
