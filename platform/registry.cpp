// Registry keys of the Wine prefix on top of the hive files: root keys, the
// 32-bit view of a win64 prefix, link keys, ANSI names and data.
#include "platform/registry.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/path_parts.h"
#include "platform/prefix.h"
#include "platform/registry_hive_file.h"

namespace plat {

using hive::HiveFile;
using hive::HiveKey;
using hive::HiveValue;

namespace {

// The child key that the 32-bit view of a win64 prefix redirects into; WalkFrom steps into it
// wherever the current key has one.
constexpr std::u16string_view kWowNode = u"Wow6432Node";
// The one user key under HKEY_USERS that maps to user.reg; names are compared with hive::SameName,
// both here and in link targets.
constexpr std::u16string_view kUserSid = u"S-1-5-21-0-0-0-1000";
constexpr std::u16string_view kDefaultUser = u".Default";
// Bounds link-to-link hops in one walk, so a loop of link keys ends with kErrFileNotFound after 16
// hops instead of recursing without end.
constexpr int kMaxLinkDepth = 16;

enum class HiveId { System, User, UserDefault };

// Guards gFiles and the HiveFile objects in it; the public calls take it through Call or their own
// lock_guard.
std::mutex gMutex;
// One HiveFile per host path, made on first use and kept for the whole process; a different prefix
// gets different paths and so its own entries.
std::map<std::string, std::unique_ptr<HiveFile>> gFiles;  // by host path
// thread_local, so RegistryFailureDetail on one thread never shows the failure of a call made on
// another.
thread_local std::string gFailureDetail;                  // the hive file's account of the last failure

// Holds the registry for one call and starts its failure detail afresh.
struct Call {
  // Members are initialised before the body runs, so the lock is held when the detail is cleared;
  // a failure of an earlier call is never reported after a later one.
  Call() { gFailureDetail.clear(); }
  std::lock_guard<std::mutex> Lock{gMutex};
};

// Brings a hive file up to date with the disk; a failure keeps the file's own
// account of it (which file, which line).
WinError Refresh(HiveFile& F) {
  const WinError E = F.Refresh();
  if (E != kErrSuccess) gFailureDetail = F.ErrorText();
  return E;
}

// Saves a hive file; after a failure its tree is read again on the next use,
// so that what the disk holds is what the program sees.
WinError Save(HiveFile& F, const std::string& PrefixRoot) {
  const WinError E = F.Save(PrefixRoot);
  if (E != kErrSuccess) {
    gFailureDetail = F.ErrorText();
    F.Invalidate();
  }
  return E;
}

// The final return is reached only for a value outside the enum.
const char* FileNameOf(HiveId Id) {
  switch (Id) {
    case HiveId::System: return "system.reg";
    case HiveId::User: return "user.reg";
    case HiveId::UserDefault: return "userdef.reg";
  }
  return "";
}

// Root key names handed to HiveFile, with each separator written as two backslashes.
const char* RootNameOf(HiveId Id) {
  switch (Id) {
    case HiveId::System: return "REGISTRY\\\\Machine";
    case HiveId::User: return "REGISTRY\\\\User\\\\S-1-5-21-0-0-0-1000";
    case HiveId::UserDefault: return "REGISTRY\\\\User\\\\.Default";
  }
  return "";
}

// The Win64 flag is that of the prefix on first use; later calls reuse the same HiveFile.
HiveFile& FileOf(const WinePrefix& P, HiveId Id) {
  const std::string Path = P.Root + "/" + FileNameOf(Id);
  auto& Slot = gFiles[Path];
  if (!Slot) Slot = std::make_unique<HiveFile>(Path, RootNameOf(Id), P.Win64);
  return *Slot;
}

// Empty parts are dropped, so a path made only of separators gives no parts and names the hive
// root.
std::vector<std::u16string> SplitPath(std::u16string_view Path) {
  std::vector<std::u16string> Parts;
  for (const std::u16string_view Part : SplitPathParts(Path))
    if (!Part.empty()) Parts.emplace_back(Part);
  return Parts;
}

// ANSI text with embedded NULs to UTF-16 and back, piece by piece.
std::u16string Widen(std::string_view A) {
  std::u16string W;
  std::size_t Start = 0;
  while (true) {
    const std::size_t Nul = A.find('\0', Start);
    W += AnsiToUtf16(A.substr(Start, Nul == std::string_view::npos ? std::string_view::npos : Nul - Start));
    if (Nul == std::string_view::npos) break;
    W += u'\0';
    Start = Nul + 1;
  }
  return W;
}

// The mirror of Widen: UTF-16 pieces to ANSI, keeping every NUL, so a value's terminating NUL unit
// becomes a terminating NUL byte.
std::string Narrow(std::u16string_view W) {
  std::string A;
  std::size_t Start = 0;
  while (true) {
    const std::size_t Nul = W.find(u'\0', Start);
    A += Utf16ToAnsi(W.substr(Start, Nul == std::u16string_view::npos ? std::u16string_view::npos : Nul - Start));
    if (Nul == std::u16string_view::npos) break;
    A += '\0';
    Start = Nul + 1;
  }
  return A;
}

bool IsStringType(std::uint32_t T) { return T == kRegSz || T == kRegExpandSz || T == kRegMultiSz; }

// String types go from the stored UTF-16LE bytes to ANSI bytes; other types keep their bytes as
// they are.
RegValue ToApi(const HiveValue& V) {
  RegValue R;
  R.Name = Narrow(V.Name);
  R.Type = V.Type;
  if (IsStringType(V.Type)) {
    const std::string A = Narrow(Utf16LeText(V.Data));
    R.Data.assign(A.begin(), A.end());
  } else {
    R.Data = V.Data;
  }
  return R;
}

// String data is read as ANSI bytes, NULs included, and stored as UTF-16LE bytes; other types are
// copied unchanged.
HiveValue FromApi(const RegValue& R) {
  HiveValue V;
  V.Name = Widen(R.Name);
  V.Type = R.Type;
  if (IsStringType(R.Type)) {
    V.Data = Utf16LeBytes(Widen(std::string_view(reinterpret_cast<const char*>(R.Data.data()), R.Data.size())));
  } else {
    V.Data = R.Data;
  }
  return V;
}

// A plain descent by stored names, following no links and no 32-bit redirection: used for Place
// paths, which a walk has already resolved.
HiveKey* FindPath(HiveKey& Root, std::u16string_view Path) {
  HiveKey* K = &Root;
  for (const std::u16string& Part : SplitPath(Path)) {
    K = K->FindSubKey(Part);
    if (K == nullptr) return nullptr;
  }
  return K;
}

// Where a key lives: which hive, and its path there with the stored spelling.
struct Place {
  HiveId Hive = HiveId::System;
  std::u16string Path;
};

// Walks key paths through the hives of one prefix, following link keys and
// the 32-bit view, optionally creating what is missing.
class Walker {
 public:
  // FNow is taken once, so every key a walk creates or touches gets the same time.
  Walker(const WinePrefix& P, bool Create) : FPrefix(P), FCreate(Create), FNow(hive::NowFileTime()) {}

