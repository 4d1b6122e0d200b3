// The reader's exceptions. EZipException and its family carry the reader's
// message texts; zlib failures are EZCompressionError ("error"), which derives
// from EZLibError and so directly from Exception, not from EZipException.
#pragma once

#include "platform/core/Exceptions.h"

OMBREL_DECLARE_EXCEPTION(EZipException, Exception);
OMBREL_DECLARE_EXCEPTION(EBadZipFile, EZipException);
OMBREL_DECLARE_EXCEPTION(EIncompleteZip, EZipException);
OMBREL_DECLARE_EXCEPTION(ENotAZipFile, EZipException);
OMBREL_DECLARE_EXCEPTION(EFatalUnzipError, EZipException);
OMBREL_DECLARE_EXCEPTION(EUserCanceled, EZipException);
OMBREL_DECLARE_EXCEPTION(EBiggerThanUncompressed, EZipException);
OMBREL_DECLARE_EXCEPTION(ECantWriteUCF, EZipException);
// Declared with the family; nothing in this system raises it.
OMBREL_DECLARE_EXCEPTION(ECanceledUnzipToBuffer, EZipException);

OMBREL_DECLARE_EXCEPTION(EZLibError, Exception);
OMBREL_DECLARE_EXCEPTION(EZCompressionError, EZLibError);
