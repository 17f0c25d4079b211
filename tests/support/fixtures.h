#pragma once
// The folders of real test data made by other tools: the archive corpus and
// the hives of Wine 8 and Wine 10 prefixes. Each is named by an environment
// variable, else by the build setting of the same name; a test that needs one
// skips when it is absent:
//
//   const std::string Dir = testsupport::ZipCorpusFolder();
//   if (Dir.empty()) GTEST_SKIP() << testsupport::ZipCorpusAbsent();
//
// A test over real hives runs once per Wine release, parameterised by
// kWineHiveSets, and each instance skips on its own.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#ifndef QUILLET_ZIP_CORPUS
#define QUILLET_ZIP_CORPUS ""
#endif
#ifndef QUILLET_WINE_HIVES
#define QUILLET_WINE_HIVES ""
#endif
#ifndef QUILLET_WINE10_HIVES
#define QUILLET_WINE10_HIVES ""
#endif

namespace testsupport {

// The folder Variable names (the environment first, then Configured), or
// empty text when neither names an existing folder.
inline std::string FixtureFolder(const char* Variable, const char* Configured) {
  const char* Env = std::getenv(Variable);
  const std::string Folder = Env != nullptr && *Env != '\0' ? Env : Configured;
  std::error_code Error;
  if (Folder.empty() || !std::filesystem::is_directory(Folder, Error)) return {};
  return Folder;
}

// Why FixtureFolder found nothing, for the skip message.
inline std::string FixtureAbsent(const char* Variable, const char* Configured, const char* Holds) {
  const char* Env = std::getenv(Variable);
  const std::string Folder = Env != nullptr && *Env != '\0' ? Env : Configured;
  if (Folder.empty()) return std::string(Variable) + " is not set: no " + Holds;
  return std::string(Variable) + " names " + Folder + ", which is not a folder: no " + Holds;
}

inline std::string ZipCorpusFolder() { return FixtureFolder("QUILLET_ZIP_CORPUS", QUILLET_ZIP_CORPUS); }
inline std::string ZipCorpusAbsent() {
  return FixtureAbsent("QUILLET_ZIP_CORPUS", QUILLET_ZIP_CORPUS, "archives made by other tools");
}

// The hives of one Wine release's fresh prefix, and where they are named.
struct THiveSet {
  const char* FWine;  // also the test's name: Wine8, Wine10
  const char* FVariable;
  const char* FConfigured;
};
inline constexpr THiveSet kWineHiveSets[] = {{"Wine8", "QUILLET_WINE_HIVES", QUILLET_WINE_HIVES},
                                             {"Wine10", "QUILLET_WINE10_HIVES", QUILLET_WINE10_HIVES}};

inline std::string HiveSetFolder(const THiveSet& Set) { return FixtureFolder(Set.FVariable, Set.FConfigured); }
inline std::string HiveSetAbsent(const THiveSet& Set) {
  return FixtureAbsent(Set.FVariable, Set.FConfigured, (std::string("real ") + Set.FWine + " hives").c_str());
}
// For INSTANTIATE_TEST_SUITE_P: each instance named after its release.
struct THiveSetName {
  template <class TInfo>
  std::string operator()(const TInfo& Info) const {
    return Info.param.FWine;
  }
};

}  // namespace testsupport
