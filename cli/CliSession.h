#pragma once

#include "app/AppCore.h"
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
// commands of the windows, over the chosen devices. Every step returns 0 or an exit code, and
// a failing step has already printed its one-line error.
class CliSession {
public:
    CliSession(CliEnvironment& env, const CliOptions& options);
    ~CliSession();

    // Reads the settings and starts watching the devices.
    int start();

    // A known device present now: a controller slot's board or the bootloader.
    struct KnownDevice {
        QString kind; // "controller" or "bootloader"
        platform::HidDeviceInfo info;
    };
    std::vector<KnownDevice> knownDevices();
    // With --wait, waits until a known device is present; 0 or an exit code.
    int waitForKnownDevice();

    // The chosen board present, opened and through the connection handshake; 0 or an exit code.
    int connectBoard();
    // The bootloader taken over and connected: the board's own, or a board handed over to it;
    // 0 or an exit code.
    int enterBootloader();
    // After a reset of the bootloader: the board back and through its handshake.
    int awaitBoardBack();
    // Starts an upgrade command and waits for its end; true when it ended ok.
    bool runUpgradeCommand(const std::function<void()>& start);
    // The board type as the handshake reported it ("Vorel Ctrl 1").
    const QString& boardType() const { return m_boardType; }

    AppCore& core() { return *m_core; }
    StderrPrompts& prompts() { return m_prompts; }
    bool isSet(const QCommandLineOption& option) const {
        return options.commandOptions.contains(option.names().constFirst());
    }

    // Prints "voreldesk-cli: <message>" on stderr and returns `code`.
    int fail(int code, const QString& message);
    // A progress line on stderr, left out with --quiet.
    void note(const QString& message);
    // `done` of `total` of a long command's stage on stderr, left out with --quiet.
    void progress(const QString& stage, int done, int total);

    CliEnvironment& env;
    const CliOptions& options;

private:
    int connectSelected();
    int waitForDevice(const std::function<bool()>& present, const QString& absent);
    std::optional<int> deadlineMs() const;

    StderrPrompts m_prompts;
    ProgressReport m_progress;
    SelectingBackend* m_selection = nullptr; // owned by the controller
    std::unique_ptr<platform::HidTrace> m_trace;
    std::unique_ptr<platform::HidController> m_controller;
    std::unique_ptr<AppCore> m_core;
    QString m_boardType;
    QString m_openFailure;
    platform::HidOpenError::Reason m_openFailureReason = platform::HidOpenError::Reason::Other;
    bool m_scanned = false;
};
