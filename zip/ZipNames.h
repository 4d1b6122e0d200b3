// How an entry's stored name becomes a place below the destination folder.
// The directory keeps each name split into a folder and a short name at the
// last "\" or ":"; on Linux a ":" is an ordinary character of a file name,
// and only a drive letter at the start of a name is a drive. So the output
// path is taken from the whole stored name, split at its last "\" only.
#pragma once

#include <string>

#include "zip/ZipHeader.h"

// The stored name as the archive holds it, with "\" between its parts: the
// entry's folder and short name joined again.
std::string StoredEntryName(const TZipHeaderInfo& Entry);

// The part of a path after its last "\" or "/" (the whole path when it has
// none).
std::string NamePart(const std::string& Path);

// The stored name up to and including its last "\" (empty when it has none).
std::string StoredFolderPart(const TZipHeaderInfo& Entry);

// A stored name that is not empty but decoded to nothing (invalid UTF-8): it
// has neither folder nor short name, and no place below the destination.
bool IsUndecodedName(const TZipHeaderInfo& Entry);

// A folder entry: its name ends in a separator (or is empty, with no bytes
// at all), and it declares no data. An entry with data is a file whatever its
// name looks like.
bool IsFolderEntry(const TZipHeaderInfo& Entry);

// The containment rule: a path from the archive never leads out of the
// destination. "\" and "/" separate its parts; separators and drive letters
// (a letter and a colon) at its start go, and parts of one or two dots are
// dropped. The result has no separator at either end.
std::string ContainedPath(const std::string& Path);

// The name under which a file entry is written in its output folder; empty
// when its name leaves none (nothing after its last separator, a part of
// dots, or nothing but a drive).
std::string OutputFileName(const TZipHeaderInfo& Entry);
