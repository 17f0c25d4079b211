#include "engine/vm_stream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "engine/errors.h"
#include "platform/files.h"

namespace ar {

namespace {

constexpr const char* kSwapPrefix = "VMS";
constexpr std::int32_t kMaxStamp = std::numeric_limits<std::int32_t>::max();

std::int32_t ClampToInt32(std::int64_t V) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(V, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::string ArSwapFileName() { return plat::CreateTempFile(plat::GetTempPath(), kSwapPrefix); }

TArVirtualMemoryStream::TArVirtualMemoryStream() {
  auto First = std::make_unique<TArVMSPage>();
  First->Offset = 0;
  First->Stamp = NextStamp();
  First->Dirty = 0;
  FCurrentPage = First.get();
  FPages.push_back(std::move(First));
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
    for (auto& P : FPages) P->Stamp = 0;
    FUseCounter = 0;
  }
  ++FUseCounter;
  return static_cast<std::uint32_t>(FUseCounter);
}

std::size_t TArVirtualMemoryStream::FindLeastUsed() const {
  std::size_t Best = 0;
  for (std::size_t I = 1; I < FPages.size(); ++I)
    if (FPages[I]->Stamp < FPages[Best]->Stamp) Best = I;
  return Best;
}

TArVMSPage* TArVirtualMemoryStream::FindPage(std::int32_t Offset) {
  // Look the page up; on failure `insertAt` is where a page of this offset belongs.
  std::size_t InsertAt = FPages.size();
  if (FPages.size() >= 4) {
    std::int64_t Low = 0, High = static_cast<std::int64_t>(FPages.size()) - 1;
    while (Low <= High) {
      const std::int64_t Mid = (Low + High) / 2;
      TArVMSPage* P = FPages[static_cast<std::size_t>(Mid)].get();
      if (P->Offset == Offset) {
        P->Stamp = NextStamp();
        FCurrentPage = P;
        return P;
      }
      if (P->Offset > Offset)
        High = Mid - 1;
      else
        Low = Mid + 1;
    }
    InsertAt = static_cast<std::size_t>(Low);
  } else {
    for (std::size_t I = 0; I < FPages.size(); ++I) {
      TArVMSPage* P = FPages[I].get();
      if (P->Offset == Offset) {
        P->Stamp = NextStamp();
        FCurrentPage = P;
        return P;
      }
      if (P->Offset > Offset) {
        InsertAt = I;
        break;
      }
    }
  }

  std::unique_ptr<TArVMSPage> Page;
  if (FPages.size() < FPageLimit) {
    Page = std::make_unique<TArVMSPage>();
  } else {
    const std::size_t Victim = FindLeastUsed();
    if (FPages[Victim]->Dirty) SavePage(*FPages[Victim]);
    Page = std::move(FPages[Victim]);
    FPages.erase(FPages.begin() + static_cast<std::ptrdiff_t>(Victim));
    if (Victim < InsertAt) --InsertAt;
    // The victim's bytes are safe in the swap file (or zeros); if loading the
    // new page fails below, nothing may keep pointing at its memory.
    if (FCurrentPage == Page.get()) FCurrentPage = nullptr;
  }
  Page->Offset = Offset;
  Page->Stamp = NextStamp();
  Page->Dirty = 0;
  LoadPage(*Page);  // on failure `page` is released here and the error propagates
  TArVMSPage* Raw = Page.get();
  FPages.insert(FPages.begin() + static_cast<std::ptrdiff_t>(InsertAt), std::move(Page));
  FCurrentPage = Raw;
  return Raw;
}

// Failures of the swap file surface as the stream's own errors, naming the file.
void TArVirtualMemoryStream::SeekSwap(std::int64_t Offset) {
  std::int64_t At = -1;
  try {
    At = FSwapHandle->Seek(Offset, plat::soBeginning);
  } catch (const plat::Exception&) {
  }
  if (At != Offset) throw EArVMSSeekFail(FSwapFileName);
}

void TArVirtualMemoryStream::LoadPage(TArVMSPage& Page) {
  if (!FSwapHandle || Page.Offset >= FSwapExtent) {
    std::memset(Page.Data, 0, sizeof Page.Data);
    return;
  }
  SeekSwap(Page.Offset);
  std::size_t Got = 0;
  try {
    Got = FSwapHandle->Read(Page.Data, kArVMSPageSize);
  } catch (const plat::Exception&) {
  }
  if (Got != static_cast<std::size_t>(kArVMSPageSize)) throw EArVMSReadFail(kArVMSPageSize, FSwapFileName);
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
  std::size_t Put = 0;
  try {
    Put = FSwapHandle->Write(Page.Data, kArVMSPageSize);
  } catch (const plat::Exception&) {
  }
  if (Put != static_cast<std::size_t>(kArVMSPageSize)) throw EArVMSWriteFail(kArVMSPageSize, FSwapFileName);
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
  std::int32_t Pos = FPosition;
  while (Count > 0) {
    const std::int32_t PageOffset = Pos - Pos % kArVMSPageSize;
    const std::int32_t Within = Pos - PageOffset;
    const std::size_t N = std::min<std::size_t>(static_cast<std::size_t>(kArVMSPageSize - Within), Count);
    TArVMSPage* Page = (FCurrentPage && FCurrentPage->Offset == PageOffset) ? FCurrentPage : FindPage(PageOffset);
    if (Writing) {
      std::memcpy(Page->Data + Within, Buffer, N);
      Page->Dirty = 1;
    } else {
      std::memcpy(Buffer, Page->Data + Within, N);
    }
    Buffer += N;
    Count -= N;
    Pos += static_cast<std::int32_t>(N);
  }
}

std::size_t TArVirtualMemoryStream::Read(void* Buffer, std::size_t Count) {
  if (FPosition < 0) return 0;  // outside the stream's contract
  std::int64_t N = std::min<std::int64_t>(static_cast<std::int64_t>(std::min<std::size_t>(Count, 0x7FFFFFFF)),
                                          static_cast<std::int64_t>(FSize) - FPosition);
  if (N <= 0) return 0;
  Transfer(static_cast<std::uint8_t*>(Buffer), static_cast<std::size_t>(N), false);
  FPosition += static_cast<std::int32_t>(N);
  return static_cast<std::size_t>(N);
}

std::size_t TArVirtualMemoryStream::Write(const void* Buffer, std::size_t Count) {
  if (FPosition < 0) return 0;  // outside the stream's contract
  // Positions are 32-bit: a write never carries the position past the largest one.
  const std::size_t Room = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() - FPosition);
  Count = std::min(Count, Room);
  if (Count == 0) return 0;
  Transfer(const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(Buffer)), Count, true);
  FPosition += static_cast<std::int32_t>(Count);
  if (FPosition > FSize) FSize = FPosition;
  return Count;
}

