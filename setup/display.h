#pragma once
// Whether the windows have a display someone sees. Plain C++: the program
// block asks it before it creates the application object.
#include <string>

namespace setup {

// What a display is judged by: the sessions' variables and the Qt platform
// named by -platform NAME or QT_QPA_PLATFORM (empty when unset).
struct TDisplayEnvironment {
  std::string FDisplay;
  std::string FWaylandDisplay;
  std::string FQtPlatform;
  std::string FPlatformArgument;
};

// The process's own environment and arguments.
TDisplayEnvironment CurrentDisplayEnvironment(int argc, char** argv);

// An X11 or a Wayland session, or a platform chosen by name, except Qt's
// offscreen and minimal platforms: they draw for no one, so a window there
// would wait for a click that never comes.
bool HaveDisplay(const TDisplayEnvironment& Environment);

}  // namespace setup
