// Fuzz target: random unshrink streams behind a valid header (see LegacyFuzz.h).
#include "LegacyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return legacyfuzz::ExtractEntry(1, data, size);
}
