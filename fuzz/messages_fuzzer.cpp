// Reads a message table (STR0 layout) made of the input's bytes and looks up
// the ids its entries name and a few others, as text and into buffers of
// several sizes. A text copied into a buffer is a terminated prefix of the
// whole text that fits the buffer; a table that is refused is refused with the
// reader's error.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/errors.h"
#include "engine/string_resource.h"
#include "fuzz_check.h"
#include "platform/exceptions.h"

namespace {

std::vector<std::int32_t> IdsToTry(const std::uint8_t* Data, std::size_t Size) {
  std::vector<std::int32_t> Ids = {0, 1, -1, INT32_MIN, INT32_MAX};
  for (std::size_t At = 8; At + 4 <= Size && Ids.size() < 40; At += 12) {
    std::uint32_t Id = 0;
    std::memcpy(&Id, Data + At, 4);  // little-endian hosts only, like the table itself
    Ids.push_back(static_cast<std::int32_t>(Id));
  }
  return Ids;
}

void LookUp(const ar::TArStringResource& Table, std::int32_t Id) {
  const std::string Text = Table.MessageText(Id);
  for (const std::size_t Room : {1, 2, 17, 256}) {
    // A buffer of exactly Room bytes, so that a write past it is caught.
    auto Buffer = std::make_unique<char[]>(Room);
    Table.MessageTextZ(Id, Buffer.get(), Room);
    const std::size_t Length = strnlen(Buffer.get(), Room);
    FUZZ_CHECK(Length < Room, "message " + std::to_string(Id) + " left a buffer of " + std::to_string(Room) +
                                  " bytes without its terminating zero");
    FUZZ_CHECK(Text.compare(0, Length, Buffer.get(), Length) == 0,
               "message " + std::to_string(Id) + " in a buffer of " + std::to_string(Room) +
                   " bytes is no prefix of its text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const ar::TArResourceModule Module{{{"FUZZ_STRINGS", Data, Size}}};
  std::unique_ptr<ar::TArStringResource> Table;
  try {
    Table = std::make_unique<ar::TArStringResource>(Module, "FUZZ_STRINGS");
  } catch (const ar::EStrResourceError&) {
    return 0;
  }
  for (const bool ReportMissing : {false, true}) {
    Table->ReportMissing = ReportMissing;
    for (const std::int32_t Id : IdsToTry(Data, Size)) {
      try {
        LookUp(*Table, Id);
      } catch (const ar::EStrResourceError&) {
        FUZZ_CHECK(ReportMissing, "message " + std::to_string(Id) + " failed although missing ones are not reported");
      }
    }
  }
  return 0;
}
