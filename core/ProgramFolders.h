#pragma once

#include <QString>

// Where the program finds its files, in the build tree and once installed.
//
// Built: the help page, pictures, style sheet and udev rule lie beside the executable, and so
// do the settings and the serial-number database. Installed (bin/voreldesk): the shipped files
// are in share/voreldesk beside bin, and the settings and database, which the program must be
// able to write, move to the user's configuration folder when the program's own folder is not
// writable.
namespace program_folders {

constexpr const char* HelpPageName = "Help.html";
constexpr const char* InstalledDataFolder = "../share/voreldesk"; // from the executable's folder
constexpr const char* UdevRuleName = "70-voreldesk.rules";

// The folder of the help page, pictures, style sheet and udev rule: `programDir` when the help
// page is there, otherwise the installed data folder when it holds the page, otherwise
// `programDir` (so that a missing page is looked for, and reported, beside the program).
QString dataFolder(const QString& programDir);

// The folder of the settings file and the serial-number database: `programDir` when a file can
// be created there, otherwise QStandardPaths::AppConfigLocation (created when missing). The
// application name must be set first; it names the configuration folder.
QString settingsFolder(const QString& programDir);

// Whether a file can be created in `folder` (tried, not guessed from the permission bits:
// root may write where the bits say no, and nobody may write to a read-only mount).
bool canCreateFilesIn(const QString& folder);

} // namespace program_folders
