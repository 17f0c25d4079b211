#include "setup/wizard_arguments.h"

#include <cstring>

namespace setup {

namespace {

struct TToolkitOption {
  const char* FName;
  bool FValueFollows;      // "-style NAME": the value is the next argument
  bool FValueAfterEquals;  // "-style=NAME"
};

// Qt's documented options of every application, the X11 ones included.
constexpr TToolkitOption kToolkitOptions[] = {
    {"-platform", true, false},     {"-platformpluginpath", true, false}, {"-platformtheme", true, false},
    {"-plugin", true, false},       {"-qwindowgeometry", true, false},    {"-qwindowicon", true, false},
    {"-qwindowtitle", true, false}, {"-reverse", false, false},           {"-session", true, false},
    {"-display", true, false},      {"-geometry", true, false},           {"-style", true, true},
    {"-stylesheet", true, true},    {"-widgetcount", false, false},       {"-qmljsdebugger", false, true},
};

// The options of setup's other modes, named when given to the wizard.
struct TModeOption {
  const char* FPrefix;
  const char* FMode;
};
constexpr TModeOption kModeOptions[] = {{"--dir=", "--unattended or --uninstall"},
                                        {"--components=", "--unattended"},
                                        {"--prefix=", "--uninstall"},
                                        {"--wait=", "--uninstall"}};

bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

}  // namespace

std::string WizardArgumentProblem(const std::vector<std::string>& Arguments) {
  for (std::size_t I = 0; I < Arguments.size(); ++I) {
    const std::string& Argument = Arguments[I];
    const TToolkitOption* Found = nullptr;
    for (const TToolkitOption& Option : kToolkitOptions) {
      const std::size_t Length = std::strlen(Option.FName);
      const bool Alone = Argument == Option.FName && (Option.FValueFollows || !Option.FValueAfterEquals);
      const bool WithEquals = Option.FValueAfterEquals && Argument.size() > Length + 1 &&
                              StartsWith(Argument, Option.FName) && Argument[Length] == '=';
      if (Alone || WithEquals) Found = &Option;
    }
    if (Found) {
      if (Found->FValueFollows && Argument == Found->FName) {
        if (I + 1 == Arguments.size()) return "the option \"" + Argument + "\" needs a value";
        ++I;
      }
      continue;
    }
    for (const TModeOption& Mode : kModeOptions)
      if (StartsWith(Argument, Mode.FPrefix))
        return "the option \"" + Argument + "\" goes with " + Mode.FMode + "; the wizard takes none of its own";
    if (!Argument.empty() && Argument[0] == '-') return "unknown option \"" + Argument + "\"";
    return "unexpected argument \"" + Argument + "\": the wizard takes no arguments of its own";
  }
  return {};
}

}  // namespace setup
