/*
 * Holds the program's non-window state and runs its start and end steps. The constructor wires the
 * shared status, log, prompt and link objects into each service. create() runs the creation steps
 * and turns the first RunTimeError into a status-bar line and an error box, skipping the remaining
 * steps. It reads the settings file chosen by SettingsFiles, registers slot 1 when a product ID is
 * configured or supplied, and opens the log and data files. show() opens the receive queue, and
 * close() ends the transfer, the link and the logs in that order.
 */
#include "app/AppCore.h"

#include "core/ProgramFolders.h"
#include "core/Prompts.h"
#include "core/RunTimeError.h"
#include "core/Settings.h"
#include "platform/IniFile.h"
#include "platform/ProgramVersion.h"

#include <QDir>
#include <QFileInfo>

namespace {
constexpr int RequestedQueueSize = 4096;

// One database for everyone on the machine: beside the program unless the settings name one.
QString defaultDatabasePath(const QString& programDir) {
    // A relative FileName resolves against programDir, so the default database follows the program
    // folder rather than the current folder.
    return QDir(programDir).absoluteFilePath(QString::fromLatin1(SerialNumberDatabase::FileName));
}
} // namespace

// Throws with the platform's error text instead of returning a partial version, so create() fails
// at this step.
QString buildVersionStr() {
    QString error;
    const auto version = platform::programFileVersion(&error);
    if (!version) throw RunTimeError{error};
    return QString::asprintf("%d.%d.%d.%d", (*version)[0], (*version)[1], (*version)[2],
                             (*version)[3]);
}

QString programVersionText() {
    try {
        return buildVersionStr();
    } catch (const RunTimeError& error) {
        return QStringLiteral("unknown (%1)").arg(error.message);
    }
}

// Members are built in their declaration order, and m_options is declared after the ones that read
// options here, so they see it before it is moved. Reordering the declarations would hand them a
// moved-from Options.
AppCore::AppCore(Options options, platform::HidController& hid, platform::Prompts& prompts,
                 QObject* parent)
    : QObject(parent),
      settingsFiles({options.programDir, options.userConfigDir, options.systemConfigDirs},
                    options.canWrite),
      link(LinkServices{status, logs, prompts, options.timing}, hid),
      service(link, console, SerialNumberDatabase(defaultDatabasePath(options.programDir))),
      upgrade(link, prompts, settingsFiles, options.timing), script(console, prompts),
      scriptTransfer(link, status, script), m_options(std::move(options)), m_prompts(prompts) {
    // Log writes happen on the receive path too, where no box may block: say it and go on.
    logs.setWriteFailureReport([this](const QString& text) {
        status.SbarInfoMsg(text, -1);
        m_prompts.postMessage(platform::Prompts::Kind::Error, text);
    });
    // Only set when a data folder is given; otherwise the link keeps its own udevRulePath.
    if (!m_options.dataDir.isEmpty())
        link.udevRulePath = QDir(m_options.dataDir).filePath(program_folders::UdevRuleName);
}

bool AppCore::create() {
    try {
        runCreationSteps();
        return true;
    } catch (const RunTimeError& error) {
        reportError(error);
        return false;
    }
}

void AppCore::reportError(const RunTimeError& error) {
    // With errorsNameTheSetting and a setting attached, the message becomes the error text, ": ",
    // then the setting's description from checkId; otherwise it is the error text alone.
    const QString message = m_options.errorsNameTheSetting && !error.setting.isEmpty()
                                ? error.message + QStringLiteral(": ") + error.setting
                                : error.message;
    status.SbarInfoMsg(message, -1);
    m_prompts.showMessage(platform::Prompts::Kind::Error, message);
}

