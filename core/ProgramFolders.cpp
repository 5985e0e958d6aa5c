#include "core/ProgramFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace program_folders {

QString dataFolder(const QString& programDir) {
    const QDir dir(programDir);
    if (QFileInfo::exists(dir.filePath(HelpPageName))) return dir.absolutePath();
    const QDir installed(dir.filePath(InstalledDataFolder));
    if (QFileInfo::exists(installed.filePath(HelpPageName))) return installed.absolutePath();
    return dir.absolutePath();
}

QString settingsFolder(const QString& programDir) {
    if (canCreateFilesIn(programDir)) return QDir(programDir).absolutePath();
    const QString config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(config);
    return config;
}

bool canCreateFilesIn(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open();
}

} // namespace program_folders
