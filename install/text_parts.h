#pragma once
// Texts made of parts: a file's lines with their own line endings, and the
// ';'-separated elements of a search path or a palette page.
#include <string>
#include <vector>

namespace install {

struct TLineOfFile {
  std::string Text, Ending;  // Ending: "\r\n", "\r", "\n", or empty for a last line without one
};

// The lines of a text; a line ends at CR LF, CR or LF, and a final line
// without an ending still counts. Joining Text + Ending of every line gives
// the content back byte for byte.
std::vector<TLineOfFile> LinesWithEndings(const std::string& Content);

// The elements of a ';'-separated text, empty ones included ("a;" gives "a"
// and ""; the empty text gives one empty element).
std::vector<std::string> SemicolonElements(const std::string& Text);

}  // namespace install
