/*
 * On Windows a desktop session is always assumed, and a stream counts as connected only when its
 * handle exists and has a known file type.
 */
#include "platform/DesktopSession.h"

#include <windows.h>

namespace platform {

bool desktopSessionPresent() {
    return true;
}

bool standardStreamConnected(StandardStream stream) {
    const HANDLE handle =
        GetStdHandle(stream == StandardStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    // A windowed program started without redirection has no usable handle here.
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

} // namespace platform
