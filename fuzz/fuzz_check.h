#pragma once
// A property a fuzz target checks: when it does not hold, the target says
// which and aborts, so libFuzzer keeps the input as a crash.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzing {

[[noreturn]] inline void CheckFailed(const char* Condition, const std::string& What, const char* File, int Line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n  %s\n", File, Line, Condition, What.c_str());
  std::abort();
}

}  // namespace fuzzing

#define FUZZ_CHECK(Condition, What) \
  do {                              \
    if (!(Condition)) ::fuzzing::CheckFailed(#Condition, (What), __FILE__, __LINE__); \
  } while (false)
