#include <cstdio>

#include "install/unattended.h"

int main(int argc, char** argv) {
  if (install::WantsUnattended(argc, argv)) return install::RunUnattended(argc, argv);
  std::fprintf(stderr, "setup: the windows are not built yet; use --unattended (see --help)\n");
  return 2;
}
