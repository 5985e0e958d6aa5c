/*
 * Runs a whole firmware upgrade through the program's core on the hidapi backend and records each
 * step as a pass or fail with its timing. Upgrade owns the prompts, the controller and the core,
 * and listens to three core signals: two set flags that its waits poll, and the progress signal
 * feeds StageClock, which times each reported stage. run goes strictly in order, since each step
 * needs the one before. A failed prerequisite ends the run early, after the upgrade console is
 * printed where it explains the failure. checkUpgradeThroughCore points the current folder at a
 * temporary folder for the run and restores it afterwards.
 */
#include "UpgradeCheck.h"

#include "EventLoopWait.h"
#include "PrintedPrompts.h"
#include "Verdict.h"
#include "app/AppCore.h"
#include "platform/HidController.h"
#include "platform/HidapiBackend.h"
#include "sim/VirtualController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// Each only ends a run that will not get there: a handshake takes a device poll and a few
// replies, a hand-over a restart and a poll.
constexpr int ConnectionTimeoutMs = 30000;
// Bounds both the wait for the bootloader to be taken over and the wait for it to go away after
// the reset.
constexpr int HandOverTimeoutMs = 15000;
// An erase (15 s at most), programming and a read of the whole range through the kernel.
constexpr int CommandTimeoutMs = 120000;
// Counted rather than searched for: the console keeps the first connection's line, so a
// reconnection shows up as a second occurrence.
constexpr const char* ConnectionComplete = "Connection complete";

// Times the stages the operations report through their progress: a stage ends when the next
// one begins or when end() is called.
class StageClock {
public:
    explicit StageClock(Verdict& verdict) : m_verdict(verdict) {}

    // A repeated stage only updates the counts, so the note carries the last ones seen:
    // ("Program", 10, 100) then ("Program", 100, 100) then end() notes "Program (100 of 100
    // packets)".
    void progress(const QString& stage, int done, int total) {
        if (stage != m_stage) {
            end();
            m_stage = stage;
            m_clock.start();
        }
        m_done = done;
        m_total = total;
    }

    void end() {
        // No stage is open before the first progress or after an end, so a second end() notes
        // nothing.
        if (m_stage.isEmpty()) return;
        m_verdict.note(QStringLiteral("stage: %1 (%2 of %3 packets) took %4 ms")
                           .arg(m_stage)
                           .arg(m_done)
                           .arg(m_total)
                           .arg(m_clock.elapsed()));
        m_stage.clear();
    }

private:
    Verdict& m_verdict;
    QString m_stage;
    int m_done = 0;
    int m_total = 0;
    QElapsedTimer m_clock;
};

class Upgrade {
public:
    // The members are built in their declaration order, and the core takes the controller and the
    // prompts, so both must stay declared before it.
    Upgrade(Verdict& verdict, const QString& programDir)
        : m_verdict(verdict), m_prompts(verdict),
          m_controller(std::make_unique<platform::HidapiBackend>()),
          m_core(options(programDir), m_controller, m_prompts), m_stages(verdict) {
        // The handlers use the core as their context, so they are disconnected when the core is
        // destroyed, before the flags they set.
        QObject::connect(&m_core.link, &DeviceLink::bootloaderTakenOver, &m_core,
                         [this] { m_takenOver = true; });
        QObject::connect(&m_core.link, &DeviceLink::bootloaderRemoved, &m_core,
                         [this] { m_bootloaderRemoved = true; });
        QObject::connect(&m_core.upgrade, &FirmwareUpgrade::progress, &m_core,
                         [this](const QString& stage, int done, int total) {
                             m_stages.progress(stage, done, total);
                         });
    }

    void run(const QString& hexFile, const QString& referenceImage) {
        m_core.create();
        m_core.upgrade.windowCreated(m_core.HexFileDir);
        m_core.show();
        // The clock starts just before the controller, so the first stage note includes finding
        // the board.
        m_clock.start();
        m_controller.start();
        if (!m_verdict.check(waitForConnections(1), "the program connects to the board")) return;
        noteStage("connection to the controller");

        if (!m_verdict.check(m_core.upgrade.requestUpdateMode(),
                             "Firmware Upgrade, confirmed, writes the bootloader-mode command"))
            return;
        const bool takenOver = waitUntil([this] { return m_takenOver; }, HandOverTimeoutMs);
        if (!m_verdict.check(takenOver && consoleShows("Bootloader Started"),
                             "the bootloader arrives and is taken over: \"Bootloader Started\""))
            return;
        noteStage("hand-over to the bootloader");

        // The command is started inside runCommand so that its finished handler is connected
        // before the command can end.
        const bool connected = runCommand([this] { m_core.upgrade.connectOnShow(); });
        m_verdict.check(connected && upgradeConsoleShows("Device bootloader connected..."),
                        "the upgrade connects: \"Device bootloader connected...\"");
        noteStage("connection to the bootloader (query, extended query)");
        if (!connected) return printUpgradeConsole();

        const bool imported = m_core.upgrade.openHexFile(hexFile);
        m_verdict.check(imported && upgradeConsoleShows("Hex File imported successfully."),
                        QStringLiteral("%1 is imported").arg(hexFile));
        // This runs even when the import failed, so such a run also records a failed image
        // comparison before it stops.
        checkImage(referenceImage);
        noteStage("HEX import");
        if (!imported) return printUpgradeConsole();

        const bool programmed = runCommand([this] { m_core.upgrade.programCommand(); });
        // Closes the last progress stage so that its note comes before the note timing the whole
        // command.
        m_stages.end();
        m_verdict.check(programmed && upgradeConsoleShows("Erase Complete!") &&
                            upgradeConsoleShows("Program Complete!") &&
                            upgradeConsoleShows("Verify passed!"),
                        "Program erases, programs and verifies: \"Verify passed!\"");
        noteStage("Program command (erase, program, verify)");

        // From here a failure no longer stops the run: the removal and the reconnection are still
        // waited for and each is reported.
        const bool reset = m_core.upgrade.resetDevice();
        m_verdict.check(reset && upgradeConsoleShows("Reset Device..."),
                        "Reset PIC writes the reset: \"Reset Device...\"");
        const bool removed = waitUntil([this] { return m_bootloaderRemoved; }, HandOverTimeoutMs);
        m_verdict.check(removed, "the bootloader goes away (the upgrade window would close)");
        m_verdict.check(waitForConnections(2), "the controller comes back and connects again");
        noteStage("reset and reconnection");
        printUpgradeConsole();
    }

private:
    // The virtual controller's vendor and product IDs are given as decimal strings.
    static AppCore::Options options(const QString& programDir) {
        AppCore::Options options;
        options.programDir = programDir;
        options.timing = Timing{1};
        options.fallbackControllerIds = {{QString::number(sim::VirtualControllerVendorId),
                                          QString::number(sim::VirtualControllerProductId)}};
        return options;
    }

