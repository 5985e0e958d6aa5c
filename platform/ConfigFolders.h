#pragma once

#include <QString>
#include <QStringList>

// The platform's configuration folders for this program, named by the application name
// (QCoreApplication::setApplicationName must have been called). Only they differ between
// platforms; what the program keeps where is decided above this layer, the same everywhere.
// The build picks the file that gives them for its platform.
namespace platform {

// The user's own: $XDG_CONFIG_HOME/VorelDesk on Linux (~/.config/VorelDesk), %APPDATA%\VorelDesk
// on Windows.
QString userConfigFolder();

// The system's, in the order they are searched: $XDG_CONFIG_DIRS/VorelDesk on Linux
// (/etc/xdg/VorelDesk), %PROGRAMDATA%\VorelDesk on Windows.
QStringList systemConfigFolders();

} // namespace platform
