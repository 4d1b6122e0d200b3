// Other disks and split parts of a multi-disk archive. Until they are read,
// an archive that needs one fails loudly instead of loading wrong.
#include "zip/ZipReader.h"

namespace {
const char* const kMultiDiskUnsupported = "Spanned and split archives are not supported yet";
}

TStream* TZipReader::OpenDisk(int) { throw EZipException(kMultiDiskUnsupported); }

void TZipReader::OpenNextDisk(TZipHeaderInfo&, TStream*&) { throw EZipException(kMultiDiskUnsupported); }
