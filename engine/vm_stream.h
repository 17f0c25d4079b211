#pragma once
// A stream kept in memory in pages of 4096 bytes, at most a fixed number of
// them resident; when another page is needed the least recently used one
// leaves memory, and only if it was modified is it written to a swap file in
// the temporary folder (created on first need, deleted with the stream).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/streams.h"

namespace ar {

inline constexpr std::int32_t kArVMSPageSize = 4096;
inline constexpr std::uint32_t kArVMSDefaultMemoryLimit = 102400;

struct TArVMSPage {
  std::int32_t Offset = 0;    // stream position of the first byte, multiple of the page size
  std::uint32_t Stamp = 0;    // use stamp; the smallest is the least recently used
  std::uint32_t Dirty = 0;    // 1: holds bytes the swap file does not have
  std::uint8_t Data[kArVMSPageSize] = {};
};

// The full name of a new, empty file with the prefix "VMS" in the temporary
// folder, created by the platform.
std::string ArSwapFileName();

class TArVirtualMemoryStream : public plat::TStream {
 public:
  TArVirtualMemoryStream();
  ~TArVirtualMemoryStream() override;
  TArVirtualMemoryStream(const TArVirtualMemoryStream&) = delete;
  TArVirtualMemoryStream& operator=(const TArVirtualMemoryStream&) = delete;

  void SetSize(std::int64_t NewSize) override;
  std::size_t Read(void* Buffer, std::size_t Count) override;
  std::size_t Write(const void* Buffer, std::size_t Count) override;
  std::int64_t Seek(std::int64_t Offset, plat::SeekOrigin Origin) override;
  std::int64_t Size() override { return FSize; }

  // Inspection.
  std::size_t PagesInMemory() const { return FPages.size(); }
  std::int32_t PageLimit() const { return static_cast<std::int32_t>(FPageLimit); }
  std::int32_t SwapExtent() const { return FSwapExtent; }
  const std::string& SwapFileName() const { return FSwapFileName; }
  bool SwapFileOpen() const { return FSwapHandle != nullptr; }

 private:
  TArVMSPage* FindPage(std::int32_t Offset);
  std::uint32_t NextStamp();
  std::size_t FindLeastUsed() const;
  void LoadPage(TArVMSPage& Page);
  void SavePage(TArVMSPage& Page);
  void OpenSwapFile();
  void SeekSwap(std::int64_t Offset);
  void CloseSwapFile();
  void SetMemoryLimit(std::uint32_t Bytes);
  // Copies Count bytes between Buffer and the pages from FPosition onward.
  void Transfer(std::uint8_t* Buffer, std::size_t Count, bool Writing);

  TArVMSPage* FCurrentPage = nullptr;
  std::int32_t FUseCounter = 0;
  std::uint32_t FMemoryLimit = 0;
  std::uint32_t FPageLimit = 0;
  std::vector<std::unique_ptr<TArVMSPage>> FPages;
  std::int32_t FPosition = 0;
  std::int32_t FSize = 0;
  std::string FSwapFileName;
  std::int32_t FSwapExtent = 0;
  std::unique_ptr<plat::TFileStream> FSwapHandle;
};

}  // namespace ar
