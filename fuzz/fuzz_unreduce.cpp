// Fuzz target: random unreduce streams behind a valid header (see LegacyFuzz.h).
#include "LegacyFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return legacyfuzz::ExtractEntry(2, data, size);
}
