/*
 * Defines the options of the bootloader commands and the two firmware actions, read and verify,
 * along with helpers that name backup files and check output paths. firmware() checks the
 * arguments, turns the option flags into booleans and hands off to read() or verify(). Each action
 * checks its file before session.start(), watches for Ctrl-C and enters the bootloader. It then
 * chains the board job through callbacks wrapped by orReturn or orFail, which run later from the
 * event loop. The end of each path calls session.finish() or session.fail(), and no value is
 * returned.
 */
#include "cli/FirmwareCommands.h"

#include "cli/BoardJobs.h"
#include "cli/CliSession.h"
#include "cli/Crc32.h"
#include "cli/ExitCodes.h"
#include "firmware/BootloaderProtocol.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace firmware_option {

// Each option is a function-local static built on first use, so every command that lists it and
// every isSet() call refer to the same object.
const QCommandLineOption& noReset() {
    static const QCommandLineOption option("no-reset", "Leave the board in its bootloader.");
    return option;
}
const QCommandLineOption& allowSkipped() {
    static const QCommandLineOption option(
        "allow-skipped",
        "Take a file that also holds bytes outside the memory the bootloader reports.");
    return option;
}
const QCommandLineOption& backup() {
    static const QCommandLineOption option(
        "backup", "Read the board into <file> before erasing it; nothing is erased without it.",
        "file");
    return option;
}
const QCommandLineOption& backupDir() {
    static const QCommandLineOption option(
        "backup-dir",
        "Before each flash, read the board into <dir>, one file per board named by serial number "
        "and time.",
        "dir");
    return option;
}

} // namespace firmware_option

QString backupFileFor(const QString& dir, const QString& serialNumber, const QDateTime& time) {
    // The name has one-second resolution, so two backups of one board taken within the same second
    // get the same file name.
    const QString name = serialNumber.isEmpty() ? QStringLiteral("unknown") : serialNumber;
    return QDir(dir).filePath(
        QStringLiteral("%1-%2.hex").arg(name, time.toString(QStringLiteral("yyyyMMdd-HHmmss"))));
}

StepResult checkWritable(const QString& path) {
    const QFileInfo file(path);
    // A path naming a folder would pass the next test, because its absoluteDir() is the parent, so
    // it is refused here first.
    if (file.isDir())
        return {exit_code::IoError, QStringLiteral("cannot write %1: it is a folder").arg(path)};
    // A relative path such as "out.hex" is resolved against the working folder.
    if (!file.absoluteDir().exists())
        return {exit_code::IoError,
                QStringLiteral("cannot write %1: its folder does not exist").arg(path)};
    return {};
}

