#pragma once
// The engine's exception tree. Every class stands for one numbered message of
// the engine's message table: the number travels as ErrorCode, the text is
// looked up when the exception is made. ArClassifyError turns any exception
// into the (error class, error code) pair reported for a failed entry.
#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "platform/exceptions.h"

namespace ar {

class EArException : public plat::Exception {
 public:
  // A literal message without a table id (ErrorCode 0).
  explicit EArException(std::string Message, std::int32_t Code = 0, std::string Detail = {})
      : plat::Exception(std::move(Message)), ErrorCode(Code), FDetail(std::move(Detail)) {}
  std::int32_t ErrorCode;
  // Which check raised the error, for tests and the run log: one message
  // may stand for several checks. Never part of the message; empty when the
  // message says it all.
  const std::string& Detail() const { return FDetail; }

 protected:
  struct FromTable {};
  // Message fetched from the engine table by its id.
  EArException(FromTable, std::int32_t Code);
  void SetDetail(std::string Detail) { FDetail = std::move(Detail); }

 private:
  std::string FDetail;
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

// The check that found an archive, or an entry's data, invalid. The user
// sees the one "not a PKZip file" message whatever the check; the reason,
// the error's detail, tells the checks apart.
enum class TArInvalidReason {
  LocalHeaderSignature,    // a local header without its signature
  CentralHeaderSignature,  // a central directory header without its signature
  EndRecordSignature,      // an end record without its signature
  NoEndRecord,             // no end record anywhere in the file
  EndRecordOutOfReach,     // no end record as near the end of the file as one must be
  EntryCount,              // a set's directory holds more entries than its end record counts
  ShrinkCodeSize,          // a shrink code size above 13 bits
  ShrinkString,            // a shrink string longer than any the code table holds
  FollowerCount,           // a reduce follower set of more than 32 bytes
  TreeTooManyValues,       // a Shannon-Fano tree description of more values than the tree has
  TreeTooFewValues,        // a Shannon-Fano tree description of fewer values than the tree has
};

const char* ArInvalidReasonName(TArInvalidReason Reason);

// 28: "Invalid file - not a PKZip file". Raised for an archive, it names the
// file in its detail, with the system's reason when there is one:
// "Invalid file - not a PKZip file (C:\x\a.zip)". Raised for data inside
// an entry (whose failure names the entry) it has no detail.
class EArZipInvalid : public EArZipException {
 public:
  explicit EArZipInvalid(TArInvalidReason Reason);
  EArZipInvalid(const std::string& FileName, TArInvalidReason Reason, plat::WinError Error = plat::kErrSuccess);
  // Whether the message names the archive's file already.
  bool NamesFile() const { return FNamesFile; }
  TArInvalidReason Reason() const { return FReason; }
  // The same error, naming the archive's file.
  EArZipInvalid NamingFile(const std::string& FileName) const { return EArZipInvalid(FileName, FReason); }

 private:
  TArInvalidReason FReason;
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

// The detail of an engine error (see EArException::Detail), else empty; the
// same of the exception being handled (inside a catch block).
std::string ArErrorDetail(const std::exception& E);
std::string ArCurrentErrorDetail();

void ArClassifyError(const std::exception& E, TArErrorClass& ErrorClass, std::int32_t& ErrorCode);
// Classifies the exception being handled (call inside a catch block; a
// non-standard exception gives ecOther, 0).
void ArClassifyCurrentError(TArErrorClass& ErrorClass, std::int32_t& ErrorCode);

// The name of an error class ("ecEngine", ...), for reports.
const char* ArErrorClassName(TArErrorClass ErrorClass);

}  // namespace ar
