// Decryption of entries. Until the ciphers are in, an encrypted entry fails
// its password test (ExtractEntry skips it with srBadPassword), so the engine
// never has encrypted data to decrypt.
#include "zip/ZipReader.h"

namespace {
const char* const kEncryptionUnsupported = "Encrypted entries are not supported yet";
}

void TZipReader::DecryptInputBlock(uint8_t*, int64_t) { throw EZipException(kEncryptionUnsupported); }

bool TZipReader::TestEntryPassword(TUnzipState&, int) { return false; }

int64_t TZipReader::EncryptionHeaderSize() const { return 12; }

bool TZipReader::EntryAuthenticated(TUnzipState&) { return true; }
