// The shell-folder service. Linux has one counterpart of the common
// application-data folder (CSIDL_COMMON_APPDATA): $PROGRAMDATA, the variable
// Windows defines for it, else $XDG_DATA_HOME, else $HOME/.local/share; each
// counts only when it holds an absolute path.
#pragma once

#include <cstdint>

#include "platform/desktop/Desktop.h"

using HRESULT = int32_t;
enum : HRESULT { S_OK = 0, E_FAIL = int32_t(0x80004005), E_INVALIDARG = int32_t(0x80070057) };
enum : int { CSIDL_COMMON_APPDATA = 35, MAX_PATH = 260 };

// Writes the folder, without a trailing separator, into path (MAX_PATH + 1
// characters); on failure path holds an empty text. Only
// CSIDL_COMMON_APPDATA is known.
HRESULT SHGetFolderPathA(HWND owner, int folder, void* token, uint32_t flags, char* path);
