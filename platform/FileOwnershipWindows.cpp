#include "platform/FileOwnership.h"

namespace platform {

// A new file takes the access rights its folder passes on, which are the same for every user
// of a shared folder; there is no group or owner to carry over.
bool keepOwnership(QFileDevice&, const QString&) {
    return true;
}

} // namespace platform