std::int64_t TArVirtualMemoryStream::Seek(std::int64_t Offset, plat::SeekOrigin Origin) {
  std::int64_t Target;
  switch (static_cast<int>(Origin)) {
    case 0: Target = Offset; break;
    case 1: Target = static_cast<std::int64_t>(FPosition) + Offset; break;
    case 2: Target = static_cast<std::int64_t>(FSize) + Offset; break;
    default: throw EArVMSInvalidOrigin(static_cast<int>(Origin));
  }
  FPosition = ClampToInt32(Target);
  return FPosition;
}

void TArVirtualMemoryStream::SetSize(std::int64_t NewSizeWide) {
  const std::int32_t NewSize = std::max<std::int32_t>(0, ClampToInt32(NewSizeWide));
  if (NewSize < FSize) {
    // Bytes cut off must read as zeros if the stream grows again. The tail of
    // the last kept page is cleared in memory (brought in first when only the
    // swap file has it, which may fail before anything has changed) and the
    // page marked for saving, so that its swap copy is replaced too.
    const std::int32_t Tail = NewSize % kArVMSPageSize;
    if (Tail != 0) {
      const std::int32_t Last = NewSize - Tail;
      TArVMSPage* Page = nullptr;
      for (auto& P : FPages)
        if (P->Offset == Last) Page = P.get();
      if (!Page && FSwapHandle && Last < FSwapExtent) Page = FindPage(Last);
      if (Page) {
        std::memset(Page->Data + Tail, 0, static_cast<std::size_t>(kArVMSPageSize - Tail));
        if (Page->Offset < FSwapExtent) Page->Dirty = 1;
      }
    }
    auto FirstGone = std::find_if(FPages.begin(), FPages.end(), [&](const auto& P) { return P->Offset >= NewSize; });
    for (auto It = FirstGone; It != FPages.end(); ++It)
      if (It->get() == FCurrentPage) FCurrentPage = nullptr;
    FPages.erase(FirstGone, FPages.end());
    const std::int32_t RoundedUp = static_cast<std::int32_t>((static_cast<std::int64_t>(NewSize) + kArVMSPageSize - 1) /
                                                             kArVMSPageSize * kArVMSPageSize);
    if (FSwapExtent > RoundedUp) FSwapExtent = RoundedUp;
  }
  FSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

}  // namespace ar
