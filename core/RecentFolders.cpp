#include "core/RecentFolders.h"

#include "core/Settings.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace recent_folders {

QString defaultFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
    return QDir::homePath();
}

QString startFolder(const QString& settingsDir, const char* key) {
    const platform::IniFile settingsFile(QDir(settingsDir).filePath(settings::FileName));
    const QString stored =
        settingsFile.ReadString(settings::Section, QLatin1String(key), QString());
    if (!stored.isEmpty() && QFileInfo(stored).isDir()) return stored;
    return defaultFolder();
}

bool remember(const QString& settingsDir, const char* key, const QString& chosenFile) {
    platform::IniFile settingsFile(QDir(settingsDir).filePath(settings::FileName));
    settingsFile.WriteString(settings::Section, QLatin1String(key),
                             QFileInfo(chosenFile).absolutePath());
    return settingsFile.save();
}

} // namespace recent_folders
