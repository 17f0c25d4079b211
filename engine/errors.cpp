/*
 * Builds the engine's exceptions, taking each message from the engine message table by its code,
 * and sometimes adding the file name, system error text or format arguments. The ids of the
 * invalid-archive reasons become readable detail text. Helpers sort any exception into an error
 * class and a numeric code, and read back the detail of the exception that is being handled. The
 * classify and detail helpers that work on the current exception rethrow it inside a try block to
 * reach its type.
 */
#include "engine/errors.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "engine/constants.h"
#include "engine/string_resource.h"
#include "engine/utils.h"

namespace ar {

// The message text is looked up once, when the exception is built, and the code is kept so callers
// can classify the error without parsing the text.
EArException::EArException(FromTable, std::int32_t Code)
    : plat::Exception(ArEngineMessages().MessageText(Code)), ErrorCode(Code) {}

// Each use defines a default constructor that passes its fixed message code to the base class
// through the table-lookup constructor.
#define AR_DEFINE_ENGINE_ERROR(Name, Base, Code) \
  Name::Name() : Base(FromTable{}, Code) {}

AR_DEFINE_ENGINE_ERROR(EArZipVersion, EArZipException, kArMsgZipVersion)
AR_DEFINE_ENGINE_ERROR(EArZipInvalidMethod, EArZipException, kArMsgZipInvalidMethod)
AR_DEFINE_ENGINE_ERROR(EArZipNoExtraction, EArZipException, kArMsgZipNoExtraction)
AR_DEFINE_ENGINE_ERROR(EArZipInvalidPassword, EArZipException, kArMsgZipInvalidPassword)
AR_DEFINE_ENGINE_ERROR(EArZipNoInsertion, EArZipException, kArMsgZipNoInsertion)
AR_DEFINE_ENGINE_ERROR(EArZipInvalidFactor, EArZipException, kArMsgZipInvalidFactor)
AR_DEFINE_ENGINE_ERROR(EArZipBadSpanStream, EArZipException, kArMsgBadSpanStream)
AR_DEFINE_ENGINE_ERROR(EArZipSpanOverwrite, EArZipException, kArMsgSpanOverwrite)
AR_DEFINE_ENGINE_ERROR(EArNoSuchDirectory, EArException, kArMsgNoSuchDirectory)
AR_DEFINE_ENGINE_ERROR(EArZipInflateBlock, EArZipException, kArMsgInflateBlock)
AR_DEFINE_ENGINE_ERROR(EArBadStream, EArException, kArMsgBadStream)
AR_DEFINE_ENGINE_ERROR(EArZipBadCRC, EArZipException, kArMsgBadCRC)
AR_DEFINE_ENGINE_ERROR(EArFileNotFound, EArException, kArMsgFileNotFound)
AR_DEFINE_ENGINE_ERROR(EArNoArchive, EArException, kArMsgNoArchive)
AR_DEFINE_ENGINE_ERROR(EArReadError, EArZipException, kArMsgReadError)

#undef AR_DEFINE_ENGINE_ERROR

const char* ArInvalidReasonName(TArInvalidReason Reason) {
  // Each reason maps to one fixed string, which becomes the exception's detail, not its message.
  switch (Reason) {
    case TArInvalidReason::LocalHeaderSignature: return "local header without its signature";
    case TArInvalidReason::CentralHeaderSignature: return "central directory header without its signature";
    case TArInvalidReason::EndRecordSignature: return "end record without its signature";
    case TArInvalidReason::NoEndRecord: return "no end record in the file";
    case TArInvalidReason::EndRecordOutOfReach: return "no end record near the end of the file";
    case TArInvalidReason::EntryCount: return "more directory entries than the end record counts";
    case TArInvalidReason::ShrinkCodeSize: return "shrink code size above 13 bits";
    case TArInvalidReason::ShrinkString: return "shrink string longer than the code table";
    case TArInvalidReason::FollowerCount: return "more than 32 followers in a follower set";
    case TArInvalidReason::TreeTooManyValues: return "Shannon-Fano tree description of too many values";
    case TArInvalidReason::TreeTooFewValues: return "Shannon-Fano tree description of too few values";
  }
  // Reached only for a value outside the listed enumerators, for example one made by a cast.
  return "invalid archive";
}

// The message is the table text alone, and the reason appears only in the detail.
EArZipInvalid::EArZipInvalid(TArInvalidReason Reason)
    : EArZipException(FromTable{}, kArMsgZipInvalid), FReason(Reason) {
  SetDetail(ArInvalidReasonName(Reason));
}
// The message becomes the table text followed by the shown path in parentheses, plus ": " and the
// system error text when Error is not kErrSuccess. The reason name goes into the detail, and
// FNamesFile records that the file is already named.
EArZipInvalid::EArZipInvalid(const std::string& FileName, TArInvalidReason Reason, plat::WinError Error)
    : EArZipException(ArEngineMessages().MessageText(kArMsgZipInvalid) + " (" + ArShownPath(FileName) +
                          (Error != plat::kErrSuccess ? ": " + plat::WinErrorText(Error) : std::string()) + ")",
                      kArMsgZipInvalid, ArInvalidReasonName(Reason)),
      FReason(Reason),
      FNamesFile(true) {}

EArUserAbort::EArUserAbort() : EArException(FromTable{}, kArMsgUserAbort) {}
// Puts the caller's explanation in parentheses after the table text but keeps the same code, so
// classification treats both forms alike.
EArUserAbort::EArUserAbort(const std::string& Detail)
    : EArException(ArEngineMessages().MessageText(kArMsgUserAbort) + " (" + Detail + ")", kArMsgUserAbort) {}

namespace {
// Fills the table text for Code with Args in order. The swap-file errors below pass a count and
// then the file name, or the file name alone.
std::string Formatted(std::int32_t Code, const std::vector<std::string>& Args) {
  return ArFormat(ArEngineMessages().MessageText(Code), Args);
}
}  // namespace

EArVMSInvalidOrigin::EArVMSInvalidOrigin(int Origin)
    : EArZipException(Formatted(kArMsgVMSInvalidOrigin, {std::to_string(Origin)}), kArMsgVMSInvalidOrigin) {}
EArVMSErrorOpenSwap::EArVMSErrorOpenSwap(const std::string& SwapFileName)
    : EArZipException(Formatted(kArMsgVMSErrorOpenSwap, {SwapFileName}), kArMsgVMSErrorOpenSwap) {}
EArVMSSeekFail::EArVMSSeekFail(const std::string& SwapFileName)
    : EArZipException(Formatted(kArMsgVMSSeekFail, {SwapFileName}), kArMsgVMSSeekFail) {}
EArVMSReadFail::EArVMSReadFail(int Count, const std::string& SwapFileName)
    : EArZipException(Formatted(kArMsgVMSReadFail, {std::to_string(Count), SwapFileName}), kArMsgVMSReadFail) {}
EArVMSWriteFail::EArVMSWriteFail(int Count, const std::string& SwapFileName)
    : EArZipException(Formatted(kArMsgVMSWriteFail, {std::to_string(Count), SwapFileName}), kArMsgVMSWriteFail) {}

// Exceptions that are not engine exceptions carry no detail, so the result is empty for them.
std::string ArErrorDetail(const std::exception& E) {
  const auto* Engine = dynamic_cast<const EArException*>(&E);
  return Engine != nullptr ? Engine->Detail() : std::string();
}

std::string ArCurrentErrorDetail() {
  // Rethrowing with no exception in flight would call std::terminate, so the empty result is
  // returned before the rethrow.
  if (!std::current_exception()) return {};
  try {
    throw;
  } catch (const std::exception& E) {
    return ArErrorDetail(E);
  } catch (...) {
    return {};
  }
}

// The checks run in this order and the first match wins. Only engine and in-out errors set a code;
// every other class leaves it at 0.
void ArClassifyError(const std::exception& E, TArErrorClass& ErrorClass, std::int32_t& ErrorCode) {
  ErrorClass = TArErrorClass::ecOther;
  ErrorCode = 0;
  if (auto* Engine = dynamic_cast<const EArException*>(&E)) {
    ErrorClass = TArErrorClass::ecEngine;
    ErrorCode = Engine->ErrorCode;
  } else if (auto* Io = dynamic_cast<const plat::EInOutError*>(&E)) {
    ErrorClass = TArErrorClass::ecInOut;
    ErrorCode = static_cast<std::int32_t>(Io->ErrorCode);
  } else if (dynamic_cast<const plat::EFilerError*>(&E) != nullptr) {
    ErrorClass = TArErrorClass::ecFiler;
  } else if (dynamic_cast<const plat::EFOpenError*>(&E) != nullptr) {
    ErrorClass = TArErrorClass::ecFileOpen;
  } else if (dynamic_cast<const plat::EFCreateError*>(&E) != nullptr) {
    ErrorClass = TArErrorClass::ecFileCreate;
  }
}

// This must run inside a catch handler, because it rethrows the exception being handled. An
// exception that is not derived from std::exception becomes ecOther with code 0.
void ArClassifyCurrentError(TArErrorClass& ErrorClass, std::int32_t& ErrorCode) {
  try {
    throw;
  } catch (const std::exception& E) {
    ArClassifyError(E, ErrorClass, ErrorCode);
  } catch (...) {
    ErrorClass = TArErrorClass::ecOther;
    ErrorCode = 0;
  }
}

// Returns the enumerator's own name, and falls back to "ecOther" for any value outside the enum.
const char* ArErrorClassName(TArErrorClass ErrorClass) {
  switch (ErrorClass) {
    case TArErrorClass::ecEngine: return "ecEngine";
    case TArErrorClass::ecInOut: return "ecInOut";
    case TArErrorClass::ecFiler: return "ecFiler";
    case TArErrorClass::ecFileCreate: return "ecFileCreate";
    case TArErrorClass::ecFileOpen: return "ecFileOpen";
    case TArErrorClass::ecOther: return "ecOther";
  }
  return "ecOther";
}

}  // namespace ar
