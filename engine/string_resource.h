#pragma once
// Reader of message tables in the STR0 layout: "STR0", a 32-bit entry count,
// entries of (id, text offset, text length in UTF-16 units) in ascending id
// order, then the UTF-16LE texts. Lookups are a binary search.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/utils.h"

namespace ar {

// A named raw-data table among a module's resources.
struct TArResource {
  std::string Name;
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
};
// The resources of one module.
struct TArResourceModule {
  std::vector<TArResource> Resources;
  const TArResource* Find(const std::string& Name) const;
};
// The program's own module: the two message tables linked into the engine.
const TArResourceModule& ArProgramModule();

class TArStringResource : public TObject {
 public:
  TArStringResource(const TArResourceModule& Module, const std::string& ResourceName);
  ~TArStringResource() override;

  void SelectTable(const TArResourceModule& Module, const std::string& ResourceName);
  std::string MessageText(std::int32_t Id) const;
  char* MessageTextZ(std::int32_t Id, char* Buffer, std::size_t BufferSize) const;

  bool ReportMissing = false;

 private:
  void ReleaseTable();
  const std::uint8_t* BeginLookup() const;
  // Index of the entry with Id, or -1.
  std::int64_t FindEntry(const std::uint8_t* Table, std::int32_t Id) const;
  std::u16string EntryText(const std::uint8_t* Table, std::int64_t Entry) const;

  const TArResource* FResource = nullptr;
};

// The process-wide readers: the reader's own messages and the engine's.
const TArStringResource& ArReaderMessages();
const TArStringResource& ArEngineMessages();

}  // namespace ar
