// The steps of CliSession that reach past the connected board: the hand-over to the bootloader,
// the upgrade's and the script transfer's operations, the board coming back, interrupts.
#include "cli/CliSession.h"

#include "cli/ExitCodes.h"
#include "cli/SelectingBackend.h"
#include "device/DeviceLink.h"
#include "firmware/FileFit.h"
#include "platform/HidController.h"
#include "script/ScriptTransfer.h"

namespace {

// How long a board may take to restart as its bootloader, and back: a guard against a device
// that never comes, in real time whatever the timer periods (the restart is the device's own).
constexpr int BootloaderArrivalMs = 10000;
constexpr int BoardReturnMs = 10000;

} // namespace

// Two paths lead to a bootloader: one already present is taken over directly, while a controller
// is first connected so the hand-over request can be written to it. A failure at either stage ends
// the step with that stage's result unchanged.
void CliSession::enterBootloader(StepDone done) {
    waitForKnownDevice([this, done = std::move(done)](const StepResult& found) {
        if (!found.ok()) return done(found);
        if (m_core->link.BootloaderDevice) return awaitTakeOver(done);
        connectBoard([this, done](const StepResult& connected) {
            if (!connected.ok()) return done(connected);
            handOver(done);
        });
    });
}

void CliSession::handOver(StepDone done) {
    // When acceptsInterrupt reports a pending stop, the step goes no further and nothing has been
    // written to the board.
    if (acceptsInterrupt(done)) return;
    note(QStringLiteral("Handing the board over to its bootloader"));
    if (!m_core->upgrade.requestUpdateMode())
        return done({exit_code::IoError, QStringLiteral("writing to the board failed")});
    // Both flags are set before the rescan, so the rescan and the take-over wait that follows
    // already run with them set.
    m_handedOver = true;
    m_showBootloaders = true;
    rescan();
    awaitTakeOver(std::move(done));
}

// The bootloader is taken over as soon as it is there (takeUpSoon); then the upgrade connects
// to it.
void CliSession::awaitTakeOver(StepDone done) {
    // The check runs each time the wait looks at the devices. A failure reported by openFailure
    // ends the wait first; success needs both the take-over flag and a linked bootloader;
    // otherwise takeUpSoon is asked again and the wait goes on until BootloaderArrivalMs passes.
    awaitDevices(
        [this]() -> std::optional<StepResult> {
            if (const auto failure = openFailure()) return failure;
            if (m_bootloaderTakenOver && m_core->link.BootloaderDevice) return StepResult{};
            takeUpSoon();
            return std::nullopt;
        },
        std::pair{BootloaderArrivalMs,
                  StepResult{exit_code::TimedOut, QStringLiteral("the bootloader did not appear")}},
        [this, done = std::move(done)](const StepResult& takenOver) {
            // The take-up timer is stopped on every outcome, success or failure, so no further
            // take-up attempt fires after the wait has ended.
            m_takeUp.stop();
            if (!takenOver.ok()) return done(takenOver);
            // The bootloader can leave between the check succeeding and this queued completion
            // running, so its presence is tested again here.
            if (!m_core->link.BootloaderDevice)
                return done({exit_code::NoBoard, QStringLiteral("the bootloader went away")});
            const QString key = m_core->link.BootloaderDevice->info().key;
            // From here on this bootloader alone: another one arriving is another board's.
            showOnly(key);
            note(QStringLiteral("Connecting to the bootloader at %1").arg(key));
            runUpgrade(
                FirmwareUpgrade::Command::Connect, [this] { m_core->upgrade.connectOnShow(); },
                [done](const StepResult& connected) {
                    // A stop passes through unchanged so callers still see Interrupted; any other
                    // failure of Connect is reported as NoBoard.
                    if (connected.ok() || connected.code == exit_code::Interrupted)
                        return done(connected);
                    done({exit_code::NoBoard, QStringLiteral("the bootloader did not answer")});
                });
        });
}

