#pragma once
// The arguments the wizard takes: Qt's own options, as QGuiApplication and
// QApplication document them, and nothing else (--log, --version and the
// unattended modes are dealt with before). Anything else is refused before a
// window opens. Plain C++, so that the table can be checked without Qt.
#include <string>
#include <vector>

namespace setup {

// Empty text when every argument is one the wizard takes; otherwise what is
// wrong with the first that is not (without "setup: ").
std::string WizardArgumentProblem(const std::vector<std::string>& Arguments);

}  // namespace setup
