#pragma once
// The folders of real test data made by other tools: the archive corpus and
// the Wine hives. Each is named by an environment variable, else by the build
// setting of the same name; a test that needs one skips when it is absent:
//
//   const std::string Dir = testsupport::ZipCorpusFolder();
//   if (Dir.empty()) GTEST_SKIP() << testsupport::ZipCorpusAbsent();
#include <cstdlib>
#include <filesystem>
#include <string>

#ifndef QUILLET_ZIP_CORPUS
#define QUILLET_ZIP_CORPUS ""
#endif
#ifndef QUILLET_WINE_HIVES
#define QUILLET_WINE_HIVES ""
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

inline std::string WineHivesFolder() { return FixtureFolder("QUILLET_WINE_HIVES", QUILLET_WINE_HIVES); }
inline std::string WineHivesAbsent() {
  return FixtureAbsent("QUILLET_WINE_HIVES", QUILLET_WINE_HIVES, "real Wine hives");
}

}  // namespace testsupport
