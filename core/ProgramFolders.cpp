/*
 * dataFolder looks for the help page beside the program, then in the installed data folder, and
 * falls back to the program folder. canCreateFilesIn creates a temporary probe file, which
 * QTemporaryFile removes when it goes out of scope, and canReplaceFile adds to that test the check
 * that an existing path is a writable file.
 */
#include "core/ProgramFolders.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace program_folders {

QString dataFolder(const QString& programDir) {
    const QDir dir(programDir);
    if (QFileInfo::exists(dir.filePath(HelpPageName))) return dir.absolutePath();
    const QDir installed(dir.filePath(InstalledDataFolder));
    if (QFileInfo::exists(installed.filePath(HelpPageName))) return installed.absolutePath();
    return dir.absolutePath();
}

bool canCreateFilesIn(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".write-probe-XXXXXX")));
    return probe.open();
}

bool canReplaceFile(const QString& path) {
    const QFileInfo file(path);
    if (!canCreateFilesIn(file.absolutePath())) return false;
    return !file.exists() || (file.isFile() && file.isWritable());
}

} // namespace program_folders
