/*
 * Flushes Qt's buffer, then has Windows write the file's own handle through to disk.
 */
#include "platform/DiskFlush.h"

#include <QFile>

#include <io.h>
#include <windows.h>

namespace platform {

bool flushToDisk(QFile& file) {
    if (!file.flush()) return false;
    // Maps the C runtime descriptor to its Win32 handle.
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
}

} // namespace platform
