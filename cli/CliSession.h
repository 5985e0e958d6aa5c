#pragma once

#include "app/AppCore.h"
#include "cli/CliWait.h"
#include "cli/ProgressReport.h"
#include "cli/StderrPrompts.h"
#include "core/Timing.h"
#include "platform/HidBackend.h"

#include <QCommandLineOption>
#include <QTextStream>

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
    // The devices: the virtual board when `simulate`, the system's HID devices otherwise.
    std::function<std::unique_ptr<platform::HidBackend>(bool simulate)> makeBackend;
    Timing timing;
    QString programDir; // settings and serial-number database
    QTextStream& out;
    QTextStream& err;
    bool errIsTerminal = false; // progress is drawn as a bar, not written as lines
};

// The options every command takes.
struct CliOptions {
    bool simulate = false;
    bool json = false;
    bool quiet = false;
    QString device; // --device PATH
    QString serial; // --serial SN
    QString trace;  // --trace FILE
    // --wait: how long to wait for a board to appear; nullopt: not at all; 0: without limit.
    std::optional<int> waitSeconds;
    QStringList commandOptions; // the command's own options that were given ("no-verify")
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
    // A continuation for a step: `next` when it went well, fail() with its result otherwise.
    StepDone orFail(std::function<void()> next);

    // Reads the settings and starts watching the devices; false (having failed) on an error.
    bool start();

    // A known device present now: a controller slot's board or the bootloader.
    struct KnownDevice {
        QString kind; // "controller" or "bootloader"
        platform::HidDeviceInfo info;
    };
    std::vector<KnownDevice> knownDevices();

    // ---- Steps. Each ends with `done`, from the event loop.
    // After the first scan: with --wait, a known device present; without, whatever is there.
    void waitForKnownDevice(StepDone done);
    // The chosen board present, opened and through the connection handshake.
    void connectBoard(StepDone done);
    // The bootloader taken over and connected: the board's own, or a board handed over to it.
    void enterBootloader(StepDone done);
    // After a reset of the bootloader: the board back and through its handshake.
    void awaitBoardBack(StepDone done);
    // Starts `command` of the upgrade with `start` and ends when the upgrade says it has ended;
    // a failure carries the upgrade console's last line.
    void runUpgrade(FirmwareUpgrade::Command command, const std::function<void()>& start,
                    StepDone done);
    // Starts a script transfer with `start` and ends with the transfer's own result and message
    // (also on success).
    void runTransfer(const std::function<void()>& start, StepDone done);

    // The board type as the handshake reported it ("Vorel Ctrl 1").
    const QString& boardType() const { return m_boardType; }

    AppCore& core() { return *m_core; }
    StderrPrompts& prompts() { return m_prompts; }
    bool isSet(const QCommandLineOption& option) const {
        return options.commandOptions.contains(option.names().constFirst());
    }

    // A progress line on stderr, left out with --quiet.
    void note(const QString& message);
    // `done` of `total` of a long command's stage on stderr, left out with --quiet.
    void progress(const QString& stage, int done, int total);

    CliEnvironment& env;
    const CliOptions& options;

private:
    void connectSelected(StepDone done);
    void awaitHandshake(StepDone done);
    void connectBySerial(std::vector<QString> keys, StepDone done);
    void awaitTakeOver(StepDone done);
    // Ends the wait with what `decide` says, looking now and after every change of the devices
    // the link has seen; with `deadline`, ends with its result when it runs out first.
    void awaitDevices(const std::function<std::optional<StepResult>()>& decide,
                      std::optional<std::pair<int, StepResult>> deadline, StepDone done);
    // With --wait=SECONDS: when it runs out, and what it then says about the `absent` device.
    std::optional<std::pair<int, StepResult>> waitDeadline(const QString& absent) const;
    std::optional<StepResult> openFailure() const;
    std::optional<StepResult> presence(bool present, const QString& absent) const;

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
};
