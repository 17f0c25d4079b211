#pragma once
// File and folder functions on Windows paths. Functions answering a Boolean set
// the thread's last error (win_errors.h) when they answer false.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win_errors.h"

namespace plat {

inline constexpr std::uint32_t kInvalidFileAttributes = 0xFFFFFFFFu;
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;
inline constexpr std::uint32_t kAttrNormal = 0x80;

// Attributes of a file or folder; kInvalidFileAttributes when it does not exist.
// A device name (NUL, CON, ...) inside an existing folder exists.
std::uint32_t GetFileAttributes(const std::string& Path);
bool FileExists(const std::string& Path);       // a file (or a device in an existing folder)
bool DirectoryExists(const std::string& Path);  // a folder
// What the path's last component is, the component itself looked at and a
// symbolic link never followed: nothing (or a path that cannot name
// anything), a link (dangling or not), a folder, or a file (a device name in
// an existing folder is one).
enum class TEntryKind { None, SymbolicLink, Folder, File };
TEntryKind GetEntryKind(const std::string& Path);
// True when the path's last component is a symbolic link, dangling or not;
// the link itself is looked at, never what it points to.
bool IsSymbolicLink(const std::string& Path);
// Creates one folder; its parent must exist. Fails with 183 when it exists.
bool CreateDirectory(const std::string& Path);
bool RemoveDirectory(const std::string& Path);
bool DeleteFile(const std::string& Path);
bool MoveFile(const std::string& From, const std::string& To);
// Renames the file From to To in one step, replacing what is at To: a file,
// or a symbolic link (the link itself, never what it points to); the file
// takes To's place whole or not at all. A folder at To, a read-only file at
// To (as Windows refuses to replace one) and a device name on either side are
// refused with access denied. Never copies: both lie in one file system.
bool MoveFileReplacing(const std::string& From, const std::string& To);
// Stamps a file's last-write time from an MS-DOS date and time (local time).
bool SetFileDosDateTime(const std::string& Path, std::uint16_t DosDate, std::uint16_t DosTime);

// The process's current folder in Windows form (no trailing backslash except
// at a drive's root), against which relative paths resolve.
std::string GetCurrentDirectory();
bool SetCurrentDirectory(const std::string& Path);

// The drives of the prefix as lower-case letters with a colon ("c:", "z:").
std::vector<std::string> ListDrives();
// The names of the folders directly inside a folder, sorted case-insensitively.
bool ListSubfolders(const std::string& Path, std::vector<std::string>& Names);
// The names of the files (not folders) directly inside a folder, sorted case-insensitively.
bool ListFiles(const std::string& Path, std::vector<std::string>& Names);

// The Windows system folder ("C:\windows\system32") when it exists in the
// prefix and fits in Room characters; empty text (last error set) otherwise.
std::string GetSystemDirectory(std::size_t Room);

// The free room, in bytes, of the disk that holds Path (or the nearest folder
// on its way that exists), and an identity of that disk, so that callers can
// add up what goes to one disk. False (last error set) when it cannot be learnt.
bool GetDiskFreeSpace(const std::string& Path, std::uint64_t& FreeBytes, std::uint64_t& DiskId);
// Whether the process may create files in Path, or in the nearest folder on
// its way that exists when Path does not (yet). False with the last error set.
bool FolderWritable(const std::string& Path);

// The system's temporary folder in Windows form, with a trailing backslash;
// empty text (last error set) when that folder has no Windows form.
std::string GetTempPath();
// Creates a new empty file with a unique name in Folder, beginning with Prefix,
// and returns its Windows path; empty text (last error set) on failure.
std::string CreateTempFile(const std::string& Folder, const std::string& Prefix);

}  // namespace plat
