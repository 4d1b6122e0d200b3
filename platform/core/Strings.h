// Byte-string helpers with the framework's semantics. Strings are byte
// strings in the ANSI code page (UTF-8 here). Case folding touches only the
// ASCII letters. Path helpers split at "\", "/" and ":" so that the Windows
// conventions of the reader work on Linux paths too.
#pragma once

#include <cstdint>
#include <string>

std::string LowerCase(const std::string& s);
std::string UpperCase(const std::string& s);
// Case-insensitive comparison folding a-z to A-Z: difference of the first
// differing bytes (unsigned, after folding), else of the lengths.
int CompareText(const std::string& a, const std::string& b);
bool SameText(const std::string& a, const std::string& b);
std::string IntToStr(int64_t value);
// Replaces the first "%d" of fmt by value.
std::string FormatIndex(const std::string& fmt, int64_t value);

// The first count characters of an ANSI text; under UTF-8 a character is a
// whole sequence, so the cut never splits one.
std::string FirstCharacters(const std::string& s, size_t count);

bool IsPathDelimiter(char c);          // "\" or "/"
bool IsPathOrDriveDelimiter(char c);   // "\", "/" or ":"
// The index of the last "\" or "/" (or ":" as well, withDrive), or npos.
size_t LastPathDelimiter(const std::string& path, bool withDrive = true);

// The part after the last "\", "/" or ":".
std::string ExtractFileName(const std::string& path);
// The folder part without its last separator; a root ("C:\", "/") keeps it.
std::string ExtractFileDir(const std::string& path);
// From the last "." of the file-name part (empty when there is none).
std::string ExtractFileExt(const std::string& path);
// Replaces (or appends) the extension; ext includes its dot.
std::string ChangeFileExt(const std::string& path, const std::string& ext);
// The path with one "\" appended unless it already ends in "\" or "/";
// an empty path stays empty.
std::string IncludeTrailingBackslash(const std::string& path);
