/*
 * Splits text into lines that keep their endings, and into ';'-separated elements, for the
 * take-back code that rewrites files and values.
 */
#include "install/text_parts.h"

#include <cstddef>
#include <string>
#include <vector>

namespace install {

std::vector<TLineOfFile> LinesWithEndings(const std::string& Content) {
  std::vector<TLineOfFile> Lines;
  std::size_t Start = 0;
  for (std::size_t I = 0; I < Content.size(); ++I) {
    if (Content[I] != '\r' && Content[I] != '\n') continue;
    // CRLF counts as one two-byte ending and a lone CR or LF as one, so "a\r\nb" gives "a" with
    // "\r\n", then "b" with no ending.
    const std::size_t EndingLength = Content[I] == '\r' && I + 1 < Content.size() && Content[I + 1] == '\n' ? 2 : 1;
    Lines.push_back({Content.substr(Start, I - Start), Content.substr(I, EndingLength)});
    I += EndingLength - 1;
    Start = I + 1;
  }
  if (Start < Content.size()) Lines.push_back({Content.substr(Start), ""});
  return Lines;
}

std::vector<std::string> SemicolonElements(const std::string& Text) {
  std::vector<std::string> Parts;
  std::size_t Start = 0;
  for (;;) {
    const std::size_t End = Text.find(';', Start);
    // An empty text or a trailing ';' yields an empty element, so "" gives one empty part.
    Parts.push_back(Text.substr(Start, End == std::string::npos ? std::string::npos : End - Start));
    if (End == std::string::npos) return Parts;
    Start = End + 1;
  }
}

}  // namespace install
