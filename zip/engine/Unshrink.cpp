// Unshrink: compression method 1, PKZIP's dynamic LZW.
//
// The stream is a row of codes, lowest bit first, 9 bits wide at the start.
// Codes 0-255 are single bytes; 257-8191 are strings, each one an earlier
// string extended by one byte, entered in the table as they appear; 256 is
// a control code whose next code (same width) is a sub-code: 1 widens the
// codes by one bit (up to 13), 2 frees every string that is no other
// string's prefix (a partial clear). The table never empties; a full table
// simply stops growing until a partial clear frees codes.
//
// The table lives in the engine's work buffer:
//   prefix  8,193 signed 16-bit: the extended code, -1 for a free code
//   suffix  8,192 bytes: the last byte of each code's string
//   stack   8,192 bytes: a string spelled backwards from its last byte
//
// Corrupt streams end the decoding (what was decoded is still written, so
// the entry fails its check) when a sixth widening is asked for, when the
// first code is no single byte, when a string would not fit the stack (which
// also bounds any prefix chain that loops), or when the input runs out in
// the middle of a code.
#include <cstring>

#include "zip/engine/DecoderOutput.h"
#include "zip/engine/UnzipEngine.h"

namespace {

constexpr int kControlCode = 256;
constexpr int kFirstString = 257;
constexpr int kTableSize = 8192;  // codes 0-8191; 8192 means "no free code"
constexpr int kMaxWidth = 13;
constexpr int16_t kFree = -1;

struct TShrinkTable {
    int16_t* Prefix;  // kTableSize + 1 entries
    uint8_t* Suffix;  // kTableSize entries
    uint8_t* Stack;   // kTableSize bytes
    int NextFree;
};

// The lowest free code from `from` up, or 8,192 (prefix[8192] stays free).
int FindFree(const TShrinkTable& T, int from) {
    while (T.Prefix[from] != kFree) ++from;
    return from;
}

// Frees every string code that is not the prefix of another. The stack is
// empty between codes, so it holds the marks meanwhile: a code stays when
// some code of the range extends it. (Every code below the next free one
// is in use.)
void PartialClear(TShrinkTable& T) {
    uint8_t* isPrefix = T.Stack;
    std::memset(isPrefix, 0, kTableSize);
    for (int c = kFirstString; c < T.NextFree; ++c) isPrefix[static_cast<uint16_t>(T.Prefix[c]) & (kTableSize - 1)] = 1;
    for (int c = kFirstString; c < T.NextFree; ++c)
        if (!isPrefix[c]) T.Prefix[c] = kFree;
    T.NextFree = FindFree(T, kFirstString);
}

// The table at the start: every byte a code of its own, no strings.
TShrinkTable StartTable(uint8_t* work) {
    TShrinkTable T{reinterpret_cast<int16_t*>(work), work + 2 * (kTableSize + 1),
                   work + 2 * (kTableSize + 1) + kTableSize, kFirstString};
    for (int c = kControlCode; c <= kTableSize; ++c) T.Prefix[c] = kFree;
    for (int c = 0; c < 256; ++c) {
        T.Prefix[c] = 0;
        T.Suffix[c] = static_cast<uint8_t>(c);
    }
    return T;
}

constexpr int kNoCode = -1;

// The next code that is no control code, once the control codes before it
// are carried out; kNoCode when the input is gone or a sixth widening is
// asked for.
int NextCode(TUnzipEngine& E, TShrinkTable& T, int& width) {
    int code = E.ReadBits16(width);
    if (InputGone(E)) return kNoCode;
    while (code == kControlCode) {
        const int sub = E.ReadBits16(width);
        if (sub == 1) {
            if (width == kMaxWidth) return kNoCode;
            ++width;
        } else if (sub == 2) {
            PartialClear(T);
        }
        code = E.ReadBits16(width);
        if (InputGone(E)) return kNoCode;
    }
    return code;  // codes are at most 13 bits wide, so every code is below 8,192
}

// Spells the string of code backwards into the stack and returns where it
// starts; first becomes its first byte. A code not in the table yet is the
// previous string and its own first byte. kNoCode when the string does not
// fit the stack.
int SpellString(TShrinkTable& T, int code, int previous, uint8_t& first) {
    int top = kTableSize;
    if (T.Prefix[code] == kFree) {
        T.Stack[--top] = first;
        code = previous;
    }
    while (code >= kControlCode) {
        if (top == 1) return kNoCode;  // no room for this byte and the first one
        if (T.Prefix[code] == kFree) {
            T.Stack[--top] = first;
            code = previous;
        } else {
            T.Stack[--top] = T.Suffix[code];
            code = T.Prefix[code];
        }
    }
    first = T.Suffix[code];
    T.Stack[--top] = first;
    return top;
}

// Enters the previous string extended by byte at the lowest free code, when
// the table has one.
void AddString(TShrinkTable& T, int previous, uint8_t byte) {
    if (T.NextFree >= kTableSize) return;
    T.Prefix[T.NextFree] = static_cast<int16_t>(previous);
    T.Suffix[T.NextFree] = byte;
    T.NextFree = FindFree(T, T.NextFree + 1);
}

}  // namespace

void Unshrink(TUnzipEngine& E) {
    TShrinkTable T = StartTable(E.WorkBuf());
    int width = 9;
    const int code = E.ReadBits16(width);
    if (!InputGone(E) && code < kControlCode) {
        int previous = code;
        uint8_t first = static_cast<uint8_t>(code);
        E.PutByte(first);
        for (;;) {
            const int next = NextCode(E, T, width);
            if (next == kNoCode) break;
            const int top = SpellString(T, next, previous, first);
            if (top == kNoCode) break;
            AppendToOutput(E, T.Stack + top, kTableSize - top);
            AddString(T, previous, first);
            previous = next;
        }
    }
    E.EmitOutput();
}
