// make-demo-prefix PATH: makes the synthetic demo prefix in PATH.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "demo_prefix.h"
#include "platform/command_line.h"

#ifndef QUILLET_VERSION
// The version that --version prints when the build does not define QUILLET_VERSION.
#define QUILLET_VERSION "unknown"
#endif

namespace {

// The usage text, with the name the program was started by.
void PrintUsage(std::FILE* To, const std::string& Name) {
  std::fprintf(To,
               "usage: %s PATH\n"
               "       %s --help | --version\n"
               "Makes a small synthetic Wine prefix in PATH (a new or empty folder) with\n"
               "Delphi 3 and Delphi 4 registered as their installers leave them, for\n"
               "trying setup without a real installation: WINEPREFIX=PATH setup --unattended\n"
               "A PATH that begins with '-' follows --.\n"
               "Exit status: 0 made, 1 the prefix could not be made, 2 the command is wrong.\n",
               Name.c_str(), Name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string Name = plat::ProgramName(argc, argv, "make-demo-prefix");
  std::string Path;
  bool Help = false, Version = false;
  plat::TCommandLine Line;
  // The handlers only set flags, and the checks after parsing decide what happens, so a PATH given
  // together with --help still makes nothing.
  Line.Final({"--help", "-h"}, [&] { Help = true; })
      .Final({"--version"}, [&] { Version = true; })
      .Operands([&](const std::string& A) {
        // A second operand throws from inside Parse, and the catch below turns that into exit
        // status 2.
        if (!Path.empty()) throw plat::EUsage("one PATH only (" + Path + " and " + A + " given)");
        Path = A;
      });
  try {
    // Adding min(argc, 1) skips the program name, and when argc is 0 the range is empty instead of
    // starting past the end of argv.
    Line.Parse(std::vector<std::string>(argv + std::min(argc, 1), argv + argc));
    // A missing PATH is an error only when neither --help nor --version was given.
    if (!Help && !Version && Path.empty()) throw plat::EUsage("no PATH given");
  } catch (const plat::EUsage& Problem) {
    plat::ReportUsageError(Name, Problem.Message());
    return 2;
  }
  // Help is checked before Version, so when both flags are set the usage is printed.
  if (Help) {
    PrintUsage(stdout, Name);
    return 0;
  }
  if (Version) {
    std::printf("%s %s\n", Name.c_str(), QUILLET_VERSION);
    return 0;
  }
  // Any std::exception from making the prefix, PrefixError included, becomes one message line and
  // exit status 1, as the usage text promises.
  try {
    demo::MakeDemoPrefix(Path);
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "%s: %s\n", Name.c_str(), Error.what());
    return 1;
  }
  std::printf("%s: made the demo prefix in %s\n", Name.c_str(), Path.c_str());
  return 0;
}
