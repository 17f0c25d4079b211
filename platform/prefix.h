#pragma once
// The Wine prefix the program works on: WINEPREFIX if set, else $HOME/.wine.
#include <optional>
#include <string>

namespace plat {

struct WinePrefix {
  std::string Root;    // host path of the prefix folder, no trailing slash
  bool Win64 = false;  // system.reg says #arch=win64
};

// The prefix in use. Discovered on first use; nullptr when there is none, in
// which case PrefixError() says which folder was looked at and how to make one.
const WinePrefix* CurrentPrefix();
const std::string& PrefixError();

// The prefix folder a host path lies in: the nearest folder above it that
// holds system.reg and dosdevices/ or drive_c/ (a path through dosdevices/x:
// finds the prefix above dosdevices). Empty when there is none.
std::string PrefixAround(const std::string& HostPath);

// Points the process at another prefix (tests, tools); an empty path forgets
// the current one so that the next use discovers it again from the environment.
void UsePrefix(const std::string& HostRoot);

}  // namespace plat
