#pragma once
// What an installation run checks after environment discovery and before its
// first change: the destination, the prefix, the payload archive and what it
// holds, the folders, the room on the disks. A check that fails changes
// nothing.
#include <cstdint>
#include <map>
#include <string>

#include "install/install_choices.h"

namespace install {

// Empty text when the destination may be used: an absolute Windows path on a
// drive of the prefix ("C:\Quillet"), with at least one folder below the
// root, none of its folders a device name or ending in a dot or a space.
// Otherwise the reason.
std::string DestinationProblem(const std::string& DestDir);

// The checks, on the installation settings as discovery left them. Raises
// ERunRefused naming what is wrong. When the destination's folders cannot be
// made, shows the folder-failure message and ends the program as the folder
// tree does, and answers false.
bool CheckBeforeChanges(const TInstallChoices& Choices);

// Two of those checks, for the other runs that change the prefix (a repair):
// the prefix's hives are there and readable, and no wineserver runs that
// would overwrite what the run writes; and every folder of BytesPerFolder
// can be written, each disk with room for what goes to it. Raise ERunRefused.
void CheckPrefix();
void CheckRoom(const std::map<std::string, std::uint64_t>& BytesPerFolder);

}  // namespace install
