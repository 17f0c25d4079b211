#pragma once
// Small routines the archive classes share: the archive's lock, CRC-32
// (crc32.h), percentages, bit reversal, folder and path routines and the
// file-mask matcher that selects entries for extraction.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "engine/crc32.h"
#include "platform/streams.h"

namespace ar {

// The root of the engine's classes; senders of events are of this type.
class TObject {
 public:
  virtual ~TObject() = default;
};

// The archive's lock: re-entrant, every Hold(true) paired with one Hold(false).
class TArPadLock : public TObject {
 public:
  TArPadLock() = default;
  void Hold(bool Value);
  std::int32_t LockCount() const { return FLockCount; }

 private:
  std::int32_t FLockCount = 0;
  std::recursive_mutex FSection;
};

// Bytes with their bit order reversed.
extern const std::array<std::uint8_t, 256> ArBitReverseTable;

// Whole percentage 0..100 of Done in Total, computed in 32 bits.
std::uint8_t ArPercentOf(std::int32_t Done, std::int32_t Total);

// Mirrors the low 16 bits of V; the high 16 bits stay.
void ArReverseBits16(std::uint32_t& V);

// Folder routines on Windows paths.
bool ArFolderExists(const std::string& Path);
// Creates Path and every missing parent; raises plat::EInOutError on failure.
void ArMakeFolderTree(const std::string& Path);

// Length of the part of S before its N-th backslash (S's length when fewer).
int ArBackslashPrefix(const std::string& S, int N);
void ArToBackslashes(std::string& S);
void ArSplitPath(const std::string& Path, std::string& Drive, std::string& Folder, std::string& FileName);
void ArSplitFolders(const std::string& Folder, std::vector<std::string>& List);

// A file's name as messages show it: a doubled separator inside the path
// (the installer joins a folder that ends in '\' with "\bdeinstall.zip",
// which opens fine) is shown once; a leading "\\" stays.
std::string ArShownPath(const std::string& Name);

// Pattern match with '*' and '?', byte for byte (callers upper-case first).
bool ArWildcardMatch(const std::string& T, const std::string& P);
// Whether an entry name (backslashes, no drive) matches an extraction mask.
bool ArMaskMatchesName(const std::string& Name, const std::string& Mask);

// Routines of the adding side of the engine.
std::string ArShortPathName(const std::string& Path);
void ArStripParentRefs(std::string& S);
void ArRemoveDriveSpec(std::string& S);
void ArTruncateStream(plat::TStream& Stream, std::int32_t Size);
// 0 on success, otherwise the system error code.
std::uint32_t ArWriteVolumeLabel(const std::string& Label, char Drive);

// Fills the %-directives of Template (%d, %s, %x, %f, ... with optional width
// and precision) with Args in order, each already formatted as text; "%%"
// gives "%". Directives without an argument are left out.
std::string ArFormat(const std::string& Template, const std::vector<std::string>& Args);

}  // namespace ar
