#pragma once
// An environment variable changed for the life of the object: its earlier
// value, or its absence, comes back when the object goes.
#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace testsupport {

class ScopedEnv {
 public:
  // Keeps the variable as it is until Set changes it.
  explicit ScopedEnv(const char* Name) : FName(Name) {
    if (const char* Old = std::getenv(Name)) FSaved = Old;
  }
  // Value nullptr unsets the variable.
  ScopedEnv(const char* Name, const char* Value) : ScopedEnv(Name) { Set(Value); }
  ~ScopedEnv() { Set(FSaved ? FSaved->c_str() : nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void Set(const char* Value) {
    if (Value != nullptr) ::setenv(FName.c_str(), Value, 1);
    else ::unsetenv(FName.c_str());
  }
  void Set(const std::string& Value) { Set(Value.c_str()); }

 private:
  std::string FName;
  std::optional<std::string> FSaved;
};

}  // namespace testsupport
