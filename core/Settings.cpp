#include "core/Settings.h"

#ifndef VORELDESK_UNLOCK_VALUE
#error "VORELDESK_UNLOCK_VALUE is set by the build"
#endif

QString debugWindowUnlockValue() {
    return QStringLiteral(VORELDESK_UNLOCK_VALUE);
}
