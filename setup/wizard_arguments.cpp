/*
 * Checks the wizard's command line against a table of the toolkit's options. WizardArgumentProblem
 * gives the parser ToolkitArguments as its handler for foreign options, plus an operand handler
 * that always throws. ToolkitArguments says how many arguments an option takes, or throws a usage
 * error for an option of another mode. The first usage error is returned as text.
 */
#include "setup/wizard_arguments.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/command_line.h"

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

// The options of setup's other modes, named when given to the wizard (with
// their value after '=' or alone).
struct TModeOption {
  const char* FName;
  const char* FMode;
};
constexpr TModeOption kModeOptions[] = {{"--dir", "--unattended or --uninstall"},
                                        {"--components", "--unattended"},
                                        {"--prefix", "--uninstall"},
                                        {"--wait", "--uninstall"}};

bool StartsWith(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }

// The toolkit's option Argument is, or none.
const TToolkitOption* ToolkitOption(const std::string& Argument) {
  for (const TToolkitOption& Option : kToolkitOptions) {
    const std::size_t Length = std::strlen(Option.FName);
    // A bare name matches when its value follows or when it takes none. For example, "-reverse"
    // and "-style" match alone, while "-qmljsdebugger" matches only with "=" and a value.
    const bool Alone = Argument == Option.FName && (Option.FValueFollows || !Option.FValueAfterEquals);
    // The size test needs at least one character after '=': "-style=" matches nothing, while
    // "-style=x" matches.
    const bool WithEquals = Option.FValueAfterEquals && Argument.size() > Length + 1 &&
                            StartsWith(Argument, Option.FName) && Argument[Length] == '=';
    if (Alone || WithEquals) return &Option;
  }
  return nullptr;
}

// How many arguments from Rest's first on are the toolkit's (0: none).
std::size_t ToolkitArguments(const std::vector<std::string>& Rest) {
  const std::string& Argument = Rest.front();
  if (const TToolkitOption* Found = ToolkitOption(Argument)) {
    // A flag or the "=" form takes one argument: "-style=x" gives 1, while "-style x" gives 2.
    if (!Found->FValueFollows || Argument != Found->FName) return 1;
    if (Rest.size() == 1) throw plat::EUsage("the option \"" + Argument + "\" needs a value");
    return 2;
  }
  // Both "--prefix" and "--prefix=..." are refused with the mode they belong to; the appended "="
  // keeps a longer name such as "--prefixes" from being caught.
  for (const TModeOption& Mode : kModeOptions)
    if (Argument == Mode.FName || StartsWith(Argument, (std::string(Mode.FName) + "=").c_str()))
      throw plat::EUsage("the option \"" + Argument + "\" goes with " + Mode.FMode +
                         "; the wizard takes none of its own");
  return 0;
}

}  // namespace

std::string WizardArgumentProblem(const std::vector<std::string>& Arguments) {
  plat::TCommandLine Line;
  Line.Foreign(ToolkitArguments).Operands([](const std::string& Argument) {
    throw plat::EUsage("unexpected argument \"" + Argument + "\": the wizard takes no arguments of its own");
  });
  try {
    Line.Parse(Arguments);
  } catch (const plat::EUsage& Problem) {
    // Only usage errors become text; any other exception passes on to the caller.
    return Problem.Message();
  }
  return {};
}

}  // namespace setup
