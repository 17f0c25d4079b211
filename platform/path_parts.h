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

}  // namespace plat
