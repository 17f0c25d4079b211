// The one place where errno values become Windows error codes, the English
// texts of those codes, and the thread's last error.
#include "platform/win_errors.h"

#include <cerrno>
#include <string>

namespace plat {

WinError WinErrorFromErrno(int err) {
  switch (err) {
    // A zero errno maps to kErrSuccess instead of falling to the default failure, so an errno of 0
    // is reported as success.
    case 0: return kErrSuccess;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR:
    // A path with a non-directory component and one with too many symbolic links are both reported
    // as a missing path, not as a missing file.
    case ELOOP: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    // Four errno values fold into this one code, so the mapping cannot be reversed: EROFS and
    // EISDIR both give kErrAccessDenied.
    case EISDIR: return kErrAccessDenied;
    case EBADF: return kErrInvalidHandle;
    case ENOMEM: return kErrNotEnoughMemory;
    case EXDEV: return kErrNotSameDevice;
    case ETXTBSY:
    // A lock that would block and a busy executable both surface as a sharing violation.
    case EWOULDBLOCK: return kErrSharingViolation;
    case EEXIST: return kErrFileExists;
    case EINVAL: return kErrInvalidParameter;
    case ENOSPC:
    case EDQUOT: return kErrDiskFull;
    case ENOTEMPTY: return kErrDirNotEmpty;
    case EBUSY: return kErrBusy;
    case ENAMETOOLONG: return kErrFilenameTooLong;
    case EFBIG:
    case EOVERFLOW: return kErrFileTooLarge;
    case EIO: return kErrIoDevice;
    // Every errno not listed above, including negative values, becomes kErrGenFailure rather than
    // an error of its own.
    default: return kErrGenFailure;
  }
}

// Several codes with texts here, such as kErrReadFault, kErrInvalidName or kErrNoMoreItems, are
// never returned by WinErrorFromErrno; their texts serve codes that reach the caller another way.
std::string WinErrorText(WinError code) {
  switch (code) {
    case kErrSuccess: return "The operation completed successfully.";
    case kErrFileNotFound: return "The system cannot find the file specified.";
    case kErrPathNotFound: return "The system cannot find the path specified.";
    case kErrTooManyOpenFiles: return "The system cannot open the file.";
    case kErrAccessDenied: return "Access is denied.";
    case kErrInvalidHandle: return "The handle is invalid.";
    case kErrNotEnoughMemory: return "Not enough memory resources are available to process this command.";
    case kErrInvalidData: return "The data is invalid.";
    case kErrNotSameDevice: return "The system cannot move the file to a different disk drive.";
    case kErrWriteFault: return "The system cannot write to the specified device.";
    case kErrReadFault: return "The system cannot read from the specified device.";
    case kErrGenFailure: return "A device attached to the system is not functioning.";
    case kErrSharingViolation: return "The process cannot access the file because it is being used by another process.";
    case kErrFileExists: return "The file exists.";
    case kErrInvalidParameter: return "The parameter is incorrect.";
    case kErrDiskFull: return "There is not enough space on the disk.";
    case kErrInsufficientBuffer: return "The data area passed to a system call is too small.";
    case kErrInvalidName: return "The filename, directory name, or volume label syntax is incorrect.";
    case kErrNegativeSeek: return "An attempt was made to move the file pointer before the beginning of the file.";
    case kErrDirNotEmpty: return "The directory is not empty.";
    case kErrBusy: return "The requested resource is in use.";
    case kErrAlreadyExists: return "Cannot create a file when that file already exists.";
    case kErrFilenameTooLong: return "The filename or extension is too long.";
    case kErrFileTooLarge: return "The file size exceeds the limit allowed and cannot be saved.";
    case kErrMoreData: return "More data is available.";
    case kErrDirectoryName: return "The directory name is invalid.";
    case kErrNoMoreItems: return "No more data is available.";
    case kErrBadRegistryFile: return "The configuration registry database is corrupt.";
    case kErrKeyDeleted: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case kErrIoDevice: return "The request could not be performed because of an I/O device error.";
    // Unlisted codes get a generic sentence with the decimal number, e.g. code 1234 gives "System
    // error code 1234."; the value is unsigned, so no minus sign can appear.
    default: return "System error code " + std::to_string(code) + ".";
  }
}

namespace {
// Being thread_local, each thread starts at kErrSuccess and only ever sees codes it set itself.
// The anonymous namespace leaves LastError and SetLastError as the only way in.
thread_local WinError gLastError = kErrSuccess;
}

// Reading does not reset the value; it stays until the same thread calls SetLastError again.
WinError LastError() { return gLastError; }
// Only stores the code; nothing here sets kErrSuccess after a successful call, so a caller that
// wants success reported must set it explicitly.
void SetLastError(WinError code) { gLastError = code; }

}  // namespace plat
