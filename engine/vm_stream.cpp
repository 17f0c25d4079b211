#include "engine/vm_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/errors.h"
#include "platform/files.h"

namespace ar {

namespace {

constexpr const char* kSwapPrefix = "VMS";
constexpr std::int32_t kMaxStamp = std::numeric_limits<std::int32_t>::max();

std::int32_t ClampToInt32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::string ArSwapFileName() { return plat::CreateTempFile(plat::GetTempPath(), kSwapPrefix); }

TArVirtualMemoryStream::TArVirtualMemoryStream() {
  auto first = std::make_unique<TArVMSPage>();
  first->Offset = 0;
  first->Stamp = NextStamp();
  first->Dirty = 0;
  FCurrentPage = first.get();
  FPages.push_back(std::move(first));
  SetMemoryLimit(kArVMSDefaultMemoryLimit);
}

TArVirtualMemoryStream::~TArVirtualMemoryStream() {
  CloseSwapFile();
  FCurrentPage = nullptr;
  FPages.clear();
}

void TArVirtualMemoryStream::SetMemoryLimit(std::uint32_t Bytes) {
  FPageLimit = (Bytes + kArVMSPageSize - 1) / kArVMSPageSize;
  if (FPageLimit == 0) FPageLimit = 1;  // at least the page being accessed must fit
  FMemoryLimit = FPageLimit * kArVMSPageSize;
}

std::uint32_t TArVirtualMemoryStream::NextStamp() {
  if (FUseCounter >= kMaxStamp) {
    for (auto& p : FPages) p->Stamp = 0;
    FUseCounter = 0;
  }
  ++FUseCounter;
  return static_cast<std::uint32_t>(FUseCounter);
}

std::size_t TArVirtualMemoryStream::FindLeastUsed() const {
  std::size_t best = 0;
  for (std::size_t i = 1; i < FPages.size(); ++i)
    if (FPages[i]->Stamp < FPages[best]->Stamp) best = i;
  return best;
}

TArVMSPage* TArVirtualMemoryStream::FindPage(std::int32_t Offset) {
  // Look the page up; on failure `insertAt` is where a page of this offset belongs.
  std::size_t insertAt = FPages.size();
  if (FPages.size() >= 4) {
    std::int64_t low = 0, high = static_cast<std::int64_t>(FPages.size()) - 1;
    while (low <= high) {
      const std::int64_t mid = (low + high) / 2;
      TArVMSPage* p = FPages[static_cast<std::size_t>(mid)].get();
      if (p->Offset == Offset) {
        p->Stamp = NextStamp();
        FCurrentPage = p;
        return p;
      }
      if (p->Offset > Offset) high = mid - 1;
      else low = mid + 1;
    }
    insertAt = static_cast<std::size_t>(low);
  } else {
    for (std::size_t i = 0; i < FPages.size(); ++i) {
      TArVMSPage* p = FPages[i].get();
      if (p->Offset == Offset) {
        p->Stamp = NextStamp();
        FCurrentPage = p;
        return p;
      }
      if (p->Offset > Offset) {
        insertAt = i;
        break;
      }
    }
  }

  std::unique_ptr<TArVMSPage> page;
  if (FPages.size() < FPageLimit) {
    page = std::make_unique<TArVMSPage>();
  } else {
    const std::size_t victim = FindLeastUsed();
    if (FPages[victim]->Dirty) SavePage(*FPages[victim]);
    page = std::move(FPages[victim]);
    FPages.erase(FPages.begin() + static_cast<std::ptrdiff_t>(victim));
    if (victim < insertAt) --insertAt;
    // The victim's bytes are safe in the swap file (or zeros); if loading the
    // new page fails below, nothing may keep pointing at its memory.
    if (FCurrentPage == page.get()) FCurrentPage = nullptr;
  }
  page->Offset = Offset;
  page->Stamp = NextStamp();
  page->Dirty = 0;
  LoadPage(*page);  // on failure `page` is released here and the error propagates
  TArVMSPage* raw = page.get();
  FPages.insert(FPages.begin() + static_cast<std::ptrdiff_t>(insertAt), std::move(page));
  FCurrentPage = raw;
  return raw;
}

// Failures of the swap file surface as the stream's own errors, naming the file.
void TArVirtualMemoryStream::SeekSwap(std::int64_t Offset) {
  std::int64_t at = -1;
  try {
    at = FSwapHandle->Seek(Offset, plat::soBeginning);
  } catch (const plat::Exception&) {
  }
  if (at != Offset) throw EArVMSSeekFail(FSwapFileName);
}

void TArVirtualMemoryStream::LoadPage(TArVMSPage& Page) {
  if (!FSwapHandle || Page.Offset >= FSwapExtent) {
    std::memset(Page.Data, 0, sizeof Page.Data);
    return;
  }
  SeekSwap(Page.Offset);
  std::size_t got = 0;
  try {
    got = FSwapHandle->Read(Page.Data, kArVMSPageSize);
  } catch (const plat::Exception&) {
  }
  if (got != static_cast<std::size_t>(kArVMSPageSize)) throw EArVMSReadFail(kArVMSPageSize, FSwapFileName);
}

void TArVirtualMemoryStream::SavePage(TArVMSPage& Page) {
  if (!FSwapHandle) OpenSwapFile();
  if (Page.Offset > FSwapExtent) {
    // Pages between the saved extent and this one must read as zeros, but the
    // file may still hold bytes there from before a SetSize cut: drop them.
    try {
      FSwapHandle->SetSize(FSwapExtent);
    } catch (const plat::Exception&) {
      throw EArVMSWriteFail(kArVMSPageSize, FSwapFileName);
    }
  }
  SeekSwap(Page.Offset);
  std::size_t put = 0;
  try {
    put = FSwapHandle->Write(Page.Data, kArVMSPageSize);
  } catch (const plat::Exception&) {
  }
  if (put != static_cast<std::size_t>(kArVMSPageSize)) throw EArVMSWriteFail(kArVMSPageSize, FSwapFileName);
  FSwapExtent = std::max(FSwapExtent, ClampToInt32(static_cast<std::int64_t>(Page.Offset) + kArVMSPageSize));
}

void TArVirtualMemoryStream::OpenSwapFile() {
  if (FSwapHandle) return;
  FSwapFileName = ArSwapFileName();
  if (FSwapFileName.empty()) {
    // The platform could not make the file: name the folder it was asked for.
    throw EArVMSErrorOpenSwap(plat::GetTempPath() + kSwapPrefix + "*");
  }
  try {
    FSwapHandle = std::make_unique<plat::TFileStream>(FSwapFileName, plat::fmOpenReadWrite | plat::fmShareExclusive);
  } catch (const plat::Exception&) {
    FSwapHandle.reset();
    plat::DeleteFile(FSwapFileName);
    throw EArVMSErrorOpenSwap(FSwapFileName);
  }
  FSwapExtent = 0;
}

void TArVirtualMemoryStream::CloseSwapFile() {
  if (!FSwapHandle) return;
  FSwapHandle.reset();
  plat::DeleteFile(FSwapFileName);
}

void TArVirtualMemoryStream::Transfer(std::uint8_t* Buffer, std::size_t Count, bool Writing) {
  std::int32_t pos = FPosition;
  while (Count > 0) {
    const std::int32_t pageOffset = pos - pos % kArVMSPageSize;
    const std::int32_t within = pos - pageOffset;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(kArVMSPageSize - within), Count);
    TArVMSPage* page =
        (FCurrentPage && FCurrentPage->Offset == pageOffset) ? FCurrentPage : FindPage(pageOffset);
    if (Writing) {
      std::memcpy(page->Data + within, Buffer, n);
      page->Dirty = 1;
    } else {
      std::memcpy(Buffer, page->Data + within, n);
    }
    Buffer += n;
    Count -= n;
    pos += static_cast<std::int32_t>(n);
  }
}

std::size_t TArVirtualMemoryStream::Read(void* Buffer, std::size_t Count) {
  if (FPosition < 0) return 0;  // outside the stream's contract
  std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::size_t>(Count, 0x7FFFFFFF)),
                                          static_cast<std::int64_t>(FSize) - FPosition);
  if (n <= 0) return 0;
  Transfer(static_cast<std::uint8_t*>(Buffer), static_cast<std::size_t>(n), false);
  FPosition += static_cast<std::int32_t>(n);
  return static_cast<std::size_t>(n);
}