void CliSession::resetAndAwaitBoard(StepDone done) {
    // Whatever controller is present now is not the board that comes back.
    QSet<QString> present;
    // Every known device counts, controllers and bootloaders alike, and the set is stored before
    // the Reset command starts.
    for (const KnownDevice& device : allKnownDevices())
        present.insert(device.info.key);
    m_presentAtReset = present;
    runUpgrade(
        FirmwareUpgrade::Command::Reset, [this] { m_core->upgrade.resetDevice(); },
        [this, done = std::move(done)](const StepResult& reset) {
            // A failed reset becomes IoError with its own message, while Interrupted is passed on
            // unchanged; only a successful reset goes on to wait for the board.
            if (!reset.ok() && reset.code != exit_code::Interrupted)
                return done(
                    {exit_code::IoError, QStringLiteral("the reset of the bootloader failed")});
            if (!reset.ok()) return done(reset);
            awaitBoardBack(done);
        });
}

void CliSession::awaitBoardBack(StepDone done) {
    awaitDevices(
        [this]() -> std::optional<StepResult> {
            // Unlike the take-over wait, this check has no open-failure test. It succeeds as soon
            // as the link holds an active device, and BoardReturnMs bounds the wait otherwise.
            if (m_core->link.ActiveDevice) return StepResult{};
            return std::nullopt;
        },
        std::pair{BoardReturnMs,
                  StepResult{exit_code::TimedOut,
                             QStringLiteral("the board did not come back after the reset")}},
        [this, done = std::move(done)](const StepResult& back) {
            if (!back.ok()) return done(back);
            if (!m_core->link.ActiveDevice)
                return done(
                    {exit_code::NoBoard, QStringLiteral("the board went away after the reset")});
            // The view is narrowed to the returned board's key before connectSelected, so the
            // connect that follows targets that board.
            showOnly(m_core->link.ActiveDevice->info().key);
            connectSelected(done);
        });
}

void CliSession::openForBoard(const QString& path, const FlashSteps& steps, StepDone done) {
    FirmwareUpgrade& upgrade = m_core->upgrade;
    // The Open command reads the file into the upgrade. A failure that upgrade marks as refused
    // goes to refuseFile, which may reset the board before ending the step. Any other failure ends
    // the step as it came. On success the file-fit lines are noted and the step ends with an
    // empty, successful result.
    runUpgrade(
        FirmwareUpgrade::Command::Open, [&upgrade, path] { upgrade.openHexFile(path); },
        [this, &upgrade, path, steps, done](const StepResult& opened) {
            if (!opened.ok() && upgrade.fileRefused())
                return refuseFile(path, opened.message, steps.reset, done);
            if (!opened.ok()) return done(opened);
            // The lines the window shows after reading a file with bytes the board cannot take,
            // or bytes it keeps its own of.
            const FileFit fit = upgrade.fileFit();
            const QString skippedLine = file_fit::skippedLine(fit);
            if (!skippedLine.isEmpty()) note(skippedLine);
            for (const QString& kept : file_fit::keptLines(fit))
                note(kept);
            done({});
        });
}

