// Splitting a path at its separators: every part, the folder and the bare name.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/path_parts.h"

namespace {

// SplitPathParts cuts at every character listed in Separators and keeps empty parts: "a\\\\b\\"
// gives "a", "", "b", "" because a doubled separator and a trailing one each close an empty part,
// and an empty path is one empty part.
TEST(PathParts, SplitKeepsEveryPartEmptyOnesToo) {
  struct Case {
    const char* Path;
    const char* Separators;
    std::vector<std::string_view> Parts;
  };
  const Case Cases[] = {
      {"C:\\A\\b.txt", "\\", {"C:", "A", "b.txt"}},
      {"a\\\\b\\", "\\", {"a", "", "b", ""}},
      {"", "\\", {""}},
      {"a/b\\c", "/\\", {"a", "b", "c"}},
      {"a/b", "\\", {"a/b"}},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(plat::SplitPathParts(C.Path, C.Separators), C.Parts);
  }
}

// FolderPart is what comes before the last listed separator and NamePart what comes after it; with
// no separator the folder is empty, so with ':' listed "C:x.bpl" splits into "C" and "x.bpl".
TEST(PathParts, FolderAndNameAreEitherSideOfTheLastSeparator) {
  struct Case {
    const char* Path;
    const char* Separators;
    const char* Folder;
    const char* Name;
  };
  const Case Cases[] = {
      {"C:\\Quillet\\Uninstall.txt", "\\", "C:\\Quillet", "Uninstall.txt"},
      {"C:\\Quillet\\", "\\", "C:\\Quillet", ""},
      {"C:\\x.hlp", "\\", "C:", "x.hlp"},
      {"bare.txt", "\\", "", "bare.txt"},
      {"", "\\", "", ""},
      {"D3/sub\\x.bpl", "/\\:", "D3/sub", "x.bpl"},
      {"C:x.bpl", "/\\:", "C", "x.bpl"},
      {"a/b/c", "\\", "", "a/b/c"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Path);
    EXPECT_EQ(plat::FolderPart(C.Path, C.Separators), C.Folder);
    EXPECT_EQ(plat::NamePart(C.Path, C.Separators), C.Name);
  }
}

}  // namespace
