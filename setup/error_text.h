#pragma once
// What the application's default error handler shows: the error's message
// with a full stop appended when it does not already end with one.
#include <string>

namespace setup {

inline constexpr const char* kApplicationTitle = "Quillet Setup";

inline std::string ErrorMessageText(const std::string& Message) {
  if (!Message.empty() && Message.back() == '.') return Message;
  return Message + ".";
}

}  // namespace setup
