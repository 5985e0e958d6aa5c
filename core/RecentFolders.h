#pragma once

#include <QString>

class SettingsFiles;

// The folder a file dialog starts in, per kind of file: the one the user took a file of that
// kind from (or saved one to) last, kept in the settings file so that it outlasts the run, or
// else the user's documents folder, or else the home folder. Never the program's own folder.
namespace recent_folders {

// Keys of the settings file's "Setup" section, one per kind of file.
constexpr const char* ScriptKey = "Script File Dir";
constexpr const char* PictureKey = "Picture File Dir";

// The user's documents folder when there is one, otherwise the home folder.
QString defaultFolder();

// Where a dialog for the kind of file stored under `key` starts: the folder stored in the
// settings while it still exists, otherwise defaultFolder().
QString startFolder(const SettingsFiles& settings, const char* key);

// Stores the folder of `chosenFile` under `key`, where the settings store values. False when
// the settings file could not be written; the dialog then starts where it did before.
bool remember(const SettingsFiles& settings, const char* key, const QString& chosenFile);

} // namespace recent_folders
