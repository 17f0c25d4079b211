#include "engine/string_resource.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/constants.h"
#include "engine/errors.h"
#include "platform/codepage.h"

namespace ar {

extern const unsigned char kArEngineMessagesTable[];
extern const std::size_t kArEngineMessagesTableSize;
extern const unsigned char kArReaderMessagesTable[];
extern const std::size_t kArReaderMessagesTableSize;

namespace {

std::uint32_t Get32(const std::uint8_t* P) {
  return static_cast<std::uint32_t>(P[0]) | (static_cast<std::uint32_t>(P[1]) << 8) |
         (static_cast<std::uint32_t>(P[2]) << 16) | (static_cast<std::uint32_t>(P[3]) << 24);
}

// 1 while the reader's own table is being opened: its texts are not
// available then, so a failure names the message by number.
std::atomic<int> gReaderOpening{0};

std::string ReaderMessage(std::int32_t Id) {
  if (gReaderOpening.load() == 1) return "String table error " + std::to_string(Id) + " (%s)";
  return ArReaderMessages().MessageText(Id);
}

std::string ReaderText(std::int32_t Id, const std::string& Arg) { return ArFormat(ReaderMessage(Id), {Arg}); }

}  // namespace

const TArResource* TArResourceModule::Find(const std::string& Name) const {
  const std::string key = Name.substr(0, 255);
  for (const TArResource& r : Resources) {
    if (r.Name == key) return &r;
  }
  return nullptr;
}

const TArResourceModule& ArProgramModule() {
  static const TArResourceModule module{{
      {kArReaderTableName, kArReaderMessagesTable, kArReaderMessagesTableSize},
      {kArEngineTableName, kArEngineMessagesTable, kArEngineMessagesTableSize},
  }};
  return module;
}

TArStringResource::TArStringResource(const TArResourceModule& Module, const std::string& ResourceName) {
  SelectTable(Module, ResourceName);
}

TArStringResource::~TArStringResource() { ReleaseTable(); }

void TArStringResource::ReleaseTable() { FResource = nullptr; }

void TArStringResource::SelectTable(const TArResourceModule& Module, const std::string& ResourceName) {
  ReleaseTable();
  if (ResourceName.empty()) return;
  const TArResource* found = Module.Find(ResourceName);
  if (found == nullptr) throw EStrResourceError(ReaderText(kArSrMsgResourceNotFound, ResourceName));
  if (found->Data == nullptr) throw EStrResourceError(ReaderText(kArSrMsgCannotOpen, ResourceName));
  FResource = found;
  // The magic needs 4 bytes and the count another 4 before any lookup.
  const std::uint8_t* table = BeginLookup();
  bool valid = found->Size >= 8 && std::memcmp(table, "STR0", 4) == 0;
  if (valid) {
    // Entries must lie inside the block; a lookup never reads outside it.
    std::uint64_t n = Get32(table + 4);
    valid = 8 + 12 * n <= found->Size;
  }
  if (!valid) {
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
  std::int64_t low = 0;
  std::int64_t high = static_cast<std::int64_t>(Get32(Table + 4)) - 1;
  while (high >= low) {
    std::int64_t middle = (low + high) / 2;
    std::int32_t id = static_cast<std::int32_t>(Get32(Table + 8 + 12 * middle));
    if (id == Id) return middle;
    if (id < Id) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  if (ReportMissing) {
    throw EStrResourceError(ArFormat(ReaderMessage(kArSrMsgStringNotFound), {std::to_string(Id)}));
  }
  return -1;
}

std::u16string TArStringResource::EntryText(const std::uint8_t* Table, std::int64_t Entry) const {
  const std::uint8_t* e = Table + 8 + 12 * Entry;
  std::uint64_t offset = Get32(e + 4);
  std::uint64_t length = Get32(e + 8);
  // A text running past the block is cut at its end.
  if (offset > FResource->Size) return {};
  length = std::min<std::uint64_t>(length, (FResource->Size - offset) / 2);
  return plat::Utf16LeText({Table + offset, static_cast<std::size_t>(length * 2)});
}

std::string TArStringResource::MessageText(std::int32_t Id) const {
  const std::uint8_t* table = BeginLookup();
  std::int64_t entry = FindEntry(table, Id);
  if (entry < 0) return {};
  return plat::Utf16ToAnsi(EntryText(table, entry));
}

char* TArStringResource::MessageTextZ(std::int32_t Id, char* Buffer, std::size_t BufferSize) const {
  const std::uint8_t* table = BeginLookup();
  std::int64_t entry = FindEntry(table, Id);
  std::size_t produced = 0;
  if (entry >= 0) {
    const std::u16string text = EntryText(table, entry);
    const auto prefix = [&](std::size_t n) { return plat::Utf16ToAnsi(std::u16string_view(text.data(), n)); };
    std::string converted = prefix(text.size());
    if (converted.size() >= BufferSize) {
      // The longest prefix whose text fits with its terminator, found by
      // halving: a longer prefix never converts to fewer bytes, and trying
      // each length in turn would take time quadratic in the text's length.
      std::size_t fits = 0, tooLong = text.size();
      while (tooLong - fits > 1) {
        const std::size_t middle = fits + (tooLong - fits) / 2;
        if (prefix(middle).size() < BufferSize) fits = middle;
        else tooLong = middle;
      }
      converted = prefix(fits);
      if (converted.size() >= BufferSize) converted.clear();
    }
    std::memcpy(Buffer, converted.data(), converted.size());
    produced = converted.size();
  }
  Buffer[produced] = '\0';
  return Buffer;
}

const TArStringResource& ArReaderMessages() {
  static const TArStringResource reader = [] {
    gReaderOpening = 1;
    struct Done {
      ~Done() { gReaderOpening = 2; }
    } done;
    return TArStringResource(ArProgramModule(), kArReaderTableName);
  }();
  return reader;
}

const TArStringResource& ArEngineMessages() {
  static const TArStringResource reader(ArProgramModule(), kArEngineTableName);
  return reader;
}

}  // namespace ar
