#include "platform/ConfigFolders.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

// Windows keeps a user's settings in the roaming application data (%APPDATA%\VorelDesk) and
// those of every user in %PROGRAMDATA%\VorelDesk.
namespace platform {

QString userConfigFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QStringList systemConfigFolders() {
    const QString programData = qEnvironmentVariable("PROGRAMDATA");
    if (programData.isEmpty()) return {};
    return {QDir::fromNativeSeparators(programData) + QLatin1Char('/') +
            QCoreApplication::applicationName()};
}

} // namespace platform
