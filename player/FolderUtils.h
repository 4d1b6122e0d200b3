// The shell's folder routines: a trailing backslash, the deletion of a folder
// tree, and the common application-data folder.
#pragma once

#include <string>

// The path with one backslash at its end; an empty path stays empty. Only
// the last byte is looked at.
std::string AddTrailingBackslash(const std::string& Path);

// Deletes the folder and everything below it as far as the system allows;
// what cannot be deleted stays with the folders above it. Always true.
bool DeleteFolderTree(const std::string& Folder);

// The common application-data folder without a trailing backslash. Raises
// EOSError when the system gives none: an empty text would put the product
// folder at the root of the file system.
std::string GetCommonAppDataFolder();
