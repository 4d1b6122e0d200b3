// The traditional encryption of the ZIP application note: a stream cipher
// driven by three 32-bit keys, which start from three constants, take in the
// password and then every plain byte. A 12-byte encryption header, encrypted
// with the same key stream, stands in front of the data; its last plain byte
// is the check byte of the password test.
#pragma once

#include <cstdint>
#include <string>

#include "zip/ZipFormat.h"

class TZipHeaderInfo;


// Key 0, key 1 and key 2 from the constants and the password's bytes.
void InitKeys(uint32_t Keys[3], const std::string& Password);
// Advances the keys by one plain byte.
void UpdateKeys(uint32_t Keys[3], uint8_t Plain);
// The next byte of the key stream (the keys are not advanced).
uint8_t DecryptByte(const uint32_t Keys[3]);
// InitKeys, then decrypts the 12 header bytes; returns the last plain byte.
// The keys stand ready for the entry's data afterwards.
uint8_t DecryptHeader(uint32_t Keys[3], const std::string& Password, const uint8_t Header[kTraditionalHeaderSize]);
// Decrypts Count bytes in place, continuing the key stream.
void DecryptTraditional(uint32_t Keys[3], uint8_t* Buffer, int64_t Count);
// An encrypted entry that flag bit 6 marks for strong encryption (an AES
// entry, whose own record names its cipher, is not one).
bool IsStrongEncrypted(const TZipHeaderInfo& Entry);
