#include "platform/desktop/Desktop.h"

#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>

namespace {
TDesktop* GCurrent = nullptr;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits a line into bare words and quoted texts; false for an unterminated
// quote or a bad escape.
bool Tokenize(const std::string& line, std::vector<std::string>& tokens) {
    size_t i = 0;
    while (true) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        if (i >= line.size()) return true;
        std::string tok;
        if (line[i] != '"') {
            while (i < line.size() && !IsSpace(line[i])) tok += line[i++];
            tokens.push_back(tok);
            continue;
        }
        ++i;
        while (true) {
            if (i >= line.size()) return false;
            char c = line[i++];
            if (c == '"') break;
            if (c != '\\') {
                tok += c;
                continue;
            }
            if (i >= line.size()) return false;
            char e = line[i++];
            switch (e) {
                case 'n': tok += '\n'; break;
                case 'r': tok += '\r'; break;
                case 't': tok += '\t'; break;
                case '"': tok += '"'; break;
                case '\\': tok += '\\'; break;
                case 'x': {
                    if (i + 2 > line.size()) return false;
                    char* end = nullptr;
                    const std::string hex = line.substr(i, 2);
                    long v = std::strtol(hex.c_str(), &end, 16);
                    if (end != hex.c_str() + 2) return false;
                    tok += char(v);
                    i += 2;
                    break;
                }
                default: return false;
            }
        }
        tokens.push_back(tok);
    }
}

bool ParseInt(const std::string& s, int lo, int hi, int& out) {
    if (s.empty() || s.size() > 9) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    out = std::atoi(s.c_str());
    return out >= lo && out <= hi;
}

int ButtonCode(const std::string& s) {
    static const char* const names[] = {"", "ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
    for (int i = 1; i <= 7; ++i)
        if (s == names[i]) return i;
    int n = 0;
    return ParseInt(s, 1, 7, n) ? n : 0;
}
}  // namespace

std::string QuoteText(const std::string& text) {
    std::string r = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '"': r += "\\\""; break;
            case '\\': r += "\\\\"; break;
            case '\n': r += "\\n"; break;
            case '\r': r += "\\r"; break;
            case '\t': r += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char buf[5];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    r += buf;
                } else {
                    r += char(c);
                }
        }
    }
    return r + "\"";
}

std::optional<TInputAction> ParseInputLine(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == '#') return std::nullopt;
    TInputAction a;
    a.Line = line;
    if (a.Line.back() == '\r') a.Line.pop_back();
    std::vector<std::string> t;
    if (!Tokenize(line, t)) return a;
    const std::string& verb = t[0];
    if (verb == "key" && t.size() == 2 && ParseInt(t[1], 0, 255, a.Code)) {
        a.Kind = iaKey;
    } else if (verb == "fscommand" && t.size() == 3) {
        a.Kind = iaFSCommand;
        a.Text1 = t[1];
        a.Text2 = t[2];
    } else if (verb == "answer" && t.size() == 2 && (a.Code = ButtonCode(t[1])) != 0) {
        a.Kind = iaAnswer;
    } else if ((verb == "answer-file" || verb == "answer-folder") && t.size() == 2) {
        a.Kind = verb == "answer-file" ? iaAnswerFile : iaAnswerFolder;
        a.Text1 = t[1];
    } else if (verb == "cancel" && t.size() == 1) {
        a.Kind = iaCancel;
    } else if (verb == "close" && t.size() == 1) {
        a.Kind = iaClose;
    }
    return a;
}

TDesktop::TDesktop() : FPrevious(GCurrent) { GCurrent = this; }

TDesktop::~TDesktop() {
    if (GCurrent == this) GCurrent = FPrevious;
}

// The default desktop is made when first needed and never freed, so that it
// outlives every window of the program.
TDesktop& Desktop() {
    if (!GCurrent) new TDesktop;
    return *GCurrent;
}

