/*
 * Looks up numbered messages in STR0 tables held as raw data in a resource module. A
 * TArStringResource selects one named table and checks its magic and that every entry lies inside
 * the block. Each lookup is then a binary search on the id, followed by a UTF-16LE to ANSI
 * conversion of the entry's text. The two process-wide readers are built on first use. While the
 * reader's own table is being opened, its errors fall back to a numbered text instead of looking
 * up its own messages.
 */
#include "engine/string_resource.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/constants.h"
#include "engine/errors.h"
#include "platform/codepage.h"

namespace ar {

extern const unsigned char kArEngineMessagesTable[];
extern const std::size_t kArEngineMessagesTableSize;
extern const unsigned char kArReaderMessagesTable[];
extern const std::size_t kArReaderMessagesTableSize;

namespace {

// Reads a little-endian 32-bit value on any host: bytes 01 00 00 00 give 1.
std::uint32_t Get32(const std::uint8_t* P) {
  return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
         (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

// 1 while the reader's own table is being opened: its texts are not
// available then, so a failure names the message by number.
std::atomic<int> gReaderOpening{0};

std::string ReaderMessage(std::int32_t Id) {
  // During the reader table's own construction, calling ArReaderMessages would re-enter the
  // initialisation of its function-local static, so the message is named by number instead.
  if (gReaderOpening.load() == 1) return "String table error " + std::to_string(Id) + " (%s)";
  return ArReaderMessages().MessageText(Id);
}

std::string ReaderText(std::int32_t Id, const std::string& Arg) { return ArFormat(ReaderMessage(Id), {Arg}); }

}  // namespace

const TArResource* TArResourceModule::Find(const std::string& Name) const {
  // Names longer than 255 characters are compared by their first 255 only. Among equal names, the
  // first resource in the list wins.
  const std::string Key = Name.substr(0, 255);
  for (const TArResource& R : Resources) {
    if (R.Name == Key) return &R;
  }
  return nullptr;
}

const TArResourceModule& ArProgramModule() {
  static const TArResourceModule Module{{
      {kArReaderTableName, kArReaderMessagesTable, kArReaderMessagesTableSize},
      {kArEngineTableName, kArEngineMessagesTable, kArEngineMessagesTableSize},
  }};
  return Module;
}

TArStringResource::TArStringResource(const TArResourceModule& Module, const std::string& ResourceName) {
  SelectTable(Module, ResourceName);
}

TArStringResource::~TArStringResource() { ReleaseTable(); }

void TArStringResource::ReleaseTable() { FResource = nullptr; }

void TArStringResource::SelectTable(const TArResourceModule& Module, const std::string& ResourceName) {
  ReleaseTable();
  // An empty name leaves no table selected, so every later lookup raises the cannot-lock error
  // from BeginLookup.
  if (ResourceName.empty()) return;
  const TArResource* Found = Module.Find(ResourceName);
  if (Found == nullptr) throw EStrResourceError(ReaderText(kArSrMsgResourceNotFound, ResourceName));
  if (Found->Data == nullptr) throw EStrResourceError(ReaderText(kArSrMsgCannotOpen, ResourceName));
  FResource = Found;
  // The magic needs 4 bytes and the count another 4 before any lookup.
  const std::uint8_t* Table = BeginLookup();
  bool Valid = Found->Size >= 8 && std::memcmp(Table, "STR0", 4) == 0;
  if (Valid) {
    // Entries must lie inside the block; a lookup never reads outside it.
    std::uint64_t N = Get32(Table + 4);
    // 64-bit arithmetic keeps 12 * N from wrapping for any 32-bit count. For example, a count of 2
    // needs 8 + 24 = 32 bytes.
    Valid = 8 + 12 * N <= Found->Size;
  }
  if (!Valid) {
    // Cleared before raising, so a rejected table is never used by a later lookup.
    FResource = nullptr;
    throw EStrResourceError(ReaderMessage(kArSrMsgInvalid));
  }
}

const std::uint8_t* TArStringResource::BeginLookup() const {
  if (FResource == nullptr || FResource->Data == nullptr) {
    throw EStrResourceError(ReaderMessage(kArSrMsgCannotLock));
  }
  return FResource->Data;
}

std::int64_t TArStringResource::FindEntry(const std::uint8_t* Table, std::int32_t Id) const {
  std::int64_t Low = 0;
  // A count of 0 gives High = -1, so the loop does not run and the id counts as missing. Ids are
  // compared as signed 32-bit values, so they must ascend in that order.
  std::int64_t High = static_cast<std::int64_t>(Get32(Table + 4)) - 1;
  while (High >= Low) {
    std::int64_t Middle = (Low + High) / 2;
    std::int32_t Found = static_cast<std::int32_t>(Get32(Table + 8 + 12 * Middle));
    if (Found == Id) return Middle;
    if (Found < Id) {
      Low = Middle + 1;
    } else {
      High = Middle - 1;
    }
  }
  // A missing id raises only when ReportMissing is set; otherwise the caller gets -1.
  if (ReportMissing) {
    throw EStrResourceError(ArFormat(ReaderMessage(kArSrMsgStringNotFound), {std::to_string(Id)}));
  }
  return -1;
}

std::u16string TArStringResource::EntryText(const std::uint8_t* Table, std::int64_t Entry) const {
  const std::uint8_t* E = Table + 8 + 12 * Entry;
  std::uint64_t Offset = Get32(E + 4);
  std::uint64_t Length = Get32(E + 8);
  // A text running past the block is cut at its end.
  if (Offset > FResource->Size) return {};
  // Length counts UTF-16 units. With Size 100, Offset 90 and Length 10, only (100 - 90) / 2 = 5
  // units, 10 bytes, are taken.
  Length = std::min<std::uint64_t>(Length, (FResource->Size - Offset) / 2);
  return plat::Utf16LeText({Table + Offset, static_cast<std::size_t>(Length * 2)});
}

std::string TArStringResource::MessageText(std::int32_t Id) const {
  const std::uint8_t* Table = BeginLookup();
  std::int64_t Entry = FindEntry(Table, Id);
  // An unknown id (with ReportMissing off) gives an empty string.
  if (Entry < 0) return {};
  return plat::Utf16ToAnsi(EntryText(Table, Entry));
}

char* TArStringResource::MessageTextZ(std::int32_t Id, char* Buffer, std::size_t BufferSize) const {
  const std::uint8_t* Table = BeginLookup();
  std::int64_t Entry = FindEntry(Table, Id);
  // The buffer always ends up terminated, and it holds an empty text for an unknown id.
  std::size_t Produced = 0;
  if (Entry >= 0) {
    const std::u16string Text = EntryText(Table, Entry);
    const auto Prefix = [Text](std::size_t N) { return plat::Utf16ToAnsi(std::u16string_view(Text.data(), N)); };
    std::string Converted = Prefix(Text.size());
    if (Converted.size() >= BufferSize) {
      // The longest prefix whose text fits with its terminator, found by
      // halving: a longer prefix never converts to fewer bytes, and trying
      // each length in turn would take time quadratic in the text's length.
      std::size_t Fits = 0, TooLong = Text.size();
      // The loop keeps Prefix(Fits) fitting and Prefix(TooLong) too long. With BufferSize 4 and
      // six one-byte characters, Middle 3 fits and Middle 4 does not, so "abc" is kept.
      while (TooLong - Fits > 1) {
        const std::size_t Middle = Fits + (TooLong - Fits) / 2;
        if (Prefix(Middle).size() < BufferSize)
          Fits = Middle;
        else
          TooLong = Middle;
      }
      Converted = Prefix(Fits);
      // Covers the case where even the prefix of Fits units does not fit.
      if (Converted.size() >= BufferSize) Converted.clear();
    }
    std::memcpy(Buffer, Converted.data(), Converted.size());
    Produced = Converted.size();
  }
  Buffer[Produced] = '\0';
  return Buffer;
}

const TArStringResource& ArReaderMessages() {
  static const TArStringResource Reader = [] {
    // The flag is 1 while the table opens. Done's destructor sets it to 2 when the lambda leaves,
    // by return or by exception. After an exception, the static is initialised again on the next
    // call, which sets the flag to 1 again.
    gReaderOpening = 1;
    struct Done {
      ~Done() { gReaderOpening = 2; }
    } Done;
    return TArStringResource(ArProgramModule(), kArReaderTableName);
  }();
  return Reader;
}

const TArStringResource& ArEngineMessages() {
  static const TArStringResource Reader(ArProgramModule(), kArEngineTableName);
  return Reader;
}

}  // namespace ar