void CliSession::flashBootloader(const QString& path, const FlashSteps& steps, StepDone done) {
    FirmwareUpgrade& upgrade = m_core->upgrade;
    const QString stays = QStringLiteral(" (the board stays in its bootloader)");
    // A stop keeps its Interrupted code but gets a fixed message; any other failure takes the
    // given code and prefix. For example, a Program failure with message X gives IoError "flash
    // failed: X (the board stays in its bootloader)".
    const auto failed = [stays](const StepResult& result, int code, const QString& what) {
        if (result.code == exit_code::Interrupted)
            return StepResult{result.code, QStringLiteral("the flash was stopped") + stays};
        return StepResult{code, what + result.message + stays};
    };
    // With --allow-skipped, Program writes the bytes that fit and leaves the others out; without
    // it, Program refuses the file.
    const auto skipped = steps.allowSkipped ? FirmwareUpgrade::SkippedBytes::Program
                                            : FirmwareUpgrade::SkippedBytes::Refuse;
    // Held in a lambda because it is started from two places: directly when no backup is taken,
    // and after a successful backup.
    const auto program = [this, &upgrade, path, steps, skipped, failed, done] {
        runUpgrade(
            FirmwareUpgrade::Command::Program,
            [this, &upgrade, steps, skipped] {
                // The flag is set before programCommand runs, so it is already set when any signal
                // of the command arrives.
                m_eraseStarted = true;
                upgrade.programCommand(steps.verify, skipped);
            },
            [this, &upgrade, path, steps, failed, done](const StepResult& programmed) {
                // A refusal by Program comes before the erase, so it takes the same path as a
                // refusal at Open.
                if (!programmed.ok() && upgrade.fileRefused())
                    return refuseFile(path, programmed.message, steps.reset, done);
                if (!programmed.ok())
                    return done(
                        failed(programmed, exit_code::IoError, QStringLiteral("flash failed: ")));
                note(steps.verify ? QStringLiteral("Verify passed") : QStringLiteral("Programmed"));
                // The text passed to resetThen appears only in the message of a stop during the
                // board's return.
                resetThen(steps.reset,
                          steps.verify ? QStringLiteral("a passed verify")
                                       : QStringLiteral("its reset"),
                          done);
            });
    };
    openForBoard(
        path, steps,
        [this, &upgrade, path, steps, failed, program, done](const StepResult& opened) {
            // A refused file keeps the result refuseFile already built, reset included. Other open
            // failures become BadData prefixed with the path, or a stop message through failed.
            if (!opened.ok())
                return done(upgrade.fileRefused()
                                ? opened
                                : failed(opened, exit_code::BadData, path + QStringLiteral(": ")));
            // Only a file that is going to be programmed is worth a backup; Program refuses the
            // others before the erase.
            const FileFit::Verdict verdict = upgrade.fileFit().verdict();
            // For example, a SkipsBytes verdict without --allow-skipped gives programs == false,
            // so no backup is read and program() is called at once, where the refusal then
            // happens.
            const bool programs = verdict == FileFit::Verdict::Fits ||
                                  (verdict == FileFit::Verdict::SkipsBytes && steps.allowSkipped);
            if (steps.backupPath.isEmpty() || !programs) return program();
            note(QStringLiteral("Backing up the board's firmware to %1").arg(steps.backupPath));
            readBoard(steps.backupPath,
                      [this, steps, failed, program, done](const StepResult& saved) {
                          // After a failed backup the board is untouched: a stop ends with the
                          // stop message, and any other failure goes through endUnerased, which
                          // resets the board unless --no-reset was given.
                          if (saved.ok()) return program();
                          if (saved.code == exit_code::Interrupted)
                              return done(failed(saved, saved.code, {}));
                          endUnerased(exit_code::IoError,
                                      QStringLiteral("the backup failed, so nothing was erased: ") +
                                          saved.message,
                                      steps.reset, done);
                      });
        });
}

void CliSession::readBoard(const QString& path, StepDone done) {
    FirmwareUpgrade& upgrade = m_core->upgrade;
    runUpgrade(
        FirmwareUpgrade::Command::Read, [&upgrade, path] { upgrade.saveBoardFirmware(path); },
        [&upgrade, done](const StepResult& read) {
            // On failure, the text from upgrade.readFailure() is preferred over the console line
            // that runUpgrade put in the message.
            if (read.ok() || read.code == exit_code::Interrupted) return done(read);
            const QString why =
                upgrade.readFailure().isEmpty() ? read.message : upgrade.readFailure();
            done({read.code, why + QStringLiteral(" (no file was written)")});
        });
}

