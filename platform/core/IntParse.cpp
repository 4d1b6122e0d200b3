/*
 * Reads a text in one pass from left to right, spaces, sign, base prefix, then digits; value is
 * set only on success.
 */
#include "platform/core/IntParse.h"

namespace {
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

bool TryStrToInt(const std::string& s, int32_t& value) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    bool hex = false;
    if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // No digits left: an empty text, a lone "-" or a bare "$" or "0x" fails here.
    if (i == s.size()) return false;
    // Accumulated as a magnitude; 2^31 is the decimal limit of "-", 2^32 - 1
    // the limit of a hexadecimal pattern.
    const uint64_t limit = hex ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    uint64_t magnitude = 0;
    for (; i < s.size(); ++i) {
        const int digit = hex ? HexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : -1);
        if (digit < 0) return false;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        // Checked after each digit, so magnitude is below 2^32 before the next multiplication and
        // can't wrap 64 bits, however long the text.
        if (magnitude > limit) return false;
    }
    const uint32_t pattern = static_cast<uint32_t>(magnitude);
    // Negated as unsigned, where wrapping is defined: "-2147483648" keeps the pattern 0x80000000,
    // and "-$FFFFFFFF" gives 1.
    value = static_cast<int32_t>(negative ? 0u - pattern : pattern);
    return true;
}

int32_t StrToIntDef(const std::string& s, int32_t def) {
    int32_t value;
    return TryStrToInt(s, value) ? value : def;
}
