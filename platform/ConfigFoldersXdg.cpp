#include "platform/ConfigFolders.h"

#include <QStandardPaths>

// The XDG base directories, as Qt reads them: the first of AppConfigLocation's folders is
// the user's, the rest are the system's.
namespace platform {

QString userConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QStringList systemConfigFolders() {
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::AppConfigLocation);
    folders.removeAll(userConfigFolder());
    return folders;
}

} // namespace platform
