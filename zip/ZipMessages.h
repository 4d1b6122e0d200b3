// The reader's message texts and the numbers they go by. The numbers are also
// the message numbers handed to OnHandleMessage.
#pragma once

#include <string>

constexpr int kMsgOpenZipTitle = 176;
constexpr int kMsgOpenZipFilter = 177;
constexpr int kMsgDestDirCanceled = 178;
constexpr int kMsgIndexOutOfRange = 179;  // holds "%d"
constexpr int kMsgIncompleteZip = 182;
constexpr int kMsgNotAZipFile = 183;
constexpr int kMsgInsertDisk = 184;
constexpr int kMsgOfMultiDiskSet = 185;
constexpr int kMsgZipNameCanceled = 186;
constexpr int kMsgInflateOutOfMemory = 193;
constexpr int kMsgPrematureEnd = 194;
constexpr int kMsgReplaceFile = 195;
constexpr int kMsgFileExistsTitle = 196;
constexpr int kMsgUnknownMethod = 197;
constexpr int kMsgZipErrorTitle = 198;
constexpr int kMsgBiggerThanUncompressed = 199;
constexpr int kMsgCantWriteOutput = 207;
constexpr int kMsgStrongEncryption = 208;

// The text of a message number; empty for a number without one.
std::string LoadZipString(int id);
