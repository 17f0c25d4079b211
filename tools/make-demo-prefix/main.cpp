// make-demo-prefix PATH: makes the synthetic demo prefix in PATH.
#include <cstdio>
#include <filesystem>
#include <string>

#include "demo_prefix.h"

#ifndef QUILLET_VERSION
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

int Usage(const std::string& Name, const std::string& Problem) {
  std::fprintf(stderr, "%s: %s\n\n", Name.c_str(), Problem.c_str());
  PrintUsage(stderr, Name);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string Name = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "make-demo-prefix";
  std::string Path;
  bool OptionsEnd = false;
  for (int I = 1; I < argc; ++I) {
    const std::string A = argv[I];
    if (!OptionsEnd && (A == "--help" || A == "-h")) {
      PrintUsage(stdout, Name);
      return 0;
    } else if (!OptionsEnd && A == "--version") {
      std::printf("%s %s\n", Name.c_str(), QUILLET_VERSION);
      return 0;
    } else if (!OptionsEnd && A == "--") {
      OptionsEnd = true;
    } else if (!OptionsEnd && A.size() > 1 && A[0] == '-') {
      return Usage(Name, "unknown option " + A);
    } else if (!Path.empty()) {
      return Usage(Name, "one PATH only (" + Path + " and " + A + " given)");
    } else {
      Path = A;
    }
  }
  if (Path.empty()) return Usage(Name, "no PATH given");
  try {
    demo::MakeDemoPrefix(Path);
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "%s: %s\n", Name.c_str(), Error.what());
    return 1;
  }
  std::printf("%s: made the demo prefix in %s\n", Name.c_str(), Path.c_str());
  return 0;
}
