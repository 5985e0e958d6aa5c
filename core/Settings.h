#pragma once

#include <QString>

namespace settings {
constexpr const char* FileName = "VorelController1.INI";
constexpr const char* Section = "Setup";
constexpr const char* DebugWindowKey = "Debug Window";
constexpr const char* VendorIdKey = "Vendor ID";
constexpr const char* HexFileDirKey = "HEX File Dir";
constexpr const char* DebugWindowDefault = "NO";
constexpr const char* IdDefault = "0000"; // an unconfigured vendor or product ID
} // namespace settings

// The unlock value of the command window, provided by the build (VORELDESK_UNLOCK_VALUE).
QString debugWindowUnlockValue();
