// Drive types and volume labels. Linux has no drive letters: every root is a
// fixed drive unless a test (or the desktop's input) registers a folder as a
// removable drive with a volume label. The file layer then finds the files of
// "A:\..." in that folder; registering the same root again with another
// folder and label swaps the disk in the drive.
#pragma once

#include <string>

// root: a drive letter, a colon and a backslash ("A:\"), or a folder path.
bool IsRemovableDrive(const std::string& root);
std::string GetVolumeLabel(const std::string& root);
void RegisterRemovableDrive(const std::string& root, const std::string& folder,
                            const std::string& label);
void ClearRemovableDrives();
// A path on a registered drive ("A:\book.zip", any letter case, either
// separator) with the drive's root replaced by its folder; any other path
// unchanged.
std::string MapRemovableDrivePath(const std::string& path);
