#pragma once

#include "core/Console.h"
#include "core/Timing.h"
#include "firmware/BoardMemory.h"
#include "firmware/FileFit.h"
#include "firmware/MemoryImage.h"
#include "firmware/PICBootloader.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class SettingsFiles;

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
    enum class Command { Connect, Open, Program, Verify, DeviceInfo, ExtDeviceInfo, Reset, Read };
    // What Program does when the file holds bytes outside every range the bootloader reported:
    // ask the user (the window), refuse the file, or program the rest (the command line, as
    // told).
    enum class SkippedBytes { Ask, Refuse, Program };

    // Pictures of the Verify toolbar button: an imported file, no file.
    static constexpr int VerifyReadyPicture = 4;
    static constexpr int VerifyNoFilePicture = 5;

    FirmwareUpgrade(DeviceLink& link, platform::Prompts& prompts, const SettingsFiles& settings,
                    Timing timing, QObject* parent = nullptr);

    Console memoUpgradeConsole;
    MemoryImage image;
    PICBootloader bootloader;

    QString PICHexFileName;
    QString PICHexFileDir; // with its trailing separator

    bool HexImportGood() const { return m_hexImportGood; }
    void setHexImportGood(bool good);
    int verifyPicture() const { return m_verifyPicture; }
    bool busy() const { return m_busy; }

    // "Options" > "Firmware Upgrade" of the main window. With a bootloader attached (its upgrade
    // window was closed, or the board started in it), opens the upgrade window again at once,
    // without a question. Otherwise asks for confirmation, then asks the attached board to
    // restart as its bootloader. False when cancelled or nothing is attached.
    bool requestUpdateMode();

    // The upgrade window's creation: no file chosen, the folder from the settings, no ranges.
    void windowCreated(const QString& hexFileDir);

    // ---- The commands
    // Query and extended query, each answered within the response timer's second; then the
    // buffers are sized from the program range the query reported.
    void connectOnShow();
    // Open with the file dialog (title "New HEX File"); the chosen folder is stored as
    // "HEX File Dir" at once, before the file is read.
    bool open();
    // Reads `path` (an empty path is a cancelled dialog) without storing its folder. After the
    // outcome line, says how many bytes lie outside every range the connection reported and
    // which bytes lie in its ranges other than the program range (the board keeps its own
    // there). A file that gives the program range nothing (nothing imported, or no byte there)
    // is refused with a line that says where its data lies and what the bootloader reported.
    bool openHexFile(const QString& path);
    // Erase, program and (unless `verify` is false, as the command line may ask) verify. Needs
    // an imported file and a program range of the connection, and the file must fit (FileFit):
    // all of that is checked before the erase, and a file that does not fit is refused then,
    // or, with bytes skipped, asked about or programmed as `skipped` says.
    void programCommand(bool verify = true, SkippedBytes skipped = SkippedBytes::Ask);
    // The imported file measured against the ranges the connection reported.
    FileFit fileFit() const;
    // The last Open or Program refused its file, before anything was erased, because it does
    // not fit the board.
    bool fileRefused() const { return m_fileRefused; }
    // How the verify of the last Program or Verify ended: passed, failed, or not run (yet).
    std::optional<bool> verifyPassed() const { return m_verifyPassed; }
    void verifyCommand();

    // "Save Board Firmware As...": asks for the file (title "Save Board Firmware As"), then
    // saveBoardFirmware().
    void saveBoardFirmwareAs();
    // Reads the board into the HEX file at `path` (an empty path is a cancelled dialog): the
    // program range, then every other range the connection reported, each through the one
    // reader Verify uses. A range other than program memory that the bootloader does not read
    // back (its first reply brings no bytes) is left out with a line. The file is written only
    // after the whole read, beside its place and then renamed over it: a read that fails leaves
    // no file and an older one as it was.
    void saveBoardFirmware(const QString& path);
    // What the last read that was saved held.
    const std::optional<BoardMemory>& boardRead() const { return m_boardRead; }
    // Why the last read into a file failed: the reader's line, or why the file was not written.
    const QString& readFailure() const { return m_readFailure; }

    void deviceInfo();
    void extDeviceInfo();
    bool resetDevice();

    // The window has closed: the running command ends at once and the response timer stops.
    void windowClosed();

    // Stores `DirStr` as "HEX File Dir" in the settings at once (SettingsFiles::store).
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
        std::vector<MemoryRangeRec> reported;
    };

    // A command asked for while another runs: refused with a line.
    bool refusedWhileBusy();
    bool begin();
    bool end(Command command, bool ok);
    // The steps of Connect after the query and after the extended query were answered.
    void connectQueried();
    void connected(const boot::MemoryRegion& first, const Connection& connection);
    void connectionFailed();
    // True when the connection reported a program range holding at least one address;
    // otherwise writes why not.
    bool programRangeUsable();
    // True when the file may be programmed; otherwise has written why not. Asks the user when
    // `skipped` says so.
    bool fileFitsOrAccepted(SkippedBytes skipped);
    // Program after the erase has ended, then Verify unless `verify` is false.
    void programErased(bool verify);
    void runVerify(PICBootloader::Done done);
    // Reads ranges[index] and those after it into `read`, then saves it.
    void readRanges(std::shared_ptr<BoardMemory> read, std::vector<MemoryRangeRec> ranges,
                    std::size_t index, int doneBefore, int total);
    void saveRead(const BoardMemory& read);
    void line(const QString& text) { memoUpgradeConsole.append(text); }
    void setVerifyPicture(int picture);

    DeviceLink& m_link;
    platform::Prompts& m_prompts;
    const SettingsFiles& m_settings;
    bool m_hexImportGood = false;
    int m_verifyPicture = VerifyNoFilePicture;
    bool m_busy = false;
    bool m_fileRefused = false;
    std::optional<bool> m_verifyPassed;
    std::optional<Connection> m_connection;
    std::optional<BoardMemory> m_boardRead;
    QString m_readFailure;
};
