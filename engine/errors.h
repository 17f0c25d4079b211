#pragma once
// The engine's exception tree. Every class stands for one numbered message of
// the engine's message table: the number travels as ErrorCode, the text is
// looked up when the exception is made. ArClassifyError turns any exception
// into the (error class, error code) pair reported for a failed entry.
#include <cstdint>
#include <exception>
#include <string>

#include "platform/exceptions.h"

namespace ar {

class EArException : public plat::Exception {
 public:
  // A literal message without a table id (ErrorCode 0).
  explicit EArException(std::string Message, std::int32_t Code = 0)
      : plat::Exception(std::move(Message)), ErrorCode(Code) {}
  std::int32_t ErrorCode;

 protected:
  struct FromTable {};
  // Message fetched from the engine table by its id.
  EArException(FromTable, std::int32_t Code);
};

class EArZipException : public EArException {
 public:
  using EArException::EArException;
};

#define AR_DECLARE_ENGINE_ERROR(Name, Base) \
  class Name : public Base {                \
   public:                                  \
    Name();                                 \
  };

AR_DECLARE_ENGINE_ERROR(EArZipVersion, EArZipException)         // 1
AR_DECLARE_ENGINE_ERROR(EArZipInvalidMethod, EArZipException)   // 2
AR_DECLARE_ENGINE_ERROR(EArZipNoExtraction, EArZipException)    // 3
AR_DECLARE_ENGINE_ERROR(EArZipInvalidPassword, EArZipException) // 4
AR_DECLARE_ENGINE_ERROR(EArZipNoInsertion, EArZipException)     // 5
AR_DECLARE_ENGINE_ERROR(EArZipInvalidFactor, EArZipException)   // 6
AR_DECLARE_ENGINE_ERROR(EArZipBadSpanStream, EArZipException)   // 13
AR_DECLARE_ENGINE_ERROR(EArZipSpanOverwrite, EArZipException)   // 15
AR_DECLARE_ENGINE_ERROR(EArNoSuchDirectory, EArException)       // 19
AR_DECLARE_ENGINE_ERROR(EArZipInflateBlock, EArZipException)    // 20
AR_DECLARE_ENGINE_ERROR(EArBadStream, EArException)             // 21
AR_DECLARE_ENGINE_ERROR(EArZipBadCRC, EArZipException)          // 23
AR_DECLARE_ENGINE_ERROR(EArFileNotFound, EArException)          // 25
AR_DECLARE_ENGINE_ERROR(EArNoArchive, EArException)             // 27
AR_DECLARE_ENGINE_ERROR(EArReadError, EArZipException)          // 29

#undef AR_DECLARE_ENGINE_ERROR

// 28: "Invalid file - not a PKZip file". Raised for an archive, it names the
// file in its detail, with the system's reason when there is one:
// "Invalid file - not a PKZip file (C:\x\a.zip)". Raised for data inside
// an entry (whose failure names the entry) it has no detail.
class EArZipInvalid : public EArZipException {
 public:
  EArZipInvalid();
  explicit EArZipInvalid(const std::string& FileName, plat::WinError Reason = plat::kErrSuccess);
  // Whether the message names the archive's file already.
  bool NamesFile() const { return FNamesFile; }

 private:
  bool FNamesFile = false;
};

// 9: a request refused; Detail, when given, says what was not there.
class EArUserAbort : public EArException {
 public:
  EArUserAbort();
  explicit EArUserAbort(const std::string& Detail);
};

// The virtual memory stream's errors carry the values their message is
// formatted with (%d an integer, %s a text, in order).
class EArVMSInvalidOrigin : public EArZipException {
 public:
  explicit EArVMSInvalidOrigin(int Origin);
};
class EArVMSErrorOpenSwap : public EArZipException {
 public:
  explicit EArVMSErrorOpenSwap(const std::string& SwapFileName);
};
class EArVMSSeekFail : public EArZipException {
 public:
  explicit EArVMSSeekFail(const std::string& SwapFileName);
};
class EArVMSReadFail : public EArZipException {
 public:
  EArVMSReadFail(int Count, const std::string& SwapFileName);
};
class EArVMSWriteFail : public EArZipException {
 public:
  EArVMSWriteFail(int Count, const std::string& SwapFileName);
};

// Raised only by the string table reader.
class EStrResourceError : public plat::Exception {
 public:
  using plat::Exception::Exception;
};

// The family of an error reported for one entry.
enum class TArErrorClass : std::uint8_t {
  ecEngine = 0,      // an engine exception
  ecInOut = 1,       // a platform input/output error with a system code
  ecFiler = 2,       // a stream read or write error
  ecFileCreate = 3,  // a file could not be created
  ecFileOpen = 4,    // a file could not be opened
  ecOther = 5,       // anything else
};

void ArClassifyError(const std::exception& E, TArErrorClass& ErrorClass, std::int32_t& ErrorCode);
// Classifies the exception being handled (call inside a catch block; a
// non-standard exception gives ecOther, 0).
void ArClassifyCurrentError(TArErrorClass& ErrorClass, std::int32_t& ErrorCode);

// The name of an error class ("ecEngine", ...), for reports.
const char* ArErrorClassName(TArErrorClass ErrorClass);

}  // namespace ar
