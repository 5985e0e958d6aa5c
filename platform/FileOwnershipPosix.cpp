#include "platform/FileOwnership.h"

#include <QFile>
#include <QFileDevice>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

bool keepOwnership(QFileDevice& replacement, const QString& replacedPath) {
    struct stat replaced {};
    if (::stat(QFile::encodeName(replacedPath).constData(), &replaced) != 0) return true;
    const int fd = replacement.handle();
    if (fd < 0) return false;
    // Only root may give a file to another owner; anyone may give it a group they belong to,
    // as everyone who may write a group-writable file does.
    const uid_t owner = ::geteuid() == 0 ? replaced.st_uid : uid_t(-1);
    if (::fchown(fd, owner, replaced.st_gid) != 0) {
        // A writer outside the file's group (of a file everyone may write) cannot give it that
        // group; no one loses access by that as long as the group has no right the others lack.
        const mode_t groupRights = (replaced.st_mode >> 3) & 07;
        const mode_t otherRights = replaced.st_mode & 07;
        if ((groupRights & ~otherRights) != 0) return false;
    }
    // After the change of group: it clears the set-user-ID and set-group-ID bits.
    return ::fchmod(fd, replaced.st_mode & 07777) == 0;
}

} // namespace platform