void CliSession::verifyBootloader(const QString& path, const FlashSteps& steps, StepDone done) {
    FirmwareUpgrade& upgrade = m_core->upgrade;
    const QString stays = QStringLiteral(" (the board stays in its bootloader)");
    openForBoard(path, steps, [this, &upgrade, path, steps, stays, done](const StepResult& opened) {
        // The stop test comes before the refusal test, so a stop during Open is reported as a
        // stopped verify rather than as a file error.
        if (!opened.ok() && opened.code == exit_code::Interrupted)
            return done({opened.code, QStringLiteral("the verify was stopped") + stays});
        if (!opened.ok())
            return done(upgrade.fileRefused()
                            ? opened
                            : StepResult{exit_code::BadData,
                                         path + QStringLiteral(": ") + opened.message + stays});
        // The refusals of flash: a file whose bytes the board cannot all take is no image of it.
        const FileFit fit = upgrade.fileFit();
        // The same condition under which flash refuses is applied here, so a file that flash would
        // refuse is never reported as verified. It ends through endUnerased, which may reset the
        // board.
        if (fit.verdict() == FileFit::Verdict::SkipsBytes && !steps.allowSkipped)
            return endUnerased(exit_code::BadData,
                               path + QStringLiteral(": ") +
                                   file_fit::refusedLine(fit, upgrade.image.FileData) +
                                   QStringLiteral(" (--allow-skipped compares the rest)"),
                               steps.reset, done);
        runUpgrade(
            FirmwareUpgrade::Command::Verify, [&upgrade] { upgrade.verifyCommand(); },
            [this, &upgrade, steps, stays, done](const StepResult& verified) {
                // differing means the board was read and found unequal. Such a verify still counts
                // as compared and goes on to resetThen; only a verify that could not read the
                // board is an error here.
                const bool compared = verified.ok() || upgrade.bootloader.LastComparison.differing;
                if (!compared && verified.code == exit_code::Interrupted)
                    return done({verified.code, QStringLiteral("the verify was stopped") + stays});
                if (!compared)
                    return done(
                        {exit_code::IoError, QStringLiteral("the board could not be read: ") +
                                                 upgrade.bootloader.LastReadFailure + stays});
                resetThen(steps.reset, QStringLiteral("the verify"), done);
            });
    });
}

// A file the board cannot run, refused before anything was erased: the board's firmware is
// intact, so it goes back to it (unless told to stay) before the refusal ends the flash.
void CliSession::refuseFile(const QString& path, const QString& why, bool reset, StepDone done) {
    // For example, path fw.hex with why W and a SkipsBytes verdict gives "fw.hex: W
    // (--allow-skipped programs the rest)" with BadData.
    QString message = path + QStringLiteral(": ") + why;
    if (m_core->upgrade.fileFit().verdict() == FileFit::Verdict::SkipsBytes)
        message += QStringLiteral(" (--allow-skipped programs the rest)");
    endUnerased(exit_code::BadData, message, reset, std::move(done));
}

void CliSession::endUnerased(int code, const QString& message, bool reset, StepDone done) {
    // When the board stays, the original code is kept. When it is reset and comes back, the
    // original code and message end the step. When the return fails, that failure's code is used,
    // with the original message put in front, as in "fw.hex: W; the board did not come back after
    // the reset".
    if (!reset)
        return done({code, message + QStringLiteral(" (the board stays in its bootloader)")});
    note(QStringLiteral("Nothing was erased: resetting the board back to its firmware"));
    resetAndAwaitBoard([code, message, done](StepResult back) {
        if (back.ok()) return done({code, message});
        back.message = message + QStringLiteral("; ") + back.message;
        done(back);
    });
}

void CliSession::resetThen(bool reset, const QString& what, StepDone done) {
    // Without a reset the step succeeds at once. With one, the reset's result is passed on
    // unchanged, except that a stop is given a message naming what preceded it.
    if (!reset) return done({});
    resetAndAwaitBoard([done, what](const StepResult& back) {
        if (back.code != exit_code::Interrupted) return done(back);
        done({back.code, QStringLiteral("stopped while the board came back after ") + what});
    });
}

void CliSession::returnToFirmware(StepDone done) {
    // The steps below run as steps do; a second Ctrl-C ends the program at once.
    m_interrupted = false;
    note(QStringLiteral("Nothing was erased: the board goes back to its firmware"));
    const QString stopped = QStringLiteral("stopped before anything was erased");
    // Every outcome ends with Interrupted, whatever happens; the message only tells whether the
    // board got back to its firmware.
    awaitTakeOver([this, stopped, done = std::move(done)](const StepResult& takenOver) {
        if (!takenOver.ok())
            return done(
                {exit_code::Interrupted,
                 stopped + QStringLiteral("; the board did not come back: ") + takenOver.message});
        resetAndAwaitBoard([stopped, done](const StepResult& back) {
            done({exit_code::Interrupted,
                  back.ok() ? stopped + QStringLiteral("; the board is back in its firmware")
                            : stopped + QStringLiteral("; ") + back.message});
        });
    });
}

