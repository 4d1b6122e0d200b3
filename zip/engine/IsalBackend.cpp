// Raw inflate and the CRC-32 over Intel's ISA-L (igzip and its CRC routines).
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include "zip/ZipExceptions.h"
#include "zip/engine/Crc32.h"
#include "zip/engine/RawInflate.h"

// crc32_gzip_refl complements its value on the way in and out, as zlib's
// crc32 does; the register here stays uncomplemented.
uint32_t UpdateCrc32Register(uint32_t crc, const uint8_t* buffer, size_t count) {
    if (count == 0) return crc;
    return ~crc32_gzip_refl(~crc, buffer, count);
}

struct TRawInflate::TImpl {
    // Not zeroed on allocation: the state is large and isal_inflate_init sets
    // what the decoder reads.
    TImpl() {
        isal_inflate_init(&State);
        State.crc_flag = ISAL_DEFLATE;  // raw deflate, no wrapper, no checksum
        State.hist_bits = 0;            // the full 32 KiB history
    }
    inflate_state State;
    bool Ended = false;
};

TRawInflate::TRawInflate() : FImpl(new TImpl) {}
TRawInflate::~TRawInflate() = default;

void TRawInflate::SetInput(const uint8_t* data, size_t length) {
    FImpl->State.next_in = const_cast<uint8_t*>(data);
    FImpl->State.avail_in = static_cast<uint32_t>(length);
}

// The decoder takes input into a 64-bit bit buffer ahead of its use. Once the
// stream has ended, the whole bytes left in that buffer lie behind the end:
// they were never used and count as input not consumed.
size_t TRawInflate::AvailIn() const {
    const inflate_state& s = FImpl->State;
    return s.avail_in + (FImpl->Ended ? static_cast<size_t>(s.read_in_length / 8) : 0);
}

void TRawInflate::SetOutput(uint8_t* data, size_t length) {
    FImpl->State.next_out = data;
    FImpl->State.avail_out = static_cast<uint32_t>(length);
}

size_t TRawInflate::AvailOut() const { return FImpl->State.avail_out; }

// isal_inflate returns when the input is used up, the output is full, the
// stream has ended or the data is invalid. Stopping with output space left
// and no input means more input is needed: with Finish the stream is cut short.
bool TRawInflate::Decode(bool Finish) {
    if (FImpl->Ended) return true;
    inflate_state& s = FImpl->State;
    if (isal_inflate(&s) < 0) throw EZCompressionError("error");
    if (s.block_state == ISAL_BLOCK_FINISH) return FImpl->Ended = true;
    if (Finish && s.avail_in == 0 && s.avail_out > 0) throw EZCompressionError("error");
    return false;
}
