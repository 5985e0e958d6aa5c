#pragma once

#include <QString>

namespace platform {

// The system's own words for a Windows error code (GetLastError()).
QString windowsErrorText(unsigned long code);

} // namespace platform