std::size_t TArVirtualMemoryStream::Write(const void* Buffer, std::size_t Count) {
  if (FPosition < 0) return 0;  // outside the stream's contract
  // Positions are 32-bit: a write never carries the position past the largest one.
  const std::size_t room = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - FPosition);
  Count = std::min(Count, room);
  if (Count == 0) return 0;
  Transfer(const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(Buffer)), Count, true);
  FPosition += static_cast<std::int32_t>(Count);
  if (FPosition > FSize) FSize = FPosition;
  return Count;
}

std::int64_t TArVirtualMemoryStream::Seek(std::int64_t Offset, plat::SeekOrigin Origin) {
  std::int64_t target;
  switch (static_cast<int>(Origin)) {
    case 0: target = Offset; break;
    case 1: target = static_cast<std::int64_t>(FPosition) + Offset; break;
    case 2: target = static_cast<std::int64_t>(FSize) + Offset; break;
    default: throw EArVMSInvalidOrigin(static_cast<int>(Origin));
  }
  FPosition = ClampToInt32(target);
  return FPosition;
}

void TArVirtualMemoryStream::SetSize(std::int64_t NewSizeWide) {
  const std::int32_t NewSize = std::max<std::int32_t>(0, ClampToInt32(NewSizeWide));
  if (NewSize < FSize) {
    // Bytes cut off must read as zeros if the stream grows again. The tail of
    // the last kept page is cleared in memory (brought in first when only the
    // swap file has it, which may fail before anything has changed) and the
    // page marked for saving, so that its swap copy is replaced too.
    const std::int32_t tail = NewSize % kArVMSPageSize;
    if (tail != 0) {
      const std::int32_t last = NewSize - tail;
      TArVMSPage* page = nullptr;
      for (auto& p : FPages)
        if (p->Offset == last) page = p.get();
      if (!page && FSwapHandle && last < FSwapExtent) page = FindPage(last);
      if (page) {
        std::memset(page->Data + tail, 0, static_cast<std::size_t>(kArVMSPageSize - tail));
        if (page->Offset < FSwapExtent) page->Dirty = 1;
      }
    }
    auto firstGone = std::find_if(FPages.begin(), FPages.end(), [&](const auto& p) { return p->Offset >= NewSize; });
    for (auto it = firstGone; it != FPages.end(); ++it)
      if (it->get() == FCurrentPage) FCurrentPage = nullptr;
    FPages.erase(firstGone, FPages.end());
    const std::int32_t roundedUp =
        static_cast<std::int32_t>((static_cast<std::int64_t>(NewSize) + kArVMSPageSize - 1) / kArVMSPageSize * kArVMSPageSize);
    if (FSwapExtent > roundedUp) FSwapExtent = roundedUp;
  }
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

}  // namespace ar