  WinError Walk(HiveId Id, const std::vector<std::u16string>& Parts, bool Wow, Place& Out) { return WalkFrom(Id, Parts, Wow, Out, 0); }
  // The hives this walk changed in memory, each once, in the order of their first change;
  // OpenOrCreate saves them in that order.
  const std::vector<HiveId>& Changed() const { return FChanged; }

 private:
  // Each hive is refreshed before the walk reads it, so a link into another hive sees that hive's
  // current file.
  WinError Load(HiveId Id, HiveFile*& F) {
    F = &FileOf(FPrefix, Id);
    return Refresh(*F);
  }

  void NoteChanged(HiveId Id) {
    for (HiveId C : FChanged)
      if (C == Id) return;
    FChanged.push_back(Id);
  }

  WinError WalkFrom(HiveId Id, const std::vector<std::u16string>& Parts, bool Wow, Place& Out, int Depth) {
    HiveFile* F = nullptr;
    if (const WinError E = Load(Id, F)) return E;
    HiveKey* K = &F->Tree().Root;
    for (std::size_t I = 0; I < Parts.size(); ++I) {
      // In the 32-bit view the walk steps into Wow6432Node before each part, unless the part is
      // that name itself. For Software\Foo: the root has no Wow6432Node, so Software is found
      // there; if Software has one, Foo is looked up below it.
      if (Wow && !hive::SameName(Parts[I], kWowNode))
        if (HiveKey* W = K->FindSubKey(kWowNode)) K = W;
      HiveKey* Sub = K->FindSubKey(Parts[I]);
      if (Sub == nullptr) {
        // A read walk stops at the first missing part; OpenOrCreate takes this error as the sign
        // to try a writing walk.
        if (!FCreate) return kErrFileNotFound;
        bool Created = false;
        Sub = K->AddSubKey(Parts[I], Created);
        // The new key and its parent get the walk's time, but a hive root's time is never touched.
        Sub->Touch(FNow);
        if (K->Parent != nullptr) K->Touch(FNow);
        NoteChanged(Id);
      }
      K = Sub;
      // Links are followed in writing walks too, so keys created after a link go below its target.
      if (K->IsLink) {
        // Continue at the link's target; the rest of the path is below it.
        Place Target;
        // The redirection is not carried into the target: the link's path is absolute.
        if (Depth >= kMaxLinkDepth) return kErrFileNotFound;
        HiveId TargetHive;
        std::vector<std::u16string> TargetParts;
        if (!LinkTarget(*K, TargetHive, TargetParts)) return kErrFileNotFound;
        // The parts after the link are appended to the target path, so Foo\Link\Bar becomes
        // target\Bar.
        for (std::size_t J = I + 1; J < Parts.size(); ++J) TargetParts.push_back(Parts[J]);
        return WalkFrom(TargetHive, TargetParts, false, Out, Depth + 1);
      }
    }
    // After the last part the 32-bit view steps once more into the key's Wow6432Node, but not at
    // the hive root (an empty path).
    if (Wow && K->Parent != nullptr)
      if (HiveKey* W = K->FindSubKey(kWowNode)) K = W;
    Out.Hive = Id;
    // The path in the stored spelling, which FindPath later uses to find this key again.
    Out.Path = K->Path();
    return kErrSuccess;
  }

