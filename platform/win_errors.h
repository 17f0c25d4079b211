#pragma once
// Windows error codes the layer reports, and their mapping from errno.
#include <cstdint>
#include <string>

namespace plat {

using WinError = std::uint32_t;

inline constexpr WinError kErrSuccess = 0;
inline constexpr WinError kErrFileNotFound = 2;
inline constexpr WinError kErrPathNotFound = 3;
inline constexpr WinError kErrTooManyOpenFiles = 4;
inline constexpr WinError kErrAccessDenied = 5;
inline constexpr WinError kErrInvalidHandle = 6;
inline constexpr WinError kErrNotEnoughMemory = 8;
inline constexpr WinError kErrInvalidData = 13;
inline constexpr WinError kErrNotSameDevice = 17;
inline constexpr WinError kErrWriteFault = 29;
inline constexpr WinError kErrReadFault = 30;
inline constexpr WinError kErrGenFailure = 31;
inline constexpr WinError kErrSharingViolation = 32;
inline constexpr WinError kErrFileExists = 80;
inline constexpr WinError kErrInvalidParameter = 87;
inline constexpr WinError kErrDiskFull = 112;
inline constexpr WinError kErrInsufficientBuffer = 122;
inline constexpr WinError kErrInvalidName = 123;
inline constexpr WinError kErrNegativeSeek = 131;
inline constexpr WinError kErrDirNotEmpty = 145;
inline constexpr WinError kErrBusy = 170;
inline constexpr WinError kErrAlreadyExists = 183;
inline constexpr WinError kErrFilenameTooLong = 206;
inline constexpr WinError kErrFileTooLarge = 223;
inline constexpr WinError kErrMoreData = 234;
inline constexpr WinError kErrDirectoryName = 267;  // a file where a folder was expected
inline constexpr WinError kErrNoMoreItems = 259;
inline constexpr WinError kErrBadRegistryFile = 1009;   // a hive that could not be parsed
inline constexpr WinError kErrKeyDeleted = 1018;
inline constexpr WinError kErrIoDevice = 1117;

// Maps an errno value to the Windows error code a Windows program would see.
WinError WinErrorFromErrno(int err);

// Short English description of a Windows error code ("Access is denied." ...).
std::string WinErrorText(WinError code);

// The calling thread's last error, as set by the file and registry functions
// of this layer that answer with a Boolean.
WinError LastError();
void SetLastError(WinError code);

}  // namespace plat
