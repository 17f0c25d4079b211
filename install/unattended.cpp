#include "install/unattended.h"

#include <cstdio>
#include <cstring>

namespace install {

bool WantsUnattended(int argc, char** argv) {
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--unattended") == 0 || std::strcmp(argv[i], "--help") == 0) return true;
  return false;
}

int RunUnattended(int, char**) {
  std::fprintf(stderr, "setup: the unattended run is not built yet\n");
  return 2;
}

}  // namespace install