void TDesktop::UseStreams(std::istream& in, std::ostream& out, std::ostream* err) {
    FIn = &in;
    FOut = &out;
    FErr = err;
}

void TDesktop::DebugOutput(const std::string& line) {
    if (FErr) {
        *FErr << line << '\n';
        FErr->flush();
    } else {
        FDebug.push_back(line);
    }
}

void OutputDebugStringA(const std::string& line) { Desktop().DebugOutput(line); }

void TDesktop::SetScreenSize(int width, int height) {
    FScreenWidth = width;
    FScreenHeight = height;
}

void TDesktop::SetCursor(int cursor) {
    if (cursor == FCursor) return;
    FCursor = cursor;
    Trace("screen cursor=" + std::to_string(cursor));
}

void TDesktop::Trace(const std::string& line) {
    if (FOut) {
        *FOut << line << '\n';
        FOut->flush();
    } else {
        FTrace.push_back(line);
    }
}

std::vector<std::string> TDesktop::TakeTrace() {
    std::vector<std::string> r;
    r.swap(FTrace);
    return r;
}

void TDesktop::PushInput(const std::string& line) {
    if (auto a = ParseInputLine(line)) FInput.push_back(*a);
}

const TInputAction* TDesktop::PeekInput() {
    while (FInput.empty() && FIn && !FInputEnded) {
        std::string line;
        if (!std::getline(*FIn, line)) {
            FInputEnded = true;
            break;
        }
        if (auto a = ParseInputLine(line)) FInput.push_back(*a);
    }
    return FInput.empty() ? nullptr : &FInput.front();
}

void TDesktop::DropInput() {
    if (!FInput.empty()) FInput.pop_front();
}

bool TDesktop::NextInput(TInputAction& action) {
    const TInputAction* a = PeekInput();
    if (!a) return false;
    action = *a;
    DropInput();
    return true;
}

void TDesktop::PostQuitMessage(int) { FQuitPosted = true; }

void TDesktop::PostCall(std::function<void()> call) { FQueue.push_back(std::move(call)); }

// As on Windows, the quit message is a flag of the queue that is retrieved
// only once no other message is waiting.
bool TDesktop::DispatchPendingMessages(bool repostQuit) {
    while (!FQueue.empty()) {
        std::function<void()> call = std::move(FQueue.front());
        FQueue.pop_front();
        if (call) call();
    }
    if (!FQuitPosted) return true;
    FQuitPosted = repostQuit;
    return false;
}

HWND TDesktop::CreateWindowHandle(TDesktopWindow* window) {
    const HWND h = FNextHandle++;
    FWindows[h] = window;
    return h;
}

void TDesktop::DestroyWindowHandle(HWND handle) { FWindows.erase(handle); }

TDesktopWindow* TDesktop::FindWindow(HWND handle) const {
    auto it = FWindows.find(handle);
    return it == FWindows.end() ? nullptr : it->second;
}

int TDesktop::AddFSCommandSink(TFSCommandSink sink) {
    FSinks.emplace_back(FNextSink, std::move(sink));
    return FNextSink++;
}

void TDesktop::RemoveFSCommandSink(int id) {
    for (auto it = FSinks.begin(); it != FSinks.end(); ++it)
        if (it->first == id) {
            FSinks.erase(it);
            return;
        }
}

bool TDesktop::DeliverFSCommand(const std::string& command, const std::string& args) {
    if (FSinks.empty()) return false;
    TFSCommandSink sink = FSinks.back().second;
    sink(command, args);
    return true;
}

int32_t GetWindowLongA(HWND window, int32_t index) {
    TDesktopWindow* w = Desktop().FindWindow(window);
    return w ? w->GetWindowLong(index) : 0;
}

int32_t SetWindowLongA(HWND window, int32_t index, int32_t value) {
    TDesktopWindow* w = Desktop().FindWindow(window);
    return w ? w->SetWindowLong(index, value) : 0;
}