  // Reads "SymbolicLinkValue": an absolute NT key path in UTF-16.
  static bool LinkTarget(const HiveKey& K, HiveId& Id, std::vector<std::u16string>& Parts) {
    const HiveValue* V = K.FindValue(u"SymbolicLinkValue");
    if (V == nullptr || V->Type != kRegLink) return false;
    std::u16string T = Utf16LeText(V->Data);
    while (!T.empty() && T.back() == u'\0') T.pop_back();
    std::vector<std::u16string> P = SplitPath(T);
    if (P.size() < 2 || !hive::SameName(P[0], u"Registry")) return false;
    std::size_t Skip;
    if (hive::SameName(P[1], u"Machine")) {
      Id = HiveId::System;
      Skip = 2;
    } else if (P.size() >= 3 && hive::SameName(P[1], u"User") && hive::SameName(P[2], kUserSid)) {
      Id = HiveId::User;
      Skip = 3;
    } else if (P.size() >= 3 && hive::SameName(P[1], u"User") && hive::SameName(P[2], kDefaultUser)) {
      Id = HiveId::UserDefault;
      Skip = 3;
    } else {
      return false;
    }
    Parts.assign(P.begin() + static_cast<std::ptrdiff_t>(Skip), P.end());
    return true;
  }

  // A reference: a Walker must not outlive the prefix object it was made with.
  const WinePrefix& FPrefix;
  bool FCreate;
  std::uint64_t FNow;
  std::vector<HiveId> FChanged;
};

}  // namespace

// Holds where the key lives rather than a pointer to it: each call finds the key again in a
// refreshed tree, so a change made to the file between calls is seen and a removed key answers
// kErrKeyDeleted.
class RegistryKeyImpl {
 public:
  static void Attach(RegistryKey& Key, std::unique_ptr<RegistryKeyImpl> Impl) { Key.FImpl = std::move(Impl); }

  // The prefix the key was opened in; Prefix() refuses every call once the current prefix is
  // another one.
  std::string PrefixRoot;
  bool UsersRoot = false;  // HKEY_USERS itself: only its two user keys below it
  Place Where;
  // In the 32-bit view, the key the path names without redirection: values
  // the redirected key lacks are read from it (a prefix without 32-bit
  // support has the 32-bit keys but not their values).
  bool HasTwin = false;
  Place Twin;

  // The key in a fresh tree; nullptr with the error when it cannot be had.
  HiveKey* Find(const WinePrefix& P, const Place& Pl, WinError& E) const {
    HiveFile& F = FileOf(P, Pl.Hive);
    E = Refresh(F);
    if (E != kErrSuccess) return nullptr;
    HiveKey* K = FindPath(F.Tree().Root, Pl.Path);
    if (K == nullptr) E = kErrKeyDeleted;
    return K;
  }

