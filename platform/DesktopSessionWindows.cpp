#include "platform/DesktopSession.h"

namespace platform {

bool desktopSessionPresent() {
    return true;
}

} // namespace platform
