#pragma once

#include "platform/HidBackend.h"

#include <QString>

// What hidapi 0.13 does not tell about a device, asked of the operating system directly. One
// implementation per system, chosen by the build: Linux reads the hidraw node's report
// descriptor from sysfs and opens the node itself; Windows asks the HID class driver for the
// device's capabilities and opens the device path itself.
namespace platform::hid_system {

struct ReportLayout {
    // Bytes of the output report counting the report ID byte (sent as 0 by devices without
    // IDs); FallbackOutputReportLength when the system cannot tell.
    int outputReportLength = 65;
    // The device numbers its reports, so every input report read starts with its ID.
    bool usesReportIds = false;
};

// The layout of the device at `path` (a key hidapi enumerated).
ReportLayout reportLayoutOf(const QString& path);

// Why hidapi could not open `path`: opening it the way hidapi does tells a device the user may
// not open, and one another program holds, from other failures. `hidapiText` is hidapi's own
// message, kept as the detail when the system's open succeeds.
HidOpenError openErrorOf(const QString& path, const QString& hidapiText);

} // namespace platform::hid_system
