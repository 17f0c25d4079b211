// The folder dialog's model: initial state, the classic list, drives.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "setup/fake_host.h"
#include "setup/folder_model.h"

using setup::TFolderSelectModel;
using setup_test::FakeFolders;

namespace {

// Renders each entry as its text, indented two spaces per level and followed by "/" when open, so
// a whole list compares as one vector; an open entry "X" at level 2 becomes "    X/".
std::vector<std::string> Texts(const TFolderSelectModel& M) {
  std::vector<std::string> Out;
  for (const auto& E : M.Entries()) Out.push_back(std::string(E.FLevel * 2, ' ') + E.FText + (E.FOpen ? "/" : ""));
  return Out;
}

}  // namespace

TEST(FolderModel, InitialStateChoosesTheListFolderButAlwaysShowsCQuillet) {
  struct Case {
    const char* Name;
    std::vector<std::string> Folders;
    std::string ListFolder;
  };
  // The list folder falls back from the default folder to the root of C:, and with no C: at all to
  // the D: folder given; the text starts as the default folder in all three cases, so the text and
  // the list can differ from the start.
  const Case Cases[] = {
      {"Quillet exists", {"C:\\", "C:\\Quillet", "C:\\windows", "D:\\", "D:\\Work"}, "C:\\Quillet"},
      {"only the root of C:", {"C:\\", "C:\\windows", "D:\\", "D:\\Work"}, "C:\\"},
      {"no drive C:", {"D:\\", "D:\\Work"}, "D:\\Work"},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    FakeFolders Source;
    Source.Folders = C.Folders;
    TFolderSelectModel M(Source);
    M.Create();
    EXPECT_EQ(M.Directory(), C.ListFolder);
    EXPECT_EQ(M.Text(), "C:\\Quillet");
  }
}

TEST(FolderModel, ListShowsAncestorsThenSubfolders) {
  FakeFolders Source;
  Source.Folders = {"C:\\", "C:\\Program Files", "C:\\Program Files\\Kelverin",
                    "C:\\Program Files\\Kelverin\\Common", "C:\\Program Files\\Kelverin\\Demo",
                    "C:\\windows"};
  TFolderSelectModel M(Source);
  M.Create();
  // At first only the root is open, shown in lower case, with its subfolders one level down and
  // the root entry, index 0, current.
  EXPECT_EQ(Texts(M), (std::vector<std::string>{"c:\\/", "  Program Files", "  windows"}));
  EXPECT_EQ(M.CurrentEntry(), 0);
  // Opening rebuilds the list: once entry 1 is open its sibling "windows" is gone, so index 2 now
  // names that folder's first child.
  ASSERT_TRUE(M.OpenEntry(1));  // "Program Files"
  ASSERT_TRUE(M.OpenEntry(2));  // "Kelverin", below it
  EXPECT_EQ(M.Directory(), "C:\\Program Files\\Kelverin");
  EXPECT_EQ(M.Text(), "C:\\Program Files\\Kelverin");  // every move copies into the text
  EXPECT_EQ(Texts(M), (std::vector<std::string>{"c:\\/", "  Program Files/", "    Kelverin/",
                                                "      Common", "      Demo"}));
  EXPECT_EQ(M.CurrentEntry(), 2);
  ASSERT_TRUE(M.OpenEntry(0));  // an ancestor moves up
  EXPECT_EQ(M.Directory(), "C:\\");
}

TEST(FolderModel, DriveChangeMovesToItsRootAndTypingDoesNotMoveTheList) {
  FakeFolders Source;
  Source.Folders = {"C:\\", "D:\\", "D:\\Work"};
  TFolderSelectModel M(Source);
  M.Create();
  EXPECT_EQ(M.Drives(), (std::vector<std::string>{"c:", "d:"}));
  EXPECT_EQ(M.Drive(), "c:");
  M.SetText("Z:\\Typed");
  // Typing only sets the text; the listed folder stays at the root of C:.
  EXPECT_EQ(M.Directory(), "C:\\");
  ASSERT_TRUE(M.ChooseDrive("d:"));
  EXPECT_EQ(M.Directory(), "D:\\");
  EXPECT_EQ(M.Text(), "D:\\");
  EXPECT_EQ(M.Drive(), "d:");
  // A drive that cannot be read leaves the list and the text alone.
  EXPECT_FALSE(M.ChooseDrive("e:"));
  EXPECT_EQ(M.Directory(), "D:\\");
  EXPECT_EQ(M.Text(), "D:\\");
}

TEST(FolderModel, AFolderWithoutAnAnsiNameIsShownButCannotBeChosen) {
  // The platform lists "b\u2215..\u2215..\u2215etc" as "b?..?..?etc"; a best-fit
  // "b/../../etc" would have led the text to another folder.
  FakeFolders Source;
  Source.Folders = {"C:\\", "C:\\b?..?..?etc", "C:\\windows"};
  TFolderSelectModel M(Source);
  M.Create();
  ASSERT_EQ(M.Entries().size(), 3u);
  // The entry is still listed, but OpenEntry refuses it and leaves both the folder and the text as
  // they were.
  EXPECT_FALSE(M.Entries()[1].FUsable);
  EXPECT_TRUE(M.Entries()[2].FUsable);
  EXPECT_FALSE(M.OpenEntry(1));
  EXPECT_EQ(M.Directory(), "C:\\");
  EXPECT_EQ(M.Text(), "C:\\Quillet");
}

TEST(FolderModel, NormaliseKeepsRootsAndDropsTrailingBackslashes) {
  const std::pair<const char*, const char*> Cases[] = {
      {"c:", "C:\\"}, {"c:\\", "C:\\"}, {"C:\\Quillet\\", "C:\\Quillet"}, {"d:\\a\\\\", "D:\\a"}, {"", ""}};
  // A bare drive gains its backslash and an upper-case letter ("c:" gives "C:\"), other paths lose
  // every trailing backslash, even a doubled one ("d:\a\\" gives "D:\a"), and empty input stays
  // empty.
  for (const auto& [In, Out] : Cases) EXPECT_EQ(TFolderSelectModel::Normalise(In), Out) << In;
}
