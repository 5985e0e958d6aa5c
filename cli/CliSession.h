#pragma once

#include "app/AppCore.h"
#include "cli/CliOptions.h"
#include "cli/CliWait.h"
#include "cli/ProgressReport.h"
#include "cli/StderrPrompts.h"
#include "core/Timing.h"
#include "platform/HidBackend.h"
#include "script/ScriptFile.h"

#include <QCommandLineOption>
#include <QHash>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class SelectingBackend;
namespace platform {
class HidController;
class HidTrace;
} // namespace platform

// What the command-line tool runs in: where its devices come from, its timer periods, where the
// settings are, and its two output streams. The real program passes hidapi, the documented
// periods and stdout/stderr; the tests pass the virtual board and shortened periods.
struct CliEnvironment {
    // The devices: that many virtual boards when `simulatedBoards` is above 0, the system's HID
    // devices otherwise.
    std::function<std::unique_ptr<platform::HidBackend>(int simulatedBoards)> makeBackend;
    Timing timing;
    QString programDir; // the settings are looked for here first (AppCore::Options)
    QTextStream& out;
    QTextStream& err;
    bool errIsTerminal = false; // progress is drawn as a bar, not written as lines
    QString userConfigDir;      // then here, then in the system's folders
    QStringList systemConfigDirs;
    // A steady clock in milliseconds, for the progress rate.
    std::function<qint64()> clockMs = [] {
        return qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count());
    };
};

// The program without windows for one command: the device link, hand controls and service
// commands of the windows, over the chosen devices. A command is a chain of steps run from the
// event loop at the top: each step starts something (a scan, a handshake, an operation) and
// returns; the signal that ends it, or its deadline, hands a StepResult to the next link through
// the event loop. The command ends with finish(), whose code the event loop returns.
class CliSession : public QObject {
public:
    CliSession(CliEnvironment& env, const CliOptions& options);
    ~CliSession() override;

    // Runs `command` from the event loop until it calls finish(); returns the exit code.
    int exec(const std::function<void()>& command);
    // Ends the command with `code`; later calls and steps still on their way change nothing.
    void finish(int code);
    bool finished() const { return m_exitCode.has_value(); }
    // Prints "voreldesk-cli: <message>" on stderr and finishes with `code`.
    void fail(int code, const QString& message);
    void fail(const StepResult& result) { fail(result.code, result.message); }
    // A usage error (64): "<message> (see --help)".
    void failUsage(const QString& message);
    // A continuation for a step: `next` when it went well, fail() with its result otherwise.
    StepDone orFail(std::function<void()> next);
    // The same for a step of a command that hands the board over to its bootloader: a step
    // that Ctrl-C stopped before anything was erased first takes the board back to its firmware
    // (returnToFirmware()), then fails.
    StepDone orReturn(std::function<void()> next);

    // Reads the settings and starts watching the devices; false (having failed) on an error.
    bool start();

    // A known device present now: a controller slot's board or the bootloader.
    struct KnownDevice {
        QString kind; // "controller" or "bootloader"
        platform::HidDeviceInfo info;
    };
    // The known devices the link is shown, and all of them, shown or not.
    std::vector<KnownDevice> knownDevices();
    std::vector<KnownDevice> allKnownDevices();

    // ---- What the link is shown. Each change is scanned at once, so the link has let go of
    // what it no longer sees and taken what it now sees before the call returns.
    // Only the device at `key`.
    void showOnly(const QString& key);
    // No device: the link lets go of every board.
    void showNothing();
    // Never shown while it stays attached: a board a bench is done with.
    void setAside(const QString& key);
    bool isSetAside(const QString& key) const { return m_setAside.contains(key); }

