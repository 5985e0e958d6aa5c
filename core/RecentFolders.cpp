/*
 * Chooses the folder a file dialog opens in: the folder stored under the key while it is still a
 * directory, otherwise documents, otherwise home. remember saves the chosen file's folder through
 * SettingsFiles::store, and startFolder reads it back from storedValuesPath.
 */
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

QString startFolder(const SettingsFiles& settings, const char* key) {
    const platform::IniFile settingsFile(settings.storedValuesPath());
    const QString stored =
        settingsFile.ReadString(settings::Section, QLatin1String(key), QString());
    if (!stored.isEmpty() && QFileInfo(stored).isDir()) return stored;
    return defaultFolder();
}

bool remember(const SettingsFiles& settings, const char* key, const QString& chosenFile) {
    // Only the folder is kept: choosing "/a/b/x.hex" stores "/a/b".
    return settings.store(QLatin1String(key), QFileInfo(chosenFile).absolutePath());
}

} // namespace recent_folders