namespace {

QJsonValue serialNumberValue(CliSession& session) {
    const QString number = serialNumberOf(session.core().link);
    // A board that reported no serial number gives JSON null instead of an empty string.
    return number.isEmpty() ? QJsonValue() : QJsonValue(number);
}

// firmware read OUT.hex: the window's "Save Board Firmware As..." after the hand-over, then the
// board back to its firmware.
void read(CliSession& session, const QString& path, bool reset) {
    // Both checks run before the board is touched, so a bad path or a refused start ends the
    // command without a hand-over.
    if (const StepResult writable = checkWritable(path); !writable.ok())
        return session.fail(writable);
    if (!session.start()) return;
    // Watching starts before the hand-over, so a Ctrl-C during the read comes back as the
    // Interrupted code handled below.
    session.watchInterrupts();
    // path and reset are captured by value because the lambdas run from the event loop after
    // read() has returned. Only session is captured by reference.
    session.enterBootloader(session.orReturn([&session, path, reset] {
        session.readBoard(path, [&session, path, reset](const StepResult& read) {
            // An interrupted read wrote no file. The exit code then comes from the return to
            // firmware, and the two messages are joined with "; ".
            if (read.code == exit_code::Interrupted) {
                const QString stopped = QStringLiteral("the read was stopped; no file was written");
                // When canReturnToFirmware() is false, the board is left where it is and only the
                // interruption is reported.
                if (!session.canReturnToFirmware()) return session.fail(read.code, stopped);
                // A read erases nothing: the board this command handed over goes back.
                return session.returnToFirmware([&session, stopped](const StepResult& back) {
                    session.fail(back.code, stopped + QStringLiteral("; ") + back.message);
                });
            }
            // Any other failure leaves the board in its bootloader, and no return is attempted.
            if (!read.ok())
                return session.fail(read.code,
                                    QStringLiteral("reading the board failed: ") + read.message +
                                        QStringLiteral(" (the board stays in its bootloader)"));
            // reset is false with --no-reset. The summary below runs through orFail after the
            // reset step, and "the read" names that step.
            session.resetThen(reset, QStringLiteral("the read"), session.orFail([&session, path] {
                const BoardMemory& board = *session.core().upgrade.boardRead();
                // The CRC covers programBytes() only, which is the memory verify compares, while
                // the byte count comes from the whole image.
                const QString crc = crc32Text(board.programBytes());
                if (session.options.json)
                    printJson(session, QJsonObject{{"file", path},
                                                   {"bytes", board.byteCount()},
                                                   {"crc32", crc},
                                                   {"serialNumber", serialNumberValue(session)}});
                else
                    session.env.out << "Read " << board.byteCount() << " bytes into " << path
                                    << " (program memory CRC-32 " << crc << ")" << Qt::endl;
                session.finish(exit_code::Ok);
            }));
        });
    }));
}

// firmware verify FILE.hex: the window's Open and Verify after the hand-over; 0 when the board
// holds the file's program memory, 1 when it differs.
void verify(CliSession& session, const QString& path, bool reset, bool allowSkipped) {
    // checkHexFile refuses a missing or unfit file before the board is touched. The help promises
    // exit 65 for files that flash would refuse.
    if (const StepResult file = checkHexFile(path); !file.ok()) return session.fail(file);
    if (!session.start()) return;
    session.watchInterrupts();
    session.enterBootloader(session.orReturn([&session, path, reset, allowSkipped] {
        session.verifyBootloader(
            path, {true, reset, allowSkipped, {}}, session.orReturn([&session, path] {
                const FirmwareUpgrade& upgrade = session.core().upgrade;
                // The result is read back from the bootloader's LastComparison after the callback
                // fires, not passed into it.
                const PICBootloader::Comparison& c = upgrade.bootloader.LastComparison;
                // Only zero differing bytes counts as equal. For example, differing = 3 prints the
                // details and exits 1.
                const bool equal = c.differing == 0;
                if (session.options.json) {
                    QJsonObject object{{"file", path},
                                       {"equal", equal},
                                       {"serialNumber", serialNumberValue(session)}};
                    if (!equal) {
                        object["differingBytes"] = qint64(c.differing);
                        // Addresses are written as 8 hex digits and bytes as 2.
                        object["firstAddress"] = boot::hex(c.first, 8);
                        object["fileByte"] = boot::hex(c.fileByte, 2);
                        // A negative boardByte is written as JSON null rather than as hex.
                        object["boardByte"] =
                            c.boardByte < 0 ? QJsonValue() : QJsonValue(boot::hex(c.boardByte, 2));
                    }
                    printJson(session, object);
                } else if (equal) {
                    // On a match, the text names the program memory range that the file's image
                    // covers.
                    const MemoryRangeRec& range = upgrade.image.ProgramRange();
                    session.env.out
                        << path << " matches the board ("
                        << file_fit::memoryText(MemProgram, range.MemoryStart, range.MemoryEnd)
                        << ")" << Qt::endl;
                } else {
                    session.env.out << path << " differs from the board. " << c.differenceLine()
                                    << Qt::endl;
                }
                // Differs (1) is a result rather than a failure, so it goes through finish() and
                // not fail().
                session.finish(equal ? exit_code::Ok : exit_code::Differs);
            }));
    }));
}

void firmware(CliSession& session, const QStringList& arguments) {
    const QString action = arguments.value(0);
    // Exactly two arguments are required, the action and the file. A bare "firmware read" or any
    // extra word is a usage error (64).
    if (arguments.size() != 2 ||
        (action != QLatin1String("read") && action != QLatin1String("verify")))
        return session.failUsage(QStringLiteral("firmware takes read OUT.hex or verify FILE.hex"));
    // --no-reset is read for both actions, while --allow-skipped is read only for verify.
    const bool reset = !session.isSet(firmware_option::noReset());
    const bool allowSkipped = session.isSet(firmware_option::allowSkipped());
    if (action == QLatin1String("read")) {
        // read rejects --allow-skipped as a usage error instead of ignoring it.
        if (allowSkipped)
            return session.failUsage(QStringLiteral("--allow-skipped goes with firmware verify"));
        return read(session, arguments.at(1), reset);
    }
    verify(session, arguments.at(1), reset, allowSkipped);
}

} // namespace

CliCommand firmwareCommand() {
    // These forms feed the help, the manual page and the completion. Each form's option list must
    // include every option its action reads through isSet().
    return {{"firmware",
             {{"firmware read OUT.hex [--no-reset]",
               "Hands the board over to its bootloader (or takes a board already there), reads "
               "its program memory and every other memory range the bootloader reports and reads "
               "back, and writes them to the Intel HEX file (blank rows left out), then resets the "
               "board. The file is written whole or not at all. Flashing it gives the board the "
               "same program memory.",
               {firmware_option::noReset()},
               {"firmware read board.hex", "--json firmware read board.hex"}},
              {"firmware verify FILE.hex [--no-reset] [--allow-skipped]",
               "Compares the board's program memory with the HEX file without erasing or "
               "programming, then resets the board. Exits 0 when they are equal and 1 when they "
               "differ, naming the first differing address, how many bytes differ, and the "
               "file's and the board's byte there. A file flash would refuse is refused the same "
               "way (exit 65).",
               {firmware_option::noReset(), firmware_option::allowSkipped()},
               {"firmware verify fw.hex"}}}},
            firmware};
}
