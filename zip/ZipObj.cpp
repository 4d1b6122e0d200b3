/*
 * Turns the fixed part of a header record into a struct, keeps the record signatures in globals
 * and corrects DOS date/times. Both parsers hand one advancing cursor to a shared helper, so the
 * order of the reads is the record layout. They test neither signature nor length; that falls to
 * the caller.
 */
#include "zip/ZipObj.h"

#include "platform/core/DateTime.h"

uint32_t CentralSignature = kDefaultCentralSignature;
uint32_t LocalSignature = kDefaultLocalSignature;
uint32_t EndSignature = kDefaultEndSignature;
uint32_t Zip64LocatorSignature = kZip64LocatorSignature;
uint8_t LocalSignatureBytes[4] = {0x50, 0x4B, 0x03, 0x04};
uint8_t EndSignatureFirstByte = 0x50;

void SetSignatures(uint32_t central, uint32_t local, uint32_t end) {
    CentralSignature = central != 0 ? central : kDefaultCentralSignature;
    LocalSignature = local != 0 ? local : kDefaultLocalSignature;
    EndSignature = end != 0 ? end : kDefaultEndSignature;
    Zip64LocatorSignature = kZip64LocatorSignature;
    // Lowest byte first, the order the signature has in a file: 0x04034B50 becomes 50 4B 03 04.
    for (int i = 0; i < 4; ++i) LocalSignatureBytes[i] = uint8_t(LocalSignature >> (8 * i));
    EndSignatureFirstByte = uint8_t(EndSignature);
}

namespace {
// The signatures get their defaults before any archive is opened.
struct SignatureInit {
    SignatureInit() { SetSignatures(0, 0, 0); }
} signatureInit;
}  // namespace

uint32_t ClampDosDateTime(uint32_t dosDateTime) {
    int year, month, day, hour, minute, seconds;
    SplitDosDateTime(static_cast<int32_t>(dosDateTime), year, month, day, hour, minute, seconds);
    bool changed = false;
    auto clampHigh = [&](int& v, int hi) { if (v > hi) { v = hi; changed = true; } };
    clampHigh(hour, 23);
    clampHigh(minute, 59);
    clampHigh(seconds, 59);
    clampHigh(year, 2099);
    clampHigh(month, 12);
    // DOS dates count months and days from 1, so an all-zero value becomes 1 January 1980,
    // 0x00210000.
    if (month < 1) { month = 1; changed = true; }
    if (day < 1) { day = 1; changed = true; }
    if (!changed) return dosDateTime;
    return static_cast<uint32_t>(PackDosDateTime(year, month, day, hour, minute, seconds));
}

namespace {

// Takes 26 bytes and leaves the cursor just behind the extra length, where the central parser
// reads on.
THeaderFields ReadHeaderFields(TLECursor& c) {
    THeaderFields f;
    f.NeededVersion = c.U16();
    f.GeneralFlags = c.U16();
    f.Method = c.U16();
    f.DosDateTime = c.U32();
    f.Crc = c.U32();
    f.CompressedSize = c.U32();
    f.UncompressedSize = c.U32();
    f.NameLength = c.U16();
    f.ExtraLength = c.U16();
    return f;
}

}  // namespace

// 4 signature bytes and the 26 shared ones: 30 bytes are read.
TLocalHeaderFields ParseLocalHeader(const uint8_t* header) {
    TLECursor c(header);
    TLocalHeaderFields f;
    f.Signature = c.U32();
    f.Shared = ReadHeaderFields(c);
    return f;
}

TCentralHeaderFields ParseCentralHeader(const uint8_t* header) {
    TLECursor c(header);
    TCentralHeaderFields f;
    f.Signature = c.U32();
    // This field lies between the signature and the shared run, so the helper cannot read the
    // signature itself. The whole record takes 46 bytes.
    f.MadeBy = c.U16();
    f.Shared = ReadHeaderFields(c);
    f.CommentLength = c.U16();
    f.StartDisk = c.U16();
    f.InternalAttrs = c.U16();
    f.ExternalAttrs = c.U32();
    f.LocalHeaderOffset = c.U32();
    return f;
}
