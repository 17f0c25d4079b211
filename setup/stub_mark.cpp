// The mark that makes this program a setup stub for the packer: the version
// it was built at, in a section of its own that stripping keeps.
#include "install/stub_mark.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

QUILLET_DEFINE_STUB_MARK(QUILLET_VERSION)