void AppCore::runCreationSteps() {
    // The device table must exist before AddHIDDevice below registers slot 1.
    link.HIDDeviceList.InitDeviceTable();

    const QString settingsPath = settingsFiles.readPath();
    QString vendorId;
    QString debugWindow;
    {
        const platform::IniFile config(settingsPath);
        // An unreadable file is only noted: every ReadString below then falls back to its default.
        if (!config.readable())
            status.WriteDebugString(QStringLiteral("Unable to read %1; the default settings apply")
                                        .arg(QDir::toNativeSeparators(settingsPath)));
        debugWindow = config.ReadString(settings::Section, settings::DebugWindowKey,
                                        settings::DebugWindowDefault);
        vendorId = config.ReadString(settings::Section, settings::VendorIdKey, settings::IdDefault);
        // The hex folder comes from the stored-values file, not from the settings file read above.
        HexFileDir = platform::IniFile(settingsFiles.storedValuesPath())
                         .ReadString(settings::Section, settings::HexFileDirKey, QString());
        // A relative path is taken from the folder of the settings file that names it.
        const QString database =
            config.ReadString(settings::Section, settings::SerialNumberDatabaseKey, QString());
        // For example, a settings file in folder cfg naming data/sn.db resolves to cfg/data/sn.db,
        // while an empty value uses the database beside the program.
        service.database() = SerialNumberDatabase(
            database.isEmpty() ? defaultDatabasePath(m_options.programDir)
                               : QFileInfo(settingsPath).absoluteDir().absoluteFilePath(database),
            SerialNumberDatabase::DefaultLockWaitMs, settingsFiles.settingPlace());

        pidText = config.ReadString(settings::Section, known_devices::ControllerSlots[0].pidKey,
                                    settings::IdDefault);
        // The fallback pair replaces the vendor ID too, and only when no product ID is configured.
        if (pidText == QLatin1String(settings::IdDefault) && m_options.fallbackControllerIds)
            std::tie(vendorId, pidText) = *m_options.fallbackControllerIds;
        // With no product ID at all, no device is added and ActiveDeviceIndex keeps its value.
        if (pidText != QLatin1String(settings::IdDefault)) {
            // A value that is no USB ID is said with the setting that holds it.
            const auto checkId = [&settingsPath](const char* key, const QString& text) {
                // Rethrows the same error with the key, section and file attached, for reportError
                // to name.
                try {
                    usbIdFromText(text);
                } catch (RunTimeError& error) {
                    error.setting = QStringLiteral("\"%1\" in [%2] of %3")
                                        .arg(QLatin1String(key), QLatin1String(settings::Section),
                                             settingsPath);
                    throw;
                }
            };
            // The vendor ID is checked first, so when both are bad only the vendor ID is reported.
            checkId(settings::VendorIdKey, vendorId);
            checkId(known_devices::ControllerSlots[0].pidKey, pidText);
            link.ActiveDeviceIndex = link.HIDDeviceList.AddHIDDevice(
                vendorId, pidText, known_devices::ControllerSlots[0].name);
        }
    }

    // A failure here skips the log files, status text, motor reset and API level below.
    VersionStr = buildVersionStr();
    if (m_options.logFiles) {
        const QString startLine = LogFiles::startLine(VersionStr);
        const QDir logDir(m_options.logDir.isEmpty() ? QDir::currentPath() : m_options.logDir);
        // The folder is only mentioned when it differs from the current one.
        if (logDir != QDir::current())
            status.WriteDebugString(QStringLiteral("Log and data files are in %1")
                                        .arg(QDir::toNativeSeparators(logDir.absolutePath())));
        // A log or data file that cannot be opened is said on the console, without a box that
        // would greet the user at every start, and only the writes to it are skipped: the
        // remaining steps still run.
        try {
            // pidText names both files, so each product ID gets its own log and data file.
            logs.createLog(logDir.filePath(LogFiles::logFileName(pidText)), startLine);
        } catch (const RunTimeError& error) {
            status.WriteDebugString(error.message);
        }
        try {
            logs.openData(logDir.filePath(LogFiles::dataFileName(pidText)), startLine);
        } catch (const RunTimeError& error) {
            status.WriteDebugString(error.message);
        }
    }

    statusBar.setSimpleMode(true);
    statusBar.setSimpleText(versionStatusText());

    link.clearDeviceReferences();
    // setMotorValue emits motorValueChanged, so the window's toggle captions follow the zeroed
    // words.
    for (int motor = 1; motor <= HandControls::MotorCount; ++motor)
        hand.setMotorValue(motor, 0);
    // The debug window is only offered when the setting equals the unlock value exactly.
    DebugWindowAvailable = debugWindow == debugWindowUnlockValue();
    link.initAPILevel_USB(1);
}

void AppCore::show() {
    link.InitRxQueue(RequestedQueueSize);
}

void AppCore::close() {
    // The transfer is cancelled while the link still runs, and the logs close last so the messages
    // of both earlier steps can still be written.
    scriptTransfer.cancel();
    link.shutDown();
    logs.close();
}

QString AppCore::versionStatusText() const {
    return QStringLiteral("Version: ") + VersionStr;
}
