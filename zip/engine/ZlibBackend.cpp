// The zlib back-end of the CRC-32 and of raw inflate, for machines without
// ISA-L. Another back-end replaces this whole file at configure time; the
// byte step of the CRC-32 is shared (Crc32.h).
#include <zlib.h>

#include "zip/ZipExceptions.h"
#include "zip/engine/Crc32.h"
#include "zip/engine/RawInflate.h"

// zlib's crc32 complements its value on the way in and out; the register here
// stays uncomplemented until the entry ends.
uint32_t UpdateCrc32Register(uint32_t crc, const uint8_t* buffer, size_t count) {
    if (count == 0) return crc;
    return ~static_cast<uint32_t>(crc32_z(~crc & 0xFFFFFFFFu, buffer, count));
}

namespace {
[[noreturn]] void RaiseInflateError() { throw EZCompressionError("error"); }
}  // namespace

struct TRawInflate::TImpl {
    z_stream Stream{};  // zeroed: zlib's own allocation routines
};

TRawInflate::TRawInflate() : FImpl(std::make_unique<TImpl>()) {
    if (inflateInit2(&FImpl->Stream, -15) != Z_OK) RaiseInflateError();
}

// After a failure the stream's state is released all the same; inflateEnd's
// result cannot replace an exception on its way out.
TRawInflate::~TRawInflate() { inflateEnd(&FImpl->Stream); }

void TRawInflate::SetInput(const uint8_t* data, size_t length) {
    FImpl->Stream.next_in = const_cast<Bytef*>(data);
    FImpl->Stream.avail_in = static_cast<uInt>(length);
}

size_t TRawInflate::AvailIn() const { return FImpl->Stream.avail_in; }

void TRawInflate::SetOutput(uint8_t* data, size_t length) {
    FImpl->Stream.next_out = data;
    FImpl->Stream.avail_out = static_cast<uInt>(length);
}

size_t TRawInflate::AvailOut() const { return FImpl->Stream.avail_out; }

// Never with Z_FINISH: with it a window that fills up before the end is an
// error. Z_BUF_ERROR only says that no progress was possible; stopping with
// output space left and no input means that more input is needed, which with
// Finish is a stream cut short.
bool TRawInflate::Decode(bool Finish) {
    z_stream& z = FImpl->Stream;
    const int r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_STREAM_END) return true;
    if (r < 0 && r != Z_BUF_ERROR) RaiseInflateError();
    if (Finish && z.avail_in == 0 && z.avail_out > 0) RaiseInflateError();
    return false;
}
