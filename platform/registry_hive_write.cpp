// Writing a hive in Wine's text format: the preamble and the key sections.
#include "platform/registry_hive.h"

#include <cstdint>
#include <string>

namespace plat::hive {
namespace {

// Section text of a key written from the tree.
std::string FormatSection(const HiveKey& K) {
  std::string S = "[" + EscapeText(K.Path(), "[]") + "] ";
  // The seconds since 1970 in 32 bits, as Wine writes and reads them; the
  // time line carries the whole time, also one past 2106.
  S += std::to_string(static_cast<std::uint32_t>(UnixSecondsOfFileTime(K.FileTime)));
  S += "\n#time=" + HexNumber(K.FileTime) + "\n";
  if (K.Class) S += "#class=\"" + EscapeText(*K.Class, "\"") + "\"\n";
  if (K.IsLink) S += "#link\n";
  for (const std::string& L : K.Kept) S += L + "\n";
  for (const HiveValue& V : K.Values) S += FormatValue(V) + "\n";
  return S;
}

// The root key gets a section ("[]") like any other key when it needs one.
void WriteKeys(const HiveKey& K, bool FromTree, std::string& Out) {
  if (!FromTree && !K.Changed && !K.Raw.empty()) {
    Out += "\n";
    Out += K.Raw;
    if (Out.back() != '\n') Out += '\n';
  } else if ((FromTree || K.Changed) && K.NeedsSection()) {
    Out += "\n";
    Out += FormatSection(K);
  }
  for (const auto& Sub : K.SubKeys) WriteKeys(*Sub, FromTree, Out);
}

}  // namespace

std::string NewPreamble(std::string_view RootName, bool Win64) {
  std::string P = "WINE REGISTRY Version 2\n;; All keys relative to ";
  P += RootName;
  P += "\n\n#arch=";
  P += Win64 ? "win64" : "win32";
  P += "\n";
  return P;
}

std::string SerializeHive(const Hive& H, bool FromTree) {
  std::string Out = H.Preamble;
  if (!Out.empty() && Out.back() != '\n') Out += '\n';
  WriteKeys(H.Root, FromTree, Out);
  return Out;
}

}  // namespace plat::hive
