/*
 * Answers the desktop-session questions from the environment alone; the standard streams always
 * count as connected.
 */
#include "platform/DesktopSession.h"

#include <cstdlib>

namespace platform {
namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    // A variable that is set but empty counts as unset.
    return value != nullptr && *value != '\0';
}

} // namespace

bool desktopSessionPresent() {
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY");
}

bool standardStreamConnected(StandardStream) {
    return true;
}

} // namespace platform
