#pragma once

#include "core/ProgramFolders.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace settings {
constexpr const char* FileName = "VorelController1.INI";
constexpr const char* Section = "Setup";
constexpr const char* DebugWindowKey = "Debug Window";
constexpr const char* VendorIdKey = "Vendor ID";
constexpr const char* HexFileDirKey = "HEX File Dir";
constexpr const char* SerialNumberDatabaseKey = "Serial Number Database";
constexpr const char* DebugWindowDefault = "NO";
constexpr const char* IdDefault = "0000"; // an unconfigured vendor or product ID
} // namespace settings

// The unlock value of the command window, provided by the build (VORELDESK_UNLOCK_VALUE).
QString debugWindowUnlockValue();

// Where the settings file is read and where the program stores what it writes into it.
//
// The file is looked for beside the program, then in the user's configuration folder, then in
// the system's; the first found is read, whoever runs the program. A value the program stores
// ("HEX File Dir") goes into the file read when that file can be written, otherwise into the
// user's copy, which starts as a copy of the file read (so that, found before the system's
// file, it still configures the board); a stored value is read back from where it went.
class SettingsFiles {
public:
    struct Folders {
        QString program;
        QString user; // none: the program's folder holds the user's copy too
        QStringList system;
    };
    // Whether the program can write the file at a path (program_folders::canReplaceFile).
    using WritableCheck = std::function<bool(const QString& path)>;

    explicit SettingsFiles(Folders folders,
                           WritableCheck canWrite = program_folders::canReplaceFile);

    const Folders& folders() const { return m_folders; }
    // The settings files looked for, in order.
    QStringList candidates() const;
    // The first of them that exists; empty when there is none (the defaults apply).
    QString readPath() const;
    // The user's copy: the settings file in the user's configuration folder.
    QString userCopyPath() const;
    // Where a value is stored: the file read when it can be written, otherwise the user's copy.
    QString storePath() const;
    // Where stored values are read from: the store path once that file exists, otherwise the
    // file read.
    QString storedValuesPath() const;
    // The file in which a user sets a value: the file read, or without one where a value
    // would be stored.
    QString settingPlace() const;

    // Writes `value` of `key` in [Setup] into the store path, starting the user's copy from the
    // file read first when that is where it goes. False when the file could not be written.
    bool store(const QString& key, const QString& value) const;

private:
    Folders m_folders;
    WritableCheck m_canWrite;
};
