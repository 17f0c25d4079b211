#pragma once
// Step 4 of the installation run: extraction of the chosen parts of the
// payload archive into their folders, with the progress window up meanwhile.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/unzipper.h"
#include "engine/zip_types.h"
#include "install/change_journal.h"
#include "install/footprint.h"
#include "platform/exceptions.h"

namespace install {

// The archive beside the program that is used instead of the program's own.
inline constexpr const char* kPayloadArchiveName = "bdeinstall.zip";

// Extracts the payload according to the installation settings: the archive
// beside the program when there is one, else the one appended to the program;
// one row of entries after another, each into its own folder. The archive is
// closed and the wizard shown again on every path before an error passes on.
// Raises the engine's error when the archive cannot be read or a row's folder
// does not exist, and EPayloadIncomplete after the last row when entries
// could not be extracted.
void ExtractPayload(TRunContext& Run);

// What became of one matching entry of the archive.
struct PayloadEntry {
  std::string StoredName;  // as the archive names it ("d3/qub102d3.dpl")
  std::string Target;      // the file written (Windows path)
  bool Written = false;    // false: extraction failed, and no file is left behind
  std::string Failure;     // why it failed: the engine's message
  std::string FailureDetail = {};  // the check that failed, when the engine names one (for the log)
  std::uint64_t Size = 0;  // the entry's size and CRC-32, which the written file has
  std::uint32_t Crc = 0;
  bool Replaced = false;   // a file of that name was there before
};

// Hears the outcome of every matching entry in extraction order (an entry
// extracted twice is heard twice); an empty listener hears nothing. The
// journal of the run learns every file of a row before the row is extracted.
using PayloadListener = std::function<void(const PayloadEntry&)>;
void SetPayloadListener(PayloadListener Listener);

// Raised after the last row when any entry could not be extracted: the other
// entries were extracted, and the message names how many failed and the
// first few with their reasons.
class EPayloadIncomplete : public plat::Exception {
 public:
  explicit EPayloadIncomplete(std::vector<PayloadEntry> Failed);
  const std::vector<PayloadEntry>& Failed() const { return FFailed; }

 private:
  std::vector<PayloadEntry> FFailed;
};

// The sum of the sizes of the entries the last ExtractPayload wrote.
std::uint64_t ExtractedSize();

// The archive that carries the payload: the one beside the program when
// there is one, else the program itself.
std::string PayloadArchivePath();
// The rows the installation settings choose, in order: each a folder and the
// mask of the entries that go there. Raises when the system folder is unknown.
struct TPayloadRowPlan {
  std::string BaseFolder;
  std::string Mask;
};
std::vector<TPayloadRowPlan> PayloadRowPlan();
// The entry of the archive that a row of the plan puts at Target (a Windows
// path; letter case aside), with that row; false when no row puts one there.
struct TPayloadSource {
  std::string StoredName;
  std::string BaseFolder;
  std::uint64_t Size = 0;
  std::uint32_t Crc = 0;
};
bool PayloadSourceOf(const ar::TArZipArchive& Archive, const std::vector<TPayloadRowPlan>& Rows,
                     const std::string& Target, TPayloadSource& Source);
// Whether the archive is a set on removable disks (not parts beside it),
// whose disks are asked for as they are needed.
bool PayloadOnRemovableDisks(const ar::TArZipArchive& Archive);
// Tests every entry the mask extracts, decoding it and checking its CRC-32
// without writing anything; a failed entry is reported through the
// unzipper's failure event, as in extraction.
void TestPayloadRow(ar::TArUnZipper& Zip, const std::string& Mask);
// The text of an entry's failure as the engine reports it.
std::string PayloadFailureText(ar::TArErrorClass ErrorClass, std::int32_t ErrorCode);

// The unzipper lives as long as the process and keeps the last row's folder
// from one run to the next (the next run's opening checks it again). Tests
// that run several installations in one process start it afresh.
void ResetPayloadUnzipper();

}  // namespace install
