#pragma once

#include "core/Console.h"
#include "core/Timing.h"
#include "firmware/MemoryImage.h"
#include "firmware/PICBootloader.h"

#include <QObject>
#include <QString>

#include <optional>

class DeviceLink;
namespace platform {
class Prompts;
}

// The firmware upgrade without its window: the hand-over request, the connection to the
// bootloader each time the upgrade window is shown, and the window's commands (Open, Program,
// Verify, Device Info, Extended Device Info, Reset) as operations. Each command writes its lines
// to `memoUpgradeConsole`, reports progress, and ends exactly once by emitting `finished`: Open
// and Reset before they return (their result is returned too), the others from the event loop
// when the bootloader has answered, failed to answer in time or gone away, or the window has
// closed (or at once, when they are refused). Only one command runs at a time; a command asked
// for while another runs is refused with a line and emits nothing. The upgrade window and the
// command-line tool drive the same operations.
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
    // Query and extended query, each answered within the response timer's second; then the
    // buffers are sized from the program range the query reported.
    void connectOnShow();
    // Open with the file dialog (title "New HEX File").
    bool open();
    // Open a chosen file; an empty path is a cancelled dialog.
    bool openHexFile(const QString& path);
    // Erase, program and (unless `verify` is false, as the command line may ask) verify. Needs
    // an imported file and a program range of the connection; refused before the erase without.
    void programCommand(bool verify = true);
    void verifyCommand();
    void deviceInfo();
    void extDeviceInfo();
    bool resetDevice();

    // The window has closed: the running command ends at once and the response timer stops.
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
    // What the connection's query reported for Program and Verify; a query reply at any other
    // time does not change it.
    struct Connection {
        int packetSize = 0;
        int bytesPerAddress = 0;
        bool programRange = false;
    };

    bool begin();
    bool end(Command command, bool ok);
    // The steps of Connect after the query and after the extended query were answered.
    void connectQueried();
    void connected(const boot::MemoryRegion& first, const Connection& connection);
    void connectionFailed();
    // True when the connection reported a program range holding at least one address;
    // otherwise writes why not.
    bool programRangeUsable();
    // Program after the erase has ended, then Verify unless `verify` is false.
    void programErased(bool verify);
    void runVerify(PICBootloader::Done done);
    void line(const QString& text) { memoUpgradeConsole.append(text); }
    void setVerifyPicture(int picture);

    DeviceLink& m_link;
    platform::Prompts& m_prompts;
    QString m_programDir;
    bool m_hexImportGood = false;
    int m_verifyPicture = VerifyNoFilePicture;
    bool m_busy = false;
    std::optional<Connection> m_connection;
};