    // Starts an upgrade command and waits for its end; true when it ended ok.
    bool runCommand(const std::function<void()>& start) {
        // Stays empty until finished is emitted, so a timeout returns false. The command that
        // finished is ignored, so the first finish of any command ends the wait.
        std::optional<bool> outcome;
        const QMetaObject::Connection ended =
            QObject::connect(&m_core.upgrade, &FirmwareUpgrade::finished, &m_core,
                             [&outcome](FirmwareUpgrade::Command, bool ok) { outcome = ok; });
        start();
        waitUntil([&outcome] { return outcome.has_value(); }, CommandTimeoutMs);
        // Disconnects before returning, because the handler writes to a local that goes away with
        // this call.
        QObject::disconnect(ended);
        return outcome.value_or(false);
    }

    bool consoleShows(const QString& line) const { return m_core.console.lines().contains(line); }
    bool upgradeConsoleShows(const QString& line) const {
        return m_core.upgrade.memoUpgradeConsole.lines().contains(line);
    }

    bool waitForConnections(int count) {
        return waitUntil([&] { return m_core.console.lines().count(ConnectionComplete) >= count; },
                         ConnectionTimeoutMs);
    }

    // The imported image over the program range against the binary a real tool made of the
    // same file.
    void checkImage(const QString& referenceImage) {
        QFile reference(referenceImage);
        // An unreadable reference gives an empty array, which makes covered false, so the check
        // fails instead of comparing nothing.
        const QByteArray expected = reference.open(QIODevice::ReadOnly) ? reference.readAll() : "";
        const MemoryRangeRec& range = m_core.upgrade.image.ProgramRange();
        const ProgramDataType& image = m_core.upgrade.image.ProgramBuffer;
        // The sizes are added as size_t, which cannot be negative. Example: with MemoryStart
        // 0x1000 and a 0x2000-byte reference, the buffer must hold at least 0x3000 bytes.
        const bool covered =
            !expected.isEmpty() &&
            std::size_t(range.MemoryStart) + std::size_t(expected.size()) <= image.size();
        m_verdict.check(
            covered &&
                std::equal(expected.begin(), expected.end(), image.begin() + range.MemoryStart,
                           [](char a, quint8 b) { return quint8(a) == b; }),
            QStringLiteral("the imported image equals objcopy's binary %1").arg(referenceImage));
    }

    void noteStage(const QString& stage) {
        // restart() returns the time since the previous start or restart and starts again, so each
        // note times only the step since the last note.
        m_verdict.note(QStringLiteral("stage: %1 took %2 ms").arg(stage).arg(m_clock.restart()));
    }

    void printUpgradeConsole() {
        for (const QString& line : m_core.upgrade.memoUpgradeConsole.lines())
            m_verdict.note(QStringLiteral("upgrade console: ") + line);
    }

    Verdict& m_verdict;
    PrintedPrompts m_prompts;
    platform::HidController m_controller;
    AppCore m_core;
    StageClock m_stages;
    QElapsedTimer m_clock;
    // The flags are never cleared, so each Upgrade instance serves a single run.
    bool m_takenOver = false;
    bool m_bootloaderRemoved = false;
};

} // namespace

// The Upgrade is a temporary, destroyed at the end of its statement, so it is gone before the
// current folder is restored. The temporary folder is removed when the function returns.
void checkUpgradeThroughCore(Verdict& verdict, const QString& hexFile,
                             const QString& referenceImage) {
    // The program writes its log and data files into the current folder and its settings beside
    // itself.
    QTemporaryDir dir;
    if (!verdict.check(dir.isValid(), "a writable folder for the program's files")) return;
    const QString previousDir = QDir::currentPath();
    QDir::setCurrent(dir.path());
    Upgrade(verdict, dir.path()).run(hexFile, referenceImage);
    QDir::setCurrent(previousDir);
}
