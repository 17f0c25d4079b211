// The headless desktop: a message box's text is written to standard error
// and the box answers its default button; "open" starts xdg-open directly (no shell),
// detached, with a file as its host path and a URL as it is.
#include "platform/desktop.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/path_lookup.h"

extern char** environ;

namespace plat {
namespace {

// The buttons of a message box style, in the order they are shown.
std::vector<int> Buttons(unsigned style) {
  switch (style & 0x0F) {
    case mbOKCancel: return {idOK, idCancel};
    case mbAbortRetryIgnore: return {idAbort, idRetry, idIgnore};
    case mbYesNoCancel: return {idYes, idNo, idCancel};
    case mbYesNo: return {idYes, idNo};
    case mbRetryCancel: return {idRetry, idCancel};
    default: return {idOK};
  }
}

// "scheme:..." with a scheme of two or more characters (one letter is a drive).
bool IsUrl(const std::string& target) {
  std::size_t colon = target.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(target[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(target[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

// Shell-style results: above 32 for success.
constexpr int kOpenSucceeded = 42;
constexpr int kOpenFileNotFound = 2;
constexpr int kOpenNoHandler = 31;

Desktop gHeadless;
std::atomic<Desktop*> gCurrent{nullptr};

}  // namespace

int Desktop::MessageBox(const std::string& Text, const std::string& /*Caption*/, unsigned Style) {
  std::vector<int> buttons = Buttons(Style);
  std::size_t index = (Style >> 8) & 0x0F;  // mbDefButton2 picks the second
  if (index >= buttons.size()) index = 0;
  // The text alone, as a console program says it: the caption is the
  // program's title and nobody is there to press a button. The text is ANSI;
  // the terminal speaks UTF-8.
  std::fprintf(stderr, "%s\n", AnsiToUtf8(Text).c_str());
  std::fflush(stderr);
  return buttons[index];
}

void Desktop::Beep() {
  if (::isatty(STDERR_FILENO)) {
    std::fputc('\a', stderr);
    std::fflush(stderr);
  }
}

int Desktop::ShellOpen(const std::string& Target) {
  std::string argument;
  if (IsUrl(Target)) {
    argument = Target;
  } else {
    detail::Lookup L = detail::LookupWindowsPath(Target);
    struct stat st{};
    if (L.Resolved.Error != kErrSuccess || L.Resolved.IsDevice || ::stat(L.Resolved.Host.c_str(), &st) != 0)
      return kOpenFileNotFound;
    argument = L.Resolved.Host;
  }
  // The opener runs in its own session and is not waited for: in its generic
  // mode it runs the viewer in the foreground, which would hold the caller
  // until the viewer is closed. Only a failure to start it is reported.
  std::string program = "xdg-open";
  char* argv[] = {program.data(), argument.data(), nullptr};
  posix_spawnattr_t attributes;
  if (::posix_spawnattr_init(&attributes) != 0) return kOpenNoHandler;
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  const int started = ::posix_spawnp(&pid, program.c_str(), nullptr, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  if (started != 0) return kOpenNoHandler;
  // Someone must collect its exit status, or it stays behind as a zombie.
  std::thread([pid] {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return kOpenSucceeded;
}

Desktop& CurrentDesktop() {
  Desktop* d = gCurrent.load();
  return d != nullptr ? *d : gHeadless;
}

void SetDesktop(Desktop* Implementation) { gCurrent.store(Implementation); }

}  // namespace plat
