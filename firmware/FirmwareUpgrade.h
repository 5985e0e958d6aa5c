#pragma once

#include "core/Console.h"
#include "core/Timing.h"
#include "firmware/MemoryImage.h"
#include "firmware/PICBootloader.h"

#include <QObject>
#include <QString>

class DeviceLink;
namespace platform {
class Prompts;
}

// The firmware upgrade without its window: the hand-over request, the connection to the
// bootloader each time the upgrade window is shown, and the window's commands (Open, Program,
// Verify, Device Info, Extended Device Info, Reset) as operations. Each command writes its lines
// to `memoUpgradeConsole`, reports progress, and ends exactly once: its result is returned and
// `finished` is emitted. Only one command runs at a time; a command asked for while another
// waits is refused. The upgrade window and the command-line tool drive the same operations.
class FirmwareUpgrade : public QObject {
    Q_OBJECT
public:
    enum class Command { Connect, Open, Program, Verify, DeviceInfo, ExtDeviceInfo, Reset };

    // Pictures of the Verify toolbar button: an imported file, no file.
    static constexpr int VerifyReadyPicture = 4;
    static constexpr int VerifyNoFilePicture = 5;

    FirmwareUpgrade(DeviceLink& link, platform::Prompts& prompts, QString programDir, Timing timing,
                    QObject* parent = nullptr);

    Console memoUpgradeConsole;
    MemoryImage image;
    PICBootloader bootloader;

    QString PICHexFileName;
    QString PICHexFileDir; // with its trailing separator

    bool HexImportGood() const { return m_hexImportGood; }
    void setHexImportGood(bool good);
    int verifyPicture() const { return m_verifyPicture; }
    bool busy() const { return m_busy; }

    // "Options" > "Firmware Upgrade" of the main window: asks for confirmation, then asks the
    // attached board to restart as its bootloader. False when cancelled or no board is attached.
    bool requestUpdateMode();

    // The upgrade window's creation: no file chosen, the folder from the settings, no ranges.
    void windowCreated(const QString& hexFileDir);

    // ---- The commands
    bool connectOnShow();
    // Open with the file dialog (title "New HEX File").
    bool open();
    // Open a chosen file; an empty path is a cancelled dialog.
    bool openHexFile(const QString& path);
    // Erase, program and (unless `verify` is false, as the command line may ask) verify.
    bool programCommand(bool verify = true);
    bool verifyCommand();
    bool deviceInfo();
    bool extDeviceInfo();
    bool resetDevice();

    // The window has closed: the running command's wait ends and the response timer stops.
    void windowClosed();

    // Stores `DirStr` as "HEX File Dir" in the settings file at once.
    void WriteHEXFileDir(const QString& DirStr);
    QString openDialogFolder() const;

signals:
    void busyChanged(bool busy);
    void progress(const QString& stage, int done, int total);
    void verifyPictureChanged(int picture);
    // Device Info and Extended Device Info turn the console's vertical scroll bar on for good.
    void verticalScrollBarWanted();
    void finished(FirmwareUpgrade::Command command, bool ok);

private:
    bool begin();
    bool end(Command command, bool ok);
    bool runVerify();
    void line(const QString& text) { memoUpgradeConsole.append(text); }
    void setVerifyPicture(int picture);

    DeviceLink& m_link;
    platform::Prompts& m_prompts;
    QString m_programDir;
    bool m_hexImportGood = false;
    int m_verifyPicture = VerifyNoFilePicture;
    bool m_busy = false;
};
