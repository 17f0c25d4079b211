#pragma once
// The exception families the rest of the program distinguishes: a base class
// carrying the message, input/output errors with an operating-system code, and
// the stream errors (read/write failures, file open and file create failures).
#include <exception>
#include <string>
#include <utility>

#include "platform/win_errors.h"

namespace plat {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// An input/output operation refused by the system; ErrorCode is the Windows code.
class EInOutError : public Exception {
 public:
  EInOutError(std::string message, WinError code) : Exception(std::move(message)), ErrorCode(code) {}
  WinError ErrorCode;
};

// Any other failed system call (registry, shell); ErrorCode is the Windows code.
class EOSError : public Exception {
 public:
  EOSError(std::string message, WinError code) : Exception(std::move(message)), ErrorCode(code) {}
  WinError ErrorCode;
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};
class EFilerError : public EStreamError {
 public:
  using EStreamError::EStreamError;
};
// "Stream read error": a read that could not deliver every byte asked for.
class EReadError : public EFilerError {
 public:
  EReadError() : EFilerError("Stream read error") {}
  using EFilerError::EFilerError;
};
// "Stream write error": a write that could not store every byte given.
class EWriteError : public EFilerError {
 public:
  EWriteError() : EFilerError("Stream write error") {}
  using EFilerError::EFilerError;
};
// The system's reason for a failure, on a line below the fixed text; nothing
// when there is no reason to give.
inline std::string ReasonBelow(WinError code) { return code == kErrSuccess ? std::string() : "\n" + WinErrorText(code); }

// "Cannot create file %s" with the file's name; OSErrorCode says why (on the
// line below). A
// reason, when given, follows the name ("...: it is not a regular file").
class EFCreateError : public EStreamError {
 public:
  EFCreateError(const std::string& fileName, WinError code)
      : EStreamError("Cannot create file " + fileName + ReasonBelow(code)), OSErrorCode(code) {}
  EFCreateError(const std::string& fileName, WinError code, const std::string& reason)
      : EStreamError("Cannot create file " + fileName + ": " + reason), OSErrorCode(code) {}
  WinError OSErrorCode;
};
// "Cannot open file %s" with the file's name; OSErrorCode says why (on the
// line below). A
// reason, when given, follows the name ("...: it is not a regular file").
class EFOpenError : public EStreamError {
 public:
  EFOpenError(const std::string& fileName, WinError code)
      : EStreamError("Cannot open file " + fileName + ReasonBelow(code)), OSErrorCode(code) {}
  EFOpenError(const std::string& fileName, WinError code, const std::string& reason)
      : EStreamError("Cannot open file " + fileName + ": " + reason), OSErrorCode(code) {}
  WinError OSErrorCode;
};

}  // namespace plat