  const WinePrefix* Prefix(WinError& E) const {
    const WinePrefix* P = CurrentPrefix();
    if (P == nullptr || P->Root != PrefixRoot) {
      E = kErrKeyDeleted;
      return nullptr;
    }
    return P;
  }

  // The named value of the key (or, in the 32-bit view, of its twin).
  WinError FindValue(const std::string& Name, const HiveValue*& V) const {
    WinError E = kErrSuccess;
    const WinePrefix* P = Prefix(E);
    if (P == nullptr) return E;
    if (UsersRoot) return kErrFileNotFound;
    const std::u16string WName = Widen(Name);
    HiveKey* K = Find(*P, Where, E);
    if (K == nullptr) return E;
    V = K->FindValue(WName);
    if (V == nullptr && HasTwin) {
      WinError TwinErr = kErrSuccess;
      if (HiveKey* T = Find(*P, Twin, TwinErr)) V = T->FindValue(WName);
    }
    return V == nullptr ? kErrFileNotFound : kErrSuccess;
  }

  // Applies a change to the key and saves its hive; nothing changes on disk
  // when the server runs or the hive cannot be read.
  template <typename Change>
  WinError Modify(Change Apply) {
    WinError E = kErrSuccess;
    const WinePrefix* P = Prefix(E);
    if (P == nullptr) return E;
    if (UsersRoot) return kErrAccessDenied;
    if (hive::ServerRunning(P->Root)) return kErrBusy;
    HiveKey* K = Find(*P, Where, E);
    if (K == nullptr) return E;
    // Values of a link key itself are not changed.
    if (K->IsLink) return kErrAccessDenied;
    HiveFile& F = FileOf(*P, Where.Hive);
    bool Changed = false;
    E = Apply(*K, Changed);
    if (E != kErrSuccess || !Changed) return E;
    K->Touch(hive::NowFileTime());
    return Save(F, P->Root);
  }
};

// Defined here, where RegistryKeyImpl is complete, so the unique_ptr can destroy it.
RegistryKey::RegistryKey() = default;
RegistryKey::~RegistryKey() = default;
RegistryKey::RegistryKey(RegistryKey&&) noexcept = default;
RegistryKey& RegistryKey::operator=(RegistryKey&&) noexcept = default;

WinError RegistryKey::QueryValue(const std::string& Name, RegValue& Value) const {
  if (!FImpl) return kErrInvalidHandle;
  const Call Guard;
  const HiveValue* V = nullptr;
  if (const WinError E = FImpl->FindValue(Name, V)) return E;
  Value = ToApi(*V);
  return kErrSuccess;
}

// String data comes back as the stored UTF-16LE bytes; only the name is converted.
WinError RegistryKey::QueryStoredValue(const std::string& Name, RegValue& Value) const {
  if (!FImpl) return kErrInvalidHandle;
  const Call Guard;
  const HiveValue* V = nullptr;
  if (const WinError E = FImpl->FindValue(Name, V)) return E;
  Value = RegValue{Narrow(V->Name), V->Type, V->Data};
  return kErrSuccess;
}

WinError RegistryKey::SetValue(const RegValue& Value) {
  if (!FImpl) return kErrInvalidHandle;
  const Call Guard;
  // Changed is always set, so the hive is saved even when the value already held the same data.
  return FImpl->Modify([&](HiveKey& K, bool& Changed) {
    K.PutValue(FromApi(Value));
    Changed = true;
    return kErrSuccess;
  });
}

WinError RegistryKey::SetStoredValue(const RegValue& Value) {
  if (!FImpl) return kErrInvalidHandle;
  const Call Guard;
  return FImpl->Modify([&](HiveKey& K, bool& Changed) {
    // Only the name is widened; Data is stored as the caller's bytes.
    K.PutValue(HiveValue{Widen(Value.Name), Value.Type, Value.Data});
    Changed = true;
    return kErrSuccess;
  });
}

WinError RegistryKey::DeleteValue(const std::string& Name) {
  if (!FImpl) return kErrInvalidHandle;
  const Call Guard;
  return FImpl->Modify([&](HiveKey& K, bool& Changed) {
    // A missing value answers kErrFileNotFound and nothing is saved.
    Changed = K.RemoveValue(Widen(Name));
    return Changed ? kErrSuccess : kErrFileNotFound;
  });
}

// Indexes the key's values in their stored order, read afresh on each call, so a change between
// calls shifts later indexes.
WinError RegistryKey::EnumValue(std::uint32_t Index, RegValue& Value) const {
  if (!FImpl) return kErrInvalidHandle;
  const Call Guard;
  WinError E = kErrSuccess;
  const WinePrefix* P = FImpl->Prefix(E);
  if (P == nullptr) return E;
  if (FImpl->UsersRoot) return kErrNoMoreItems;
  HiveKey* K = FImpl->Find(*P, FImpl->Where, E);
  if (K == nullptr) return E;
  if (Index >= K->Values.size()) return kErrNoMoreItems;
  Value = ToApi(K->Values[Index]);
  return kErrSuccess;
}

WinError RegistryKey::QueryInfo(std::uint32_t& SubKeys, std::uint32_t& Values) const {
  if (!FImpl) return kErrInvalidHandle;
  const Call Guard;
  WinError E = kErrSuccess;
  const WinePrefix* P = FImpl->Prefix(E);
  if (P == nullptr) return E;
  if (FImpl->UsersRoot) {
    // HKEY_USERS itself lists exactly two keys, matching EnumKey: .Default at index 0 and the user
    // key at index 1.
    SubKeys = 2;
    Values = 0;
    return kErrSuccess;
  }
  HiveKey* K = FImpl->Find(*P, FImpl->Where, E);
  if (K == nullptr) return E;
  SubKeys = static_cast<std::uint32_t>(K->SubKeys.size());
  Values = static_cast<std::uint32_t>(K->Values.size());
  return kErrSuccess;
}

WinError RegistryKey::EnumKey(std::uint32_t Index, std::string& Name) const {
  if (!FImpl) return kErrInvalidHandle;
  const Call Guard;
  WinError E = kErrSuccess;
  const WinePrefix* P = FImpl->Prefix(E);
  if (P == nullptr) return E;
  if (FImpl->UsersRoot) {
    if (Index >= 2) return kErrNoMoreItems;
    Name = Narrow(Index == 0 ? kDefaultUser : kUserSid);
    return kErrSuccess;
  }
  HiveKey* K = FImpl->Find(*P, FImpl->Where, E);
  if (K == nullptr) return E;
  if (Index >= K->SubKeys.size()) return kErrNoMoreItems;
  Name = Narrow(K->SubKeys[Index]->Name);
  return kErrSuccess;
}

namespace {

// Opens (Create false) or creates a key and fills Key.
WinError OpenOrCreate(RootKey Root, const std::string& Path, bool Create, std::unique_ptr<RegistryKeyImpl>& Impl) {
  const WinePrefix* P = CurrentPrefix();
  if (P == nullptr) return kErrPathNotFound;
  std::vector<std::u16string> Parts = SplitPath(Widen(Path));
  auto I = std::make_unique<RegistryKeyImpl>();
  I->PrefixRoot = P->Root;
  HiveId Id = HiveId::System;
  bool Wow = false;
  switch (Root) {
    case RootKey::LocalMachine:
      // Only HKEY_LOCAL_MACHINE gets the 32-bit view; HKEY_CLASSES_ROOT is Software\Classes of the
      // system hive, without redirection.
      Wow = P->Win64;
      break;
    case RootKey::ClassesRoot:
      Parts.insert(Parts.begin(), {u"Software", u"Classes"});
      break;
    case RootKey::CurrentUser:
      Id = HiveId::User;
      break;
    case RootKey::Users:
      if (Parts.empty()) {
        I->UsersRoot = true;
        Impl = std::move(I);
        return kErrSuccess;
      }
      if (hive::SameName(Parts[0], kUserSid)) Id = HiveId::User;
      else if (hive::SameName(Parts[0], kDefaultUser)) Id = HiveId::UserDefault;
      else return Create ? kErrAccessDenied : kErrFileNotFound;
      Parts.erase(Parts.begin());
      break;
  }
  // An existing key opens without writing anything.
  Walker Reader(*P, false);
  WinError E = Reader.Walk(Id, Parts, Wow, I->Where);
  if (E == kErrFileNotFound && Create) {
    // The server is checked only when something must be written, so opening an existing key works
    // while it runs.
    if (hive::ServerRunning(P->Root)) return kErrBusy;
    Walker Writer(*P, true);
    E = Writer.Walk(Id, Parts, Wow, I->Where);
    // The hives are saved in order; once a walk or a save has failed, the remaining hives are
    // invalidated instead, so their unsaved additions are dropped and reread from disk.
    for (HiveId C : Writer.Changed()) {
      if (E != kErrSuccess) {
        FileOf(*P, C).Invalidate();
        continue;
      }
      E = Save(FileOf(*P, C), P->Root);
    }
  }
  if (E != kErrSuccess) return E;
  // The twin is the same path without redirection; it is kept only when it resolves to another
  // key, and failing to find it is not an error.
  if (Wow) {
    Walker Plain(*P, false);
    Place Twin;
    if (Plain.Walk(Id, Parts, false, Twin) == kErrSuccess && (Twin.Hive != I->Where.Hive || Twin.Path != I->Where.Path)) {
      I->HasTwin = true;
      I->Twin = Twin;
    }
  }
  Impl = std::move(I);
  return kErrSuccess;
}

}  // namespace

WinError RegOpenKey(RootKey Root, const std::string& Path, bool ForWriting, RegistryKey& Key) {
  (void)ForWriting;  // opening never writes; changes are checked when made
  const Call Guard;
  std::unique_ptr<RegistryKeyImpl> Impl;
  const WinError E = OpenOrCreate(Root, Path, false, Impl);
  if (E == kErrSuccess) RegistryKeyImpl::Attach(Key, std::move(Impl));
  return E;
}

WinError RegCreateKey(RootKey Root, const std::string& Path, RegistryKey& Key) {
  const Call Guard;
  std::unique_ptr<RegistryKeyImpl> Impl;
  const WinError E = OpenOrCreate(Root, Path, true, Impl);
  if (E == kErrSuccess) RegistryKeyImpl::Attach(Key, std::move(Impl));
  return E;
}

// The key is opened by a reading walk, so Where is the walk's end: a path that ends in a link key
// names the link's target.
WinError RegDeleteKey(RootKey Root, const std::string& Path) {
  const Call Guard;
  std::unique_ptr<RegistryKeyImpl> Impl;
  WinError E = OpenOrCreate(Root, Path, false, Impl);
  if (E != kErrSuccess) return E;
  if (Impl->UsersRoot) return kErrAccessDenied;
  const WinePrefix* P = Impl->Prefix(E);
  if (P == nullptr) return E;
  if (hive::ServerRunning(P->Root)) return kErrBusy;
  HiveKey* K = Impl->Find(*P, Impl->Where, E);
  if (K == nullptr) return E;
  HiveKey* Parent = K->Parent;
  // A hive root has no parent and cannot be deleted.
  if (Parent == nullptr || !K->SubKeys.empty()) return kErrAccessDenied;
  Parent->RemoveSubKey(K->Name);
  if (Parent->Parent != nullptr) Parent->Touch(hive::NowFileTime());
  return Save(FileOf(*P, Impl->Where.Hive), P->Root);
}

bool RegistryServerRunning() {
  std::lock_guard<std::mutex> Lock(gMutex);  // a question, not a call that keeps a failure
  const WinePrefix* P = CurrentPrefix();
  return P != nullptr && hive::ServerRunning(P->Root);
}

// Runs without the registry mutex.
void RemoveInterruptedSaves() {
  const WinePrefix* P = CurrentPrefix();
  if (P != nullptr) hive::RemoveInterruptedSaves(P->Root);
}

// The detail is kept as UTF-8 and given back in ANSI.
std::string RegistryFailureDetail() { return Utf8ToAnsi(gFailureDetail); }

// A NUL is appended, so "ab" gives Data of three bytes; NULs inside Text are kept as they are.
RegValue MakeStringValue(const std::string& Name, const std::string& Text) {
  RegValue V;
  V.Name = Name;
  V.Type = kRegSz;
  V.Data.assign(Text.begin(), Text.end());
  V.Data.push_back(0);
  return V;
}

// For Data "ab\0cd\0" this gives "ab"; with no NUL the whole data is returned.
std::string StringOfValue(const RegValue& Value) {
  std::string S(Value.Data.begin(), Value.Data.end());
  const std::size_t Nul = S.find('\0');
  return Nul == std::string::npos ? S : S.substr(0, Nul);
}

}  // namespace plat
