// The wizard's command line: Qt's own options pass, anything else is refused
// before a window opens.
#include "setup/wizard_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(WizardArguments, QtsOwnOptionsPass) {
  const std::vector<std::vector<std::string>> Cases = {
      {},
      {"-platform", "offscreen"},
      {"-platform", "xcb:display=:1"},
      {"-platformpluginpath", "/opt/plugins"},
      {"-platformtheme", "gtk3"},
      {"-plugin", "evdevtouch"},
      {"-qwindowgeometry", "400x300+10+10"},
      {"-qwindowicon", "icon.png"},
      {"-qwindowtitle", "Setup"},
      {"-reverse"},
      {"-session", "abc"},
      {"-display", ":0"},
      {"-geometry", "400x300"},
      {"-style", "fusion"},
      {"-style=fusion"},
      {"-stylesheet", "a.qss"},
      {"-stylesheet=a.qss"},
      {"-widgetcount"},
      {"-qmljsdebugger=port:1234"},
      // A value is taken as it is, even when it looks like an option.
      {"-qwindowtitle", "--bogus", "-reverse"},
  };
  for (const auto& Arguments : Cases) {
    std::string Joined;
    for (const std::string& A : Arguments) Joined += A + " ";
    EXPECT_EQ(setup::WizardArgumentProblem(Arguments), "") << Joined;
  }
}

// Refusals come in four wordings: an unknown dash option, a bare word that is not an option, a
// value-taking option left without its value, and a double-dash option that belongs to the
// --unattended or --uninstall mode. The first offending argument is quoted exactly as given.
TEST(WizardArguments, AnythingElseIsRefusedByName) {
  struct Case {
    std::vector<std::string> Arguments;
    const char* Problem;
  };
  // Only -style, -stylesheet and -qmljsdebugger take the joined "=value" form, and -qmljsdebugger
  // takes only that form. An empty joined value, "=" on a flag and a capitalised spelling are all
  // unknown options. --dir is named on its own, so the value after it is never reached.
  const Case Cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"/SILENT"}, "unexpected argument \"/SILENT\": the wizard takes no arguments of its own"},
      {{"install"}, "unexpected argument \"install\": the wizard takes no arguments of its own"},
      {{"-style", "fusion", "-x"}, "unknown option \"-x\""},
      {{"-style"}, "the option \"-style\" needs a value"},
      {{"-platform"}, "the option \"-platform\" needs a value"},
      {{"-style="}, "unknown option \"-style=\""},
      {{"-reverse=1"}, "unknown option \"-reverse=1\""},
      {{"-platform=offscreen"}, "unknown option \"-platform=offscreen\""},
      {{"-qmljsdebugger"}, "unknown option \"-qmljsdebugger\""},
      {{"-Style", "fusion"}, "unknown option \"-Style\""},
      {{"--dir=C:\\Q"},
       "the option \"--dir=C:\\Q\" goes with --unattended or --uninstall; the wizard takes none of its own"},
      {{"--components=d3"}, "the option \"--components=d3\" goes with --unattended; the wizard takes none of its own"},
      {{"--prefix=/p"}, "the option \"--prefix=/p\" goes with --uninstall; the wizard takes none of its own"},
      {{"--wait=5"}, "the option \"--wait=5\" goes with --uninstall; the wizard takes none of its own"},
      {{"--dir", "C:\\Q"}, "the option \"--dir\" goes with --unattended or --uninstall; the wizard takes none of its own"},
      {{"--components"}, "the option \"--components\" goes with --unattended; the wizard takes none of its own"},
  };
  // Arguments[0] labels a failing case; every case here has at least one argument.
  for (const Case& C : Cases) EXPECT_EQ(setup::WizardArgumentProblem(C.Arguments), C.Problem) << C.Arguments[0];
}

}  // namespace