void CliSession::handshakeAgain(StepDone done) {
    // A fresh DeviceConnect on the link asks the board for a new handshake, which awaitHandshake
    // then waits for.
    m_core->link.post(link_message::DeviceConnect, 0);
    awaitHandshake(std::move(done));
}

// ---- Operations

void CliSession::runUpgrade(FirmwareUpgrade::Command command, const std::function<void()>& start,
                            StepDone done) {
    if (acceptsInterrupt(done)) return;
    FirmwareUpgrade& upgrade = m_core->upgrade;
    // beginWait records the Upgrade activity, so interrupt() knows to close the upgrade.
    beginWait(Activity::Upgrade, std::move(done));
    m_wait.watch(
        &upgrade, &FirmwareUpgrade::finished,
        [this, command](FirmwareUpgrade::Command ended, bool ok) {
            // Each emission of finished also reports which command ended, and a finish for any
            // other command is ignored.
            if (ended != command) return;
            if (ok) return m_wait.end({});
            // An upgrade stopped by interrupt() emits a failed finish. The flag turns that failure
            // into Interrupted with an empty message, instead of IoError.
            if (m_interrupted) return m_wait.end({exit_code::Interrupted, {}});
            const QStringList& lines = m_core->upgrade.memoUpgradeConsole.lines();
            // The failure message is the last line of the upgrade console, or empty when the
            // console has no lines.
            m_wait.end({exit_code::IoError, lines.isEmpty() ? QString() : lines.constLast()});
        });
    // The watch is connected before start(), so a finished signal emitted inside start() is still
    // caught; CliWait delays done until after that handler returns.
    start();
}

void CliSession::runTransfer(const std::function<void()>& start, StepDone done) {
    if (acceptsInterrupt(done)) return;
    beginWait(Activity::Transfer, std::move(done));
    m_wait.watch(&m_core->scriptTransfer, &ScriptTransfer::finished,
                 [this](bool ok, const QString& message) {
                     if (ok) return m_wait.end({exit_code::Ok, message});
                     // Refused, or stored otherwise than sent: the board answered, wrongly.
                     const bool refused =
                         message.startsWith(QLatin1String("The board refused")) ||
                         message.startsWith(QLatin1String(transfer_text::ReadBackDiffers)) ||
                         message.startsWith(QLatin1String(transfer_text::LinkLostReplies));
                     const bool incomplete =
                         message.endsWith(QLatin1String(transfer_text::MayBeIncomplete));
                     // The order of the tests sets the code: a stop wins, then a refusal or a
                     // mismatch on read-back (IoError), then a message ending in the
                     // may-be-incomplete text (Incomplete), and anything else gives NoBoard. The
                     // transfer's message is kept in every case.
                     m_wait.end({m_interrupted ? exit_code::Interrupted
                                 : refused     ? exit_code::IoError
                                 : incomplete  ? exit_code::Incomplete
                                               : exit_code::NoBoard,
                                 message});
                 });
    start();
}

void CliSession::interrupt() {
    // The flag is set before the activity is acted on. Upgrade and transfer waits end through
    // their own finished signals, which then read it; a Devices wait is ended directly here.
    m_interrupted = true;
    switch (m_activity) {
    case Activity::Upgrade:
        // Its wait ends and the operation ends with its own line; a flash stopped half way
        // leaves the board in its bootloader.
        m_core->upgrade.windowClosed();
        break;
    case Activity::Transfer:
        m_core->scriptTransfer.cancel();
        break;
    case Activity::Devices:
        m_wait.end({exit_code::Interrupted, {}});
        break;
    // With no activity under way, only the flag is left for later steps to find.
    case Activity::None:
        break;
    }
}
