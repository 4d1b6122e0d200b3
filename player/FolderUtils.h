// The shell's folder routines: a trailing backslash, the deletion of a folder
// tree, and the common application-data folder.
#pragma once

#include <string>

// The path with one backslash at its end; an empty path stays empty. Only
// the last byte is looked at.
std::string AddTrailingBackslash(const std::string& Path);

// Deletes the folder and everything below it as far as the system allows;
// what cannot be deleted stays with the folders above it. Always true.
// Read-only files are deleted too when ReadOnlyToo is set (the viewer's own
// unpack folder); otherwise they stay. Links are never followed at or below
// Folder; the folders above it are reached as the system resolves the path.
bool DeleteFolderTree(const std::string& Folder, bool ReadOnlyToo = false);

// The common application-data folder without a trailing backslash. Raises
// EOSError when the system gives none: an empty text would put the product
// folder at the root of the file system.
std::string GetCommonAppDataFolder();
