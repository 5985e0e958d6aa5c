#pragma once

#include <QString>

// Where the log and data files go. Started from a shell, the current folder, as service staff
// expect to find them there; started from the desktop (no terminal), or where the current
// folder cannot be written (an installed program started from /), the user's data folder.
namespace log_folder {

// $XDG_DATA_HOME/VorelDesk/logs (~/.local/share/VorelDesk/logs when it is not set).
QString userLogsFolder();

// Whether the program has a terminal on its standard input or error: started from a shell.
bool startedFromShell();

// The folder for the log and data files: `currentDir` when `fromShell` and a file can be
// created there, otherwise `userLogs`, created when missing.
QString choose(bool fromShell, const QString& currentDir, const QString& userLogs);

} // namespace log_folder
