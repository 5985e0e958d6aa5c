#pragma once

#include <QString>

// Where the program finds the files it ships with, in the build tree and once installed.
//
// Built: the help page, pictures, style sheet and udev rule lie beside the executable.
// Installed (bin/voreldesk): they are in share/voreldesk beside bin. The settings file and the
// serial-number database are found by their own rules (SettingsFiles).
namespace program_folders {

constexpr const char* HelpPageName = "Help.html";
constexpr const char* InstalledDataFolder = "../share/voreldesk"; // from the executable's folder
constexpr const char* UdevRuleName = "70-voreldesk.rules";

// The folder of the help page, pictures, style sheet and udev rule: `programDir` when the help
// page is there, otherwise the installed data folder when it holds the page, otherwise
// `programDir` (so that a missing page is looked for, and reported, beside the program).
QString dataFolder(const QString& programDir);

// Whether a file can be created in `folder` (tried, not guessed from the permission bits:
// root may write where the bits say no, and nobody may write to a read-only mount).
bool canCreateFilesIn(const QString& folder);

// Whether the file at `path` can be written as the program writes its files: replaced as a
// whole by a new file in its folder, which must therefore take new files, and, when it exists,
// writable itself.
bool canReplaceFile(const QString& path);

} // namespace program_folders
