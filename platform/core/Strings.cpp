#include "platform/core/Strings.h"

#include "platform/core/CodePage.h"

namespace {
char FoldUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

}  // namespace

size_t LastPathDelimiter(const std::string& path, bool withDrive) {
    for (size_t i = path.size(); i > 0; --i)
        if (withDrive ? IsPathOrDriveDelimiter(path[i - 1]) : IsPathDelimiter(path[i - 1])) return i - 1;
    return std::string::npos;
}

std::string LowerCase(const std::string& s) {
    std::string r(s);
    for (char& c : r) c = FoldLower(c);
    return r;
}

std::string UpperCase(const std::string& s) {
    std::string r(s);
    for (char& c : r) c = FoldUpper(c);
    return r;
}

int CompareText(const std::string& a, const std::string& b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        const int ca = static_cast<unsigned char>(FoldUpper(a[i]));
        const int cb = static_cast<unsigned char>(FoldUpper(b[i]));
        if (ca != cb) return ca - cb;
    }
    return static_cast<int>(a.size()) - static_cast<int>(b.size());
}

bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CompareText(a, b) == 0;
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

std::string FormatIndex(const std::string& fmt, int64_t value) {
    std::string r(fmt);
    const size_t p = r.find("%d");
    if (p != std::string::npos) r.replace(p, 2, IntToStr(value));
    return r;
}

bool IsPathDelimiter(char c) { return c == '\\' || c == '/'; }
bool IsPathOrDriveDelimiter(char c) { return c == '\\' || c == '/' || c == ':'; }

std::string ExtractFileName(const std::string& path) {
    const size_t p = LastPathDelimiter(path);
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtractFileDir(const std::string& path) {
    const size_t p = LastPathDelimiter(path);
    if (p == std::string::npos) return std::string();
    // Keep the separator of a root: "C:\", "\", "/".
    if (p > 0 && IsPathDelimiter(path[p]) && !IsPathOrDriveDelimiter(path[p - 1]))
        return path.substr(0, p);
    return path.substr(0, p + 1);
}

std::string ExtractFileExt(const std::string& path) {
    for (size_t i = path.size(); i > 0; --i) {
        const char c = path[i - 1];
        if (c == '.') return path.substr(i - 1);
        if (IsPathOrDriveDelimiter(c)) break;
    }
    return std::string();
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    const std::string old = ExtractFileExt(path);
    return path.substr(0, path.size() - old.size()) + ext;
}

std::string IncludeTrailingBackslash(const std::string& path) {
    if (path.empty() || IsPathDelimiter(path.back())) return path;
    return path + "\\";
}

std::string FirstCharacters(const std::string& s, size_t count) {
    if (GetAnsiCodePage() != 65001) return s.substr(0, count);
    size_t chars = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && chars++ == count) return s.substr(0, i);
    }
    return s;
}
