// Raw deflate decoding (no zlib header or trailer, 32 KiB history) over the
// back-end chosen at configure time (ISA-L or zlib). Any failure raises
// EZCompressionError "error".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class TRawInflate {
public:
    TRawInflate();
    ~TRawInflate();
    TRawInflate(const TRawInflate&) = delete;
    TRawInflate& operator=(const TRawInflate&) = delete;

    void SetInput(const uint8_t* data, size_t length);
    size_t AvailIn() const;
    void SetOutput(uint8_t* data, size_t length);
    size_t AvailOut() const;
    // Decodes as far as the input and the output allow. Finish says that no
    // more input will come, so a stream that still needs some is cut short:
    // an error. True once the end of the stream is reached; bytes behind it
    // are never consumed.
    bool Decode(bool Finish);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};
