/*
 * Reads the running executable's version: it finds the module's own path, loads its version
 * resource, takes the fixed file-info block and splits its two 32-bit fields into four 16-bit
 * numbers.
 */
#include "platform/ProgramVersion.h"

#include "platform/WindowsErrorText.h"

#include <windows.h>

#include <vector>

namespace platform {

std::optional<FileVersion> programFileVersion(QString* error) {
    std::vector<wchar_t> path(MAX_PATH);
    // The path buffer doubles until the name fits: a length equal to the buffer size means it was
    // cut off, so 260 becomes 520.
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        if (length == 0) {
            *error = windowsErrorText(GetLastError());
            return std::nullopt;
        }
        if (length < path.size()) break;
        path.resize(path.size() * 2);
    }
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.data(), &ignored);
    std::vector<char> block(size);
    // A size of 0 means the file has no resource or the query failed; either is reported with the
    // system's last error.
    if (size == 0 || !GetFileVersionInfoW(path.data(), 0, size, block.data())) {
        *error = windowsErrorText(GetLastError());
        return std::nullopt;
    }
    VS_FIXEDFILEINFO* info = nullptr;
    UINT infoSize = 0;
    if (!VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&info), &infoSize) ||
        infoSize < sizeof(VS_FIXEDFILEINFO)) {
        *error = QStringLiteral("The program file has no fixed version information");
        return std::nullopt;
    }
    // Each field holds two numbers, high word first: MS gives major and minor, LS release and
    // build.
    return FileVersion{HIWORD(info->dwFileVersionMS), LOWORD(info->dwFileVersionMS),
                       HIWORD(info->dwFileVersionLS), LOWORD(info->dwFileVersionLS)};
}

} // namespace platform
