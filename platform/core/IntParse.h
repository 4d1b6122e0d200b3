// The framework's integer reading of a text: optional spaces, an optional
// "+" or "-", then decimal digits, or hexadecimal digits behind "$", "x" or
// "0x" (x in either case), and nothing after the digits. A decimal value must
// fit a signed 32-bit integer; a hexadecimal one must fit 32 bits and is
// taken as their pattern ("$FFFFFFFF" is -1). Leading zeros don't count.
#pragma once

#include <cstdint>
#include <string>

bool TryStrToInt(const std::string& s, int32_t& value);
// The value of s, or def when s is not such an integer (an empty text
// included).
int32_t StrToIntDef(const std::string& s, int32_t def);
