#pragma once
// The synthetic demo prefix: a Wine prefix as a user with Delphi 3 and Delphi 4
// installed (32-bit programs in a 64-bit prefix) would have it, small enough to
// be made in a moment, for trying setup and for tests.
#include <stdexcept>
#include <string>

namespace demo {

class PrefixError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Where the two IDEs live, as their installers left them (Windows paths).
inline constexpr const char* kDelphi3Root = "C:\\Program Files (x86)\\Borland\\Delphi 3";
inline constexpr const char* kDelphi4Root = "C:\\Program Files (x86)\\Borland\\Delphi4";

// Makes the prefix in HostRoot, which must not exist or be an empty folder
// (a real prefix is never overwritten). Raises PrefixError naming what failed.
void MakeDemoPrefix(const std::string& HostRoot);

}  // namespace demo
