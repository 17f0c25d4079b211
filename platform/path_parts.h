#pragma once
// The one split of a path into the parts between its separators ('\' unless
// told otherwise), empty parts included, so that callers decide what a
// doubled or trailing separator means: "a\\b\" gives "a", "", "b", "".
#include <cstddef>
#include <string_view>
#include <vector>

namespace plat {

template <class TChar>
std::vector<std::basic_string_view<TChar>> SplitPathParts(std::basic_string_view<TChar> Path,
                                                          std::basic_string_view<TChar> Separators) {
  std::vector<std::basic_string_view<TChar>> Parts;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t End = Path.find_first_of(Separators, Start);
    if (End == std::basic_string_view<TChar>::npos) {
      Parts.push_back(Path.substr(Start));
      return Parts;
    }
    Parts.push_back(Path.substr(Start, End - Start));
    Start = End + 1;
  }
}

inline std::vector<std::string_view> SplitPathParts(std::string_view Path, std::string_view Separators = "\\") {
  return SplitPathParts<char>(Path, Separators);
}

inline std::vector<std::u16string_view> SplitPathParts(std::u16string_view Path) {
  return SplitPathParts<char16_t>(Path, u"\\");
}

// The part of a path before its last separator (the folder of a file), empty
// when there is none: "C:\A\b.txt" gives "C:\A".
inline std::string_view FolderPart(std::string_view Path, std::string_view Separators = "\\") {
  const std::size_t Cut = Path.find_last_of(Separators);
  return Cut == std::string_view::npos ? std::string_view() : Path.substr(0, Cut);
}

// The part of a path after its last separator (a file's bare name), the
// whole path when there is none: "C:\A\b.txt" gives "b.txt".
inline std::string_view NamePart(std::string_view Path, std::string_view Separators = "\\") {
  const std::size_t Cut = Path.find_last_of(Separators);
  return Cut == std::string_view::npos ? Path : Path.substr(Cut + 1);
}

}  // namespace plat
