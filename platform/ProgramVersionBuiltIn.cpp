/*
 * Returns the four version numbers compiled in from Version.h; never fails or sets error.
 */
#include "platform/ProgramVersion.h"

#include "Version.h"

namespace platform {

std::optional<FileVersion> programFileVersion(QString*) {
    return FileVersion{VORELDESK_VERSION_MAJOR, VORELDESK_VERSION_MINOR, VORELDESK_VERSION_RELEASE,
                       VORELDESK_VERSION_BUILD};
}

} // namespace platform
