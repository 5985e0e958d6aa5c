#pragma once

#include "core/RunTimeError.h"

#include "app/HandControls.h"
#include "core/Console.h"
#include "core/LogFiles.h"
#include "core/Settings.h"
#include "core/StatusBarModel.h"
#include "core/Timing.h"
#include "device/DeviceLink.h"
#include "firmware/FirmwareUpgrade.h"
#include "script/ScriptModel.h"
#include "script/ScriptTransfer.h"
#include "service/ServiceCommands.h"

#include <QObject>
#include <QString>

#include <optional>

namespace platform {
class HidController;
class Prompts;
} // namespace platform

// The program without its windows: settings, log and data files, status bar and console, the
// device link, the hand controls, the service commands and the script with
// its transfer to the board. The main window
// creates one and calls create(), show() and close() at the matching moments.
class AppCore : public QObject {
    Q_OBJECT
public:
    struct Options {
        // The program's folder: the settings file is looked for here first, and the
        // serial-number database lies here unless the settings name another file.
        QString programDir;
        // Where the settings file is looked for next (SettingsFiles): the user's configuration
        // folder, then the system's. None: only beside the program.
        QString userConfigDir;
        QStringList systemConfigDirs;
        // Whether the program can write a file (tests stand in for files they cannot protect).
        SettingsFiles::WritableCheck canWrite = program_folders::canReplaceFile;
        // Where the help page, pictures and udev rule are (program_folders::dataFolder); the
        // advice for a board that cannot be opened names the rule there.
        QString dataDir;
        Timing timing;
        // IDs that slot 1 takes for this run when the settings configure no product ID
        // (--simulate). Nothing is written to the settings file.
        std::optional<std::pair<QString, QString>> fallbackControllerIds; // VID, PID text
        // The windows write the log and data files; the command-line tool does not.
        bool logFiles = true;
        // Their folder (log_folder::choose); empty: the current folder.
        QString logDir;
        // An error in a setting's value also names the setting and its file (the command line);
        // the windows show the error's own text.
        bool errorsNameTheSetting = false;
    };

    AppCore(Options options, platform::HidController& hid, platform::Prompts& prompts,
            QObject* parent = nullptr);

    // The main window's creation steps, in order. An error in a step is shown in a message box
    // with its own text and the remaining steps are skipped; the result says whether all ran
    // (the window's own last step, its height, is skipped with them).
    bool create();
    // The show step: the receive queue with a requested size of 4096.
    void show();
    // The close step: ends every running operation (script transfer, handshake, the board's
    // requests), each with its message, stops the device polling, then closes the log and data
    // files, ignoring errors.
    void close();

    // "Version: " + VersionStr, the simple status text at start.
    QString versionStatusText() const;

    const Options& options() const { return m_options; }
    platform::Prompts& prompts() { return m_prompts; }

    Console console;
    StatusBarModel statusBar;
    StatusMessages status{statusBar, console};
    LogFiles logs;
    SettingsFiles settingsFiles;
    DeviceLink link;
    HandControls hand{link, console};
    ServiceCommands service;
    FirmwareUpgrade upgrade;
    ScriptModel script;
    ScriptTransfer scriptTransfer;

    QString VersionStr;
    QString HexFileDir;
    bool DebugWindowAvailable = false;
    QString pidText; // "Vorel Controller 1 PID" as read; names the log and data files

private:
    void runCreationSteps();
    // An error of a creation step: in the status bar and the console, and in an error box.
    void reportError(const RunTimeError& error);

    Options m_options;
    platform::Prompts& m_prompts;
};

// VersionStr: the program file's four version numbers joined by ".". Throws RunTimeError with
// the system's words when they cannot be read.
QString buildVersionStr();

// The version text for --version and the application's version: buildVersionStr(), or why it
// could not be read.
QString programVersionText();
