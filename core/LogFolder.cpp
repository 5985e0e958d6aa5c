/*
 * startedFromShell tests standard input and error for a terminal; choose takes the current folder
 * only when a file can really be created there, and otherwise creates and returns the user's logs
 * folder.
 */
#include "core/LogFolder.h"

#include "core/ProgramFolders.h"

#include <QDir>
#include <QStandardPaths>

#include <unistd.h>

namespace log_folder {

QString userLogsFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("VorelDesk/logs"));
}

bool startedFromShell() {
    return isatty(STDIN_FILENO) == 1 || isatty(STDERR_FILENO) == 1;
}

QString choose(bool fromShell, const QString& currentDir, const QString& userLogs) {
    if (fromShell && program_folders::canCreateFilesIn(currentDir)) return currentDir;
    QDir().mkpath(userLogs);
    return userLogs;
}

} // namespace log_folder
