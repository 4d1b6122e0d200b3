// Code pages. The ANSI code page is UTF-8 by default (what Linux file names
// use); a test can switch it to Windows-1252. The OEM code page is 437.
// Conversions go through iconv; a character that the target lacks becomes "?".
#pragma once

#include <string>

void SetAnsiCodePage(int codePage);  // 65001 (UTF-8) or 1252
int GetAnsiCodePage();
int GetOemCodePage();  // 437

std::string OemToChar(const std::string& oem);    // OemToCharA
std::string CharToOem(const std::string& ansi);   // CharToOemA
std::u16string AnsiToWide(const std::string& ansi);
std::string WideToAnsi(const std::u16string& wide);
// The OEM text converted to the ANSI code page and back. Every OEM character
// exists in UTF-8, so under the UTF-8 page the trip goes through the
// repertoire of Windows-1252, the Western ANSI page the program was made for:
// a name whose bytes only make sense in another encoding (UTF-8 written
// without its flag, say) then fails to come back, as it would on Windows.
std::string OemRoundTrip(const std::string& oem);
// True for a lead byte of a double-byte character of the ANSI code page
// (never, for UTF-8 and 1252).
bool IsDBCSLeadByte(unsigned char c);