    // ---- Steps. Each ends with `done`, from the event loop.
    // After the first scan: with --wait, a known device present; without, whatever is there.
    void waitForKnownDevice(StepDone done);
    // The chosen board present, opened and through the connection handshake.
    void connectBoard(StepDone done);
    // The bootloader taken over and connected: the board's own, or a board handed over to it.
    void enterBootloader(StepDone done);
    // The chosen board present, opened and through the handshake, when another step has
    // already chosen it (by --device, or showOnly()).
    void connectSelected(StepDone done);
    // The connected board asked to restart as its bootloader, which is then taken over and
    // connected. Any bootloader not set aside is shown from the request on: boards in their
    // bootloaders look all alike, so one hand-over runs at a time.
    void handOver(StepDone done);
    // A bootloader shown to the link taken over and connected; then only it is shown.
    void awaitTakeOver(StepDone done);
    // Reset of the bootloader, then the board back and through its handshake. The board comes
    // back as a new device: the first controller that arrives after the reset, and then only
    // it, is shown.
    void resetAndAwaitBoard(StepDone done);
    // What a flash does besides programming.
    struct FlashSteps {
        bool verify = true;
        bool reset = true; // after a passed verify, or a refused file
        // A file with bytes outside every range the bootloader reports is programmed (the rest
        // of it); otherwise it is refused.
        bool allowSkipped = false;
        // Where the board is read to before the erase; empty: no backup. A backup that cannot
        // be read or written ends the flash before anything is erased.
        QString backupPath;
    };
    // With the bootloader connected: Open `path`, Program with Verify (unless told otherwise)
    // and, when `reset`, resetAndAwaitBoard(). A file the board cannot run is refused before
    // the erase (65) and, when `reset`, the board goes back to its firmware first. A failure
    // leaves the board in its bootloader.
    void flashBootloader(const QString& path, const FlashSteps& steps, StepDone done);
    // With the bootloader connected: reads the board into the HEX file at `path` (the upgrade
    // window's "Save Board Firmware As..."); a failure says why and that no file was written.
    void readBoard(const QString& path, StepDone done);
    // With the bootloader connected: Open `path`, refused as flash refuses it, and Verify it
    // against the board without erasing or programming. Ends ok when the read went through,
    // whether the board matched or not (verifyPassed() says which); then, when `reset`,
    // resetAndAwaitBoard().
    void verifyBootloader(const QString& path, const FlashSteps& steps, StepDone done);
    // resetAndAwaitBoard() when `reset`, then `done`; `what` names what came before in the line
    // of an interrupt while the board comes back.
    void resetThen(bool reset, const QString& what, StepDone done);
    // Asks the connected board for its identity again (a new connection handshake), as after a
    // serial number has been written.
    void handshakeAgain(StepDone done);
    // Ends the running step (or the next one to start) early: an operation is told to stop and
    // ends with its own message, a wait for a device or a handshake ends at once.
    void interrupt();
    bool interrupted() const { return m_interrupted; }
    // Ctrl-C ends this command cleanly, through interrupt(): its wait or operation ends, and the
    // command fails with "INTERRUPTED" (130). A second Ctrl-C ends the program at once.
    void watchInterrupts();
    // Whether a board that Ctrl-C stopped can go back to its firmware: this command handed it
    // over to its bootloader and nothing has been erased.
    bool canReturnToFirmware() const { return m_handedOver && !m_eraseStarted; }
    // After such a Ctrl-C: the bootloader is taken over (when it has not been yet) and reset,
    // and the board awaited back. Ends with exit code 130 and what became of the board.
    void returnToFirmware(StepDone done);
    // Waits, with the devices, until `decide` gives a result: after every change of the devices
    // present (shown or not) and of what the link has taken; with `deadline`, ends with its
    // result when that runs out first.
    void awaitDevices(const std::function<std::optional<StepResult>()>& decide,
                      std::optional<std::pair<int, StepResult>> deadline, StepDone done);
    // Starts `command` of the upgrade with `start` and ends when the upgrade says it has ended;
    // a failure carries the upgrade console's last line.
    void runUpgrade(FirmwareUpgrade::Command command, const std::function<void()>& start,
                    StepDone done);
    // Starts a script transfer with `start` and ends with the transfer's own result and message
    // (also on success). Its progress is shown as `stage` unless the transfer names its stages.
    void runTransfer(const std::function<void()>& start, StepDone done);

    // The board type as the handshake reported it ("Vorel Ctrl 1").
    const QString& boardType() const { return m_boardType; }

