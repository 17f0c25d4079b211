/*
 * Turns a payload folder, or an archive that the engine unpacks into a host folder, into the list
 * of entries the packer stores. CollectFolder walks the tree in sorted order, gives folder names a
 * trailing '/' and refuses links and special files. ExtractArchive drives a TArUnZipper over the
 * archive and collects the entries that fail. KeepEntryMessages wraps the archive's extract
 * handler so that each entry's exception text lands in a Message string, which the
 * OnProcessItemFailure event then reads. Every host path handed to the engine goes through
 * EnginePath first.
 */
#include "payload_source.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "engine/archive.h"
#include "engine/unzipper.h"
#include "platform/codepage.h"
#include "platform/paths.h"

namespace packer {

namespace fs = std::filesystem;

namespace {

// Links are gathered, not followed: a link could lead out of the payload,
// and the setup would carry whatever it names.
void Walk(const fs::path& Root, const fs::path& Folder, std::vector<SourceEntry>& Out,
          std::vector<std::string>& Links) {
  std::vector<fs::path> Children;
  for (const fs::directory_entry& Entry : fs::directory_iterator(Folder)) Children.push_back(Entry.path());
  // Sorting fixes the entry order, and so the archive's order, whatever order the directory lists
  // its children in.
  std::sort(Children.begin(), Children.end());
  for (const fs::path& Child : Children) {
    // The name is relative to the top Root, not to Folder: Root/d3/bin/x.exe gives "d3/bin/x.exe".
    const std::string Name = fs::relative(Child, Root).generic_string();
    std::error_code Error;
    // symlink_status looks at the link itself instead of following it. Error is not checked,
    // because a status that is none of the three kinds below falls into the throw.
    const fs::file_status Status = fs::symlink_status(Child, Error);
    if (fs::is_symlink(Status)) {
      Links.push_back(Child.string());
    } else if (fs::is_directory(Status)) {
      // The folder's entry is pushed before its contents, so a parent always comes before its
      // children.
      Out.push_back({Name + "/", Child.string()});
      Walk(Root, Child, Out, Links);
    } else if (fs::is_regular_file(Status)) {
      Out.push_back({Name, Child.string()});
    } else {
      throw std::runtime_error(Child.string() + " is neither a file nor a folder");
    }
  }
}

}  // namespace

std::vector<SourceEntry> CollectFolder(const std::string& Root) {
  std::vector<SourceEntry> Out;
  std::vector<std::string> Links;
  Walk(fs::path(Root), fs::path(Root), Out, Links);
  // All links are gathered before the refusal, so a single run lists every link that has to be
  // replaced.
  if (!Links.empty()) {
    std::string Text =
        "the payload holds symbolic links, which are not packed (copy the files they name in "
        "instead):";
    for (const std::string& Link : Links) Text += "\n  " + Link;
    throw std::runtime_error(Text);
  }
  return Out;
}

void KeepEntryMessages(ar::TArZipArchive& Archive, std::string& Message) {
  // The old handler is copied by value, because the member is reassigned next and the wrapper
  // calls it. Message is held by reference and must outlive the archive's use of the handler.
  auto Inner = Archive.FExtractHandler;
  Archive.FExtractHandler = [&Message, Inner](ar::TObject* Sender, ar::TArZipItem* Item, const std::string& Name) {
    // It is cleared for each entry, so a failure report never shows an earlier entry's text.
    Message.clear();
    try {
      Inner(Sender, Item, Name);
    } catch (const std::exception& E) {
      Message = plat::AnsiToUtf8(E.what());
      // Rethrown so that the engine still sees the entry fail. Message then holds this entry's
      // text for the failure event.
      throw;
    }
  };
}

std::string EnginePath(const std::string& HostPath) {
  std::error_code Error;
  const fs::path Absolute = fs::absolute(HostPath, Error);
  // If the path cannot be made absolute, it is converted as it was given.
  return plat::WindowsFormOfHostPath(Error ? HostPath : Absolute.lexically_normal().string());
}

void ExtractArchive(const std::string& HostArchive, const std::string& HostFolder) {
  ar::TArUnZipper Zip;
  std::vector<std::string> Failed;
  std::string Message;
  Zip.OnProcessItemFailure = [&](ar::TObject*, ar::TArArchiveItem* Item, ar::TArProcessType, ar::TArErrorClass,
                                 std::int32_t) {
    // Message is empty when the entry failed without an exception passing through the handler, and
    // then no parenthesis is added.
    Failed.push_back(plat::AnsiToUtf8(Item->GetStoredName()) + (Message.empty() ? "" : " (" + Message + ")"));
  };
  // A spanned set would need someone to change disks: refused.
  Zip.SetOnRequestLastDisk([](ar::TObject*, bool& Abort) { Abort = true; });
  Zip.SetOnRequestNthDisk([](ar::TObject*, std::uint8_t, bool& Abort) { Abort = true; });
  // Entries keep their stored folders, and folders that are missing are created under the base
  // directory.
  Zip.SetExtractOptions(ar::eoRestorePath | ar::eoCreateDirs);
  Zip.SetBaseDirectory(EnginePath(HostFolder));
  Zip.SetFileName(EnginePath(HostArchive));
  if (Zip.Archive() == nullptr) throw std::runtime_error("cannot open the archive " + HostArchive);
  ar::TArZipArchive& Archive = *Zip.Archive();
  // This is installed after SetFileName has opened the archive, because it wraps the handler of
  // that archive.
  KeepEntryMessages(Archive, Message);
  Archive.ExtractByMask("*.*");
  // Clearing the file name closes the archive before the failures are reported.
  Zip.SetFileName("");
  if (!Failed.empty()) {
    std::string List;
    for (const std::string& F : Failed) List += "\n  " + F;
    // One failure reads "1 entry" and three read "3 entries".
    throw std::runtime_error("cannot read " + std::to_string(Failed.size()) + " entr" +
                             (Failed.size() == 1 ? "y" : "ies") + " of " + HostArchive + ":" + List);
  }
}

}  // namespace packer
