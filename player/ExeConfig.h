// Reading of the publication's settings file "ExeConfig.xml": the root
// element "ExeConfig" with the elements "ExeCaption", "WindowOpenMode",
// "WindowOpenWidth" and "WindowOpenHeight", each holding text only.
#pragma once

#include <cstdint>
#include <string>

// Reads the four values in that order and stores each as soon as its element
// has been read; a number that is not an integer gives 1, 800 or 600. The
// caption is converted to the ANSI code page. Raises EDOMParseError for a
// file that can't be read or parsed, and EXMLDocError for a missing root or
// element ("Element \"WindowOpenWidth\" not found") or one that holds more
// than a single text. The document is released on every path.
void ReadExeConfigFile(const std::string& path, std::string& caption, int32_t& mode, int32_t& width,
                       int32_t& height);
