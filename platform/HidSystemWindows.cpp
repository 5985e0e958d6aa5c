#include "platform/HidSystem.h"

#include "platform/HidReportDescriptor.h"
#include "platform/WindowsErrorText.h"

#include <windows.h>

// MinGW's HID headers declare the C functions of hid.dll without extern "C".
extern "C" {
#include <hidsdi.h>
}

#include <vector>

namespace platform::hid_system {
namespace {

// A device handle opened the way hidapi opens it: shared, so a program that holds the board
// does not make the query fail unless it opened the board exclusively.
HANDLE openDevice(const QString& path, DWORD access) {
    return CreateFileW(reinterpret_cast<LPCWSTR>(path.utf16()), access,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED, nullptr);
}

// Whether any input report of the device carries a report ID other than 0.
bool inputUsesReportIds(PHIDP_PREPARSED_DATA data, const HIDP_CAPS& caps) {
    if (caps.NumberInputButtonCaps > 0) {
        std::vector<HIDP_BUTTON_CAPS> buttons(caps.NumberInputButtonCaps);
        USHORT count = caps.NumberInputButtonCaps;
        if (HidP_GetButtonCaps(HidP_Input, buttons.data(), &count, data) == HIDP_STATUS_SUCCESS)
            for (USHORT i = 0; i < count; ++i)
                if (buttons[i].ReportID != 0) return true;
    }
    if (caps.NumberInputValueCaps > 0) {
        std::vector<HIDP_VALUE_CAPS> values(caps.NumberInputValueCaps);
        USHORT count = caps.NumberInputValueCaps;
        if (HidP_GetValueCaps(HidP_Input, values.data(), &count, data) == HIDP_STATUS_SUCCESS)
            for (USHORT i = 0; i < count; ++i)
                if (values[i].ReportID != 0) return true;
    }
    return false;
}

} // namespace

ReportLayout reportLayoutOf(const QString& path) {
    ReportLayout layout{FallbackOutputReportLength, false};
    // No access rights are needed to read a device's capabilities.
    const HANDLE device = openDevice(path, 0);
    if (device == INVALID_HANDLE_VALUE) return layout;
    PHIDP_PREPARSED_DATA data = nullptr;
    if (HidD_GetPreparsedData(device, &data)) {
        HIDP_CAPS caps{};
        if (HidP_GetCaps(data, &caps) == HIDP_STATUS_SUCCESS) {
            // Windows counts the report ID byte, as the program does.
            if (caps.OutputReportByteLength > 1)
                layout.outputReportLength = caps.OutputReportByteLength;
            layout.usesReportIds = inputUsesReportIds(data, caps);
        }
        HidD_FreePreparsedData(data);
    }
    CloseHandle(device);
    return layout;
}

HidOpenError openErrorOf(const QString& path, const QString& hidapiText) {
    const HANDLE device = openDevice(path, GENERIC_READ | GENERIC_WRITE);
    if (device != INVALID_HANDLE_VALUE) {
        CloseHandle(device);
        return {HidOpenError::Reason::Other, hidapiText};
    }
    const DWORD code = GetLastError();
    HidOpenError error;
    error.detail = windowsErrorText(code);
    if (code == ERROR_ACCESS_DENIED)
        error.reason = HidOpenError::Reason::PermissionDenied;
    else if (code == ERROR_SHARING_VIOLATION)
        error.reason = HidOpenError::Reason::Busy;
    return error;
}

} // namespace platform::hid_system
