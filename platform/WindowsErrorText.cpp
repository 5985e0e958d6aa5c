/*
 * Gets the system's message for a Windows error code, trimmed of surrounding whitespace, or
 * "Windows error N" when the system has no text for it.
 */
#include "platform/WindowsErrorText.h"

#include <windows.h>

namespace platform {

QString windowsErrorText(unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, int(length)).trimmed()
                             : QStringLiteral("Windows error %1").arg(code);
    // Frees the buffer the system allocated.
    LocalFree(text);
    return message;
}

} // namespace platform