    AppCore& core() { return *m_core; }
    StderrPrompts& prompts() { return m_prompts; }
    bool isSet(const QCommandLineOption& option) const {
        return options.commandOptions.contains(option.names().constFirst());
    }
    QString value(const QCommandLineOption& option) const {
        return options.commandValues.value(option.names().constFirst());
    }

    // A progress line on stderr, left out with --quiet.
    void note(const QString& message);
    // How the command line reads a script file: a file of 0 bytes as `emptyFile` says, ignored
    // bytes at its end noted on stderr.
    script_file::ReadRules scriptReadRules(script_file::EmptyFile emptyFile);
    // `done` of `total` of a long command's stage on stderr, left out with --quiet.
    void progress(const QString& stage, int done, int total);

    CliEnvironment& env;
    const CliOptions& options;

private:
    // What the current wait is for, so an interrupt knows how to end it.
    enum class Activity { None, Devices, Upgrade, Transfer };

    void connectBySerial(std::vector<QString> keys, StepDone done);
    void awaitHandshake(StepDone done);
    void awaitBoardBack(StepDone done);
    // Open `path` as flashBootloader does; ok when the file may go on to the board.
    void openForBoard(const QString& path, const FlashSteps& steps, StepDone done);
    void refuseFile(const QString& path, const QString& why, bool reset, StepDone done);
    // Ends a command that erased nothing: the board goes back to its firmware first (unless
    // not `reset`), then `done` with `code` and `message`.
    void endUnerased(int code, const QString& message, bool reset, StepDone done);

    void beginWait(Activity activity, StepDone done);
    bool acceptsInterrupt(const StepDone& done);
    std::optional<QString> kindOf(const platform::HidDeviceInfo& info) const;
    // The bytes one item of a progress `stage` of `total` items stands for; 0: not bytes.
    double bytesPerItem(const QString& stage, int total) const;
    bool shown(const platform::HidDeviceInfo& info) const;
    void rescan();
    // With --wait=SECONDS: when it runs out, and what it then says about the `absent` device.
    std::optional<std::pair<int, StepResult>> waitDeadline(const QString& absent) const;
    std::optional<StepResult> openFailure() const;
    std::optional<StepResult> presence(bool present, const QString& absent) const;
    // Takes the shown board (or else the bootloader) up if the link has not yet: once it has
    // been attached for periods::ArrivalSettleMs, at once if it has been for longer. The windows
    // leave that to the device poll tick, up to a second later.
    void takeUpSoon();
    // How long the device at `key` has been attached; devices there at the start count as long.
    qint64 attachedForMs(const QString& key) const;

    StderrPrompts m_prompts;
    ProgressReport m_progress;
    CliWait m_wait;
    SelectingBackend* m_selection = nullptr; // owned by the controller
    std::unique_ptr<platform::HidTrace> m_trace;
    std::unique_ptr<platform::HidController> m_controller;
    std::unique_ptr<AppCore> m_core;
    std::optional<int> m_exitCode;
    QString m_boardType;
    QString m_openFailure;
    platform::HidOpenError::Reason m_openFailureReason = platform::HidOpenError::Reason::Other;
    bool m_scanned = false;
    bool m_bootloaderTakenOver = false;
    bool m_interrupted = false;
    bool m_handedOver = false;   // this command asked the board to restart as its bootloader
    bool m_eraseStarted = false; // a Program of this command has begun
    Activity m_activity = Activity::None;
    QTimer m_takeUp;                   // single shot: the poll tick's work, before the tick
    QHash<QString, qint64> m_arrivals; // when each device present was first seen (clockMs)

    // What the link is shown: every device, the one at m_shownKey, or none; and besides, any
    // bootloader (a hand-over) or any controller not present at the reset (a board coming
    // back). Never a device set aside.
    enum class Shown { All, One, Nothing } m_shownMode = Shown::All;
    QString m_shownKey;
    bool m_showBootloaders = false;
    std::optional<QSet<QString>> m_presentAtReset;
    QSet<QString> m_setAside;
};
