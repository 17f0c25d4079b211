#include "setup/display.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace setup {

namespace {

std::string Variable(const char* Name) {
  const char* Value = std::getenv(Name);
  return Value ? Value : "";
}

}  // namespace

TDisplayEnvironment CurrentDisplayEnvironment(int argc, char** argv) {
  TDisplayEnvironment Environment{Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("QT_QPA_PLATFORM"), {}};
  for (int I = 1; I + 1 < argc; ++I)
    if (std::strcmp(argv[I], "-platform") == 0) Environment.FPlatformArgument = argv[I + 1];
  return Environment;
}

bool HaveDisplay(const TDisplayEnvironment& Environment) {
  // The argument wins over the variable, as in Qt; of a list ("wayland;xcb")
  // the first choice counts, without its options ("offscreen:fontengine=...").
  std::string Platform = Environment.FPlatformArgument.empty() ? Environment.FQtPlatform : Environment.FPlatformArgument;
  Platform = Platform.substr(0, Platform.find_first_of(";:"));
  if (Platform == "offscreen" || Platform == "minimal") return false;
  return !Environment.FDisplay.empty() || !Environment.FWaylandDisplay.empty() || !Platform.empty();
}

}  // namespace setup
