// make-demo-prefix PATH: makes the synthetic demo prefix in PATH.
#include <cstdio>
#include <cstring>

#include "demo_prefix.h"

int main(int argc, char** argv) {
  if (argc != 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fprintf(argc == 2 ? stdout : stderr,
                 "usage: make-demo-prefix PATH\n"
                 "Makes a small synthetic Wine prefix in PATH (a new or empty folder) with\n"
                 "Delphi 3 and Delphi 4 registered as their installers leave them, for\n"
                 "trying setup without a real installation: WINEPREFIX=PATH setup --unattended\n");
    return argc == 2 ? 0 : 2;
  }
  try {
    demo::MakeDemoPrefix(argv[1]);
  } catch (const std::exception& Error) {
    std::fprintf(stderr, "make-demo-prefix: %s\n", Error.what());
    return 1;
  }
  std::printf("make-demo-prefix: made the demo prefix in %s\n", argv[1]);
  return 0;
}
