#include "platform/core/Wildcard.h"

#include <cstddef>

namespace {

// Tests c against the set that starts behind the "<" at pattern[pos]. Returns
// the index behind the closing ">", or npos when the set is not closed (the
// "<" is then an ordinary character).
size_t MatchSet(const std::string& pattern, size_t pos, unsigned char c, bool& matched) {
    size_t i = pos + 1;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool found = false;
    for (; i < pattern.size() && pattern[i] != '>'; ++i) {
        const auto lo = static_cast<unsigned char>(pattern[i]);
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != '>') {
            const auto hi = static_cast<unsigned char>(pattern[i + 2]);
            if (lo <= c && c <= hi) found = true;
            i += 2;
        } else if (lo == c) {
            found = true;
        }
    }
    if (i >= pattern.size()) return std::string::npos;
    matched = found != negate;
    return i + 1;
}

// Matches the single-character element at pattern[p] against c; sets next to
// the index behind the element.
bool MatchOne(const std::string& pattern, size_t p, unsigned char c, size_t& next) {
    const char e = pattern[p];
    if (e == '?') {
        next = p + 1;
        return true;
    }
    if (e == '<') {
        bool matched = false;
        const size_t end = MatchSet(pattern, p, c, matched);
        if (end != std::string::npos) {
            next = end;
            return matched;
        }
    }
    next = p + 1;
    return static_cast<unsigned char>(e) == c;
}

}  // namespace

// Every element other than "*" takes exactly one character, so the usual
// backtrack to the last "*" is enough: linear in the name for each star.
bool IsMatch(const std::string& pattern, const std::string& name) {
    if (pattern == "*") return true;
    size_t p = 0, n = 0;
    size_t starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        size_t next = 0;
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starN = n;
        } else if (p < pattern.size() && MatchOne(pattern, p, static_cast<unsigned char>(name[n]), next)) {
            p = next;
            ++n;
        } else if (starP != std::string::npos) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}
