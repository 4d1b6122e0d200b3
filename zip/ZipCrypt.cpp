// Decryption of entries: the password test at the entry's data, the size of
// the encryption header, the decryption of entry data that the engine asks
// for (TZipReader::DecryptInput and DecryptStoredWindow call
// DecryptInputBlock), and the authentication after decoding. Until the
// ciphers are in, an encrypted entry fails its password test (ExtractEntry
// skips it with srBadPassword), so the engine never has encrypted data to
// decrypt.
#include "zip/ZipReader.h"

namespace {
const char* const kEncryptionUnsupported = "Encrypted entries are not supported yet";
}

void TZipReader::DecryptInputBlock(uint8_t*, int) { throw EZipException(kEncryptionUnsupported); }

bool TZipReader::TestEntryPassword(TStream&, int) { return false; }

int64_t TZipReader::EncryptionHeaderSize() const { return 12; }

bool TZipReader::EntryAuthenticated(TUnzipEngine&) { return true; }
