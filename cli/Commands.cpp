/*
 * Implements the command-line commands and the table that names them. Each handler checks its
 * arguments and its files before session.start, so bad input fails before any board is touched. It
 * then chains asynchronous session steps whose callbacks print plain text or one compact JSON line
 * to stdout and end the command with finish or fail. cliCommands builds the table once and pairs
 * each command name with its usage lines, descriptions, options, examples and handler.
 */
#include "cli/Commands.h"

#include "cli/BenchCommands.h"
#include "cli/BoardJobs.h"
#include "cli/CliSession.h"
#include "cli/ExitCodes.h"
#include "cli/FirmwareCommands.h"
#include "cli/ScriptShow.h"
#include "device/PacketDispatcher.h"
#include "firmware/FirmwareUpgrade.h"
#include "firmware/HexImport.h"
#include "platform/HidController.h"
#include "script/ScriptFile.h"
#include "script/ScriptTransfer.h"
#include "service/ServiceCommands.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// Drops as many leading characters as dispatch::SerialNumberPrefix is long; the prefix text itself
// is not compared.
QString serialNumberOf(const DeviceLink& link) {
    return link.SerialNumberStr.mid(int(qstrlen(dispatch::SerialNumberPrefix)));
}

void printJson(CliSession& session, const QJsonValue& value) {
    // An array is printed as an array; any other value goes through toObject. Either way the
    // output is one compact line.
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    session.env.out << document.toJson(QJsonDocument::Compact) << Qt::endl;
}

namespace {

QString hex4(quint16 value) {
    // For example, 0x2a gives "002A": zero-padded to four hex digits, then upper-cased.
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

void usage(CliSession& session, const QString& message) {
    session.failUsage(message);
}

// "N" of a motor or LED: 1 to 4.
std::optional<int> outputNumber(const QString& text) {
    bool ok = false;
    // For example, "4" gives 4, while "0", "5" and "x" give nullopt.
    const int number = text.toInt(&ok);
    if (!ok || number < 1 || number > 4) return std::nullopt;
    return number;
}

void printDevices(CliSession& session) {
    const std::vector<CliSession::KnownDevice> known = session.knownDevices();
    // An empty answer on stdout, and a word on stderr, so a person does not take it for a hang.
    if (known.empty()) session.note(QStringLiteral("No controller or bootloader attached"));
    QJsonArray devices;
    for (const CliSession::KnownDevice& device : known) {
        const QString ids =
            hex4(device.info.vendorId) + QLatin1Char(':') + hex4(device.info.productId);
        if (session.options.json) {
            // In JSON the serial number is null when it is unknown; in text the field is simply
            // left off. Each text line is the kind padded to 11 columns, vendor:product as two
            // 4-digit hex ids, and the device path.
            QJsonObject object{{"kind", device.kind},
                               {"id", ids},
                               {"path", device.info.key},
                               {"serialNumber", device.info.serialNumber.isEmpty()
                                                    ? QJsonValue()
                                                    : QJsonValue(device.info.serialNumber)}};
            devices.append(object);
        } else {
            session.env.out << device.kind.leftJustified(11) << ids << "  " << device.info.key;
            if (!device.info.serialNumber.isEmpty())
                session.env.out << "  " << device.info.serialNumber;
            session.env.out << Qt::endl;
        }
    }
    if (session.options.json) printJson(session, devices);
    session.finish(exit_code::Ok);
}

void list(CliSession& session, const QStringList& arguments) {
    if (!arguments.isEmpty()) return usage(session, QStringLiteral("list takes no arguments"));
    if (!session.start()) return;
    // Without --wait: what the first scan found, nothing at all included.
    session.waitForKnownDevice([&session](const StepResult& found) {
        // Without --wait (waitSeconds zero), a failed search still prints what was found, possibly
        // nothing. Only with --wait does a failure end the command with that failure.
        if (found.ok() || !session.options.waitSeconds) return printDevices(session);
        session.fail(found);
    });
}

// What the handshake of the connected board said.
QJsonObject infoObject(CliSession& session) {
    // The link must hold an active device, so this is called only after a successful connect.
    const DeviceLink& link = session.core().link;
    QJsonObject object;
    object["path"] = link.ActiveDevice->info().key;
    object["boardType"] = session.boardType();
    object["serialNumber"] = serialNumberOf(link);
    object["firmwareVersion"] = link.FirmwareVerStr.mid(int(qstrlen(dispatch::FirmwareVerPrefix)));
    object["apiLevel"] = int(link.APILevel_USB());
    return object;
}

void printInfo(CliSession& session) {
    // Only prints; the caller ends the command.
    const QJsonObject object = infoObject(session);
    if (session.options.json) return printJson(session, object);
    QTextStream& out = session.env.out;
    out << "path:             " << object["path"].toString() << Qt::endl;
    out << "board type:       " << object["boardType"].toString() << Qt::endl;
    out << "serial number:    " << object["serialNumber"].toString() << Qt::endl;
    out << "firmware version: " << object["firmwareVersion"].toString() << Qt::endl;
    out << "API level:        " << object["apiLevel"].toInt() << Qt::endl;
}

// info --all: every controller in turn, one line each; `code` is the first failure's.
void infoEach(CliSession& session, std::vector<QString> keys, int code) {
    // Each call takes the first key, connects to that board alone, prints its line and calls
    // itself with the keys that remain, so boards are asked one at a time. code keeps the first
    // failure: for results Ok, NoBoard, IoError the command ends with NoBoard.
    if (keys.empty()) return session.finish(code);
    const QString key = keys.front();
    keys.erase(keys.begin());
    session.showOnly(key);
    session.connectSelected([&session, key, keys = std::move(keys), code](const StepResult& r) {
        // A board that failed to connect is reported with only its path, passed false and the
        // failure message.
        QJsonObject object = r.ok() ? infoObject(session) : QJsonObject{{"path", key}};
        object["passed"] = r.ok();
        if (!r.ok()) object["message"] = r.message;
        // Ctrl-C: this board's line says so, and no other board is asked.
        if (session.interrupted()) {
            object["interrupted"] = true;
            if (session.options.json)
                printJson(session, object);
            else
                session.env.out << key << "  INTERRUPTED" << Qt::endl;
            return session.fail(exit_code::Interrupted, QString());
        }
        if (session.options.json) {
            printJson(session, object);
        } else if (r.ok()) {
            session.env.out << key << "  " << object["boardType"].toString() << "  "
                            << object["serialNumber"].toString() << "  firmware "
                            << object["firmwareVersion"].toString() << "  API level "
                            << object["apiLevel"].toInt() << Qt::endl;
        } else {
            session.env.out << key << "  FAILED: " << r.message << Qt::endl;
        }
        // The key is set aside once its line is out, before the next board is shown.
        session.setAside(key);
        infoEach(session, keys, code != 0 || r.ok() ? code : r.code);
    });
}

void infoAll(CliSession& session) {
    if (!session.options.device.isEmpty() || !session.options.serial.isEmpty())
        return usage(session, QStringLiteral("info --all takes every board; --device and --serial "
                                             "do not go with it"));
    if (!session.start()) return;
    // Interrupts are watched before the first wait, so Ctrl-C can stop the loop between boards.
    session.watchInterrupts();
    session.waitForKnownDevice([&session](const StepResult& found) {
        if (!found.ok()) return session.fail(found);
        std::vector<QString> keys;
        for (const CliSession::KnownDevice& device : session.allKnownDevices())
            if (device.kind == QLatin1String("controller")) keys.push_back(device.info.key);
        if (keys.empty())
            return session.fail(exit_code::NoBoard,
                                QStringLiteral("no %1 found")
                                    .arg(QLatin1String(known_devices::ControllerSlots[0].name)));
        infoEach(session, keys, exit_code::Ok);
    });
}

void info(CliSession& session, const QStringList& arguments) {
    if (!arguments.isEmpty()) return usage(session, QStringLiteral("info takes no arguments"));
    // --all is handled before start(), so infoAll can reject --device and --serial as a usage
    // error.
    if (session.isSet(bench_option::all())) return infoAll(session);
    if (!session.start()) return;
    session.connectBoard(session.orFail([&session] {
        printInfo(session);
        session.finish(exit_code::Ok);
    }));
}

// Ends a command that wrote one frame: done when it went out.
void endWrite(CliSession& session, bool written) {
    // Success means only that the frame was written; no reply from the board is awaited.
    if (!written)
        return session.fail(exit_code::IoError, QStringLiteral("writing to the board failed"));
    session.finish(exit_code::Ok);
}

// motor N forward|reverse|off: the frame a press of "Motor Forward" or "Motor Reverse" sends,
// or the one its release sends.
void motor(CliSession& session, const QStringList& arguments) {
    static const QStringList Directions{"forward", "reverse", "off"};
    const std::optional<int> number = outputNumber(arguments.value(0));
    if (arguments.size() != 2 || !number || !Directions.contains(arguments.at(1)))
        return usage(session, QStringLiteral("motor takes N (1 to 4) and forward, reverse or off"));
    if (!session.start()) return;
    session.connectBoard(session.orFail([&session, n = *number, direction = arguments.at(1)] {
        quint16 word = 0;
        // The word is 0 for off, runBit(n) for reverse, and runBit(n) | directionBit(n) for
        // forward.
        if (direction != QLatin1String("off")) word |= HandControls::runBit(n);
        if (direction == QLatin1String("forward")) word |= HandControls::directionBit(n);
        HandControls& hand = session.core().hand;
        // The motor value is stored in HandControls before the frame is sent.
        hand.setMotorValue(n, word);
        endWrite(session, hand.UpdateMotor(0, word));
    }));
}

// led N on|off: the frame a choice of "ON" or "OFF" in LED n's group sends.
void led(CliSession& session, const QStringList& arguments) {
    static const QStringList States{"off", "on"};
    const std::optional<int> number = outputNumber(arguments.value(0));
    if (arguments.size() != 2 || !number || !States.contains(arguments.at(1)))
        return usage(session, QStringLiteral("led takes N (1 to 4) and on or off"));
    if (!session.start()) return;
    const bool on = arguments.at(1) == QLatin1String("on");
    session.connectBoard(session.orFail([&session, n = *number, on] {
        // on sends the value 2 and off sends 1 for LED n.
        endWrite(session, session.core().hand.UpdateLED(quint8(n), on ? 2 : 1));
    }));
}

// serial assign: the command window's "Set S/N" with "Get S/N from Database" ticked; the board
// is then asked for its serial number, which must be the one written.
void serial(CliSession& session, const QStringList& arguments) {
    // Only exactly one argument, "assign", is accepted.
    if (arguments != QStringList{"assign"})
        return usage(session, QStringLiteral("serial takes assign"));
    if (!session.start()) return;
    session.watchInterrupts();
    session.connectBoard(session.orFail([&session] {
        assignSerialNumber(session, session.orFail([&session] {
            // Read from the link after assignSerialNumber has succeeded.
            const QString number = serialNumberOf(session.core().link);
            if (session.options.json)
                printJson(session, QJsonObject{{"serialNumber", number}});
            else
                session.env.out << number << Qt::endl;
            session.finish(exit_code::Ok);
        }));
    }));
}

// A file-scope option, shared by flash's argument parsing and its entries in the command table.
const QCommandLineOption NoVerifyOption("no-verify", "Do not read the board back.");

// The line that ends a flash: the file, the bytes of it that were programmed, and the board:
// the one that came back from its reset, or the bootloader it was left in.
void printFlashed(CliSession& session, const QString& path, bool verified) {
    const DeviceLink& link = session.core().link;
    // The byte count is the file's program bytes from the last file fit, not a count read back
    // from the board.
    const qint64 bytes = qint64(session.core().upgrade.fileFit().programBytes);
    // The active device is the board that came back from its reset. Without one, for example with
    // --no-reset, the line names the bootloader, and the serial number stays empty because it is
    // read only from an active board.
    const platform::HidDevice* device =
        link.ActiveDevice ? link.ActiveDevice : link.BootloaderDevice;
    const QString key = device ? device->info().key : QString();
    const QString serialNumber = link.ActiveDevice ? serialNumberOf(link) : QString();
    if (session.options.json)
        return printJson(
            session, QJsonObject{{"flashed", path},
                                 {"bytes", bytes},
                                 {"verified", verified},
                                 {"serialNumber",
                                  serialNumber.isEmpty() ? QJsonValue() : QJsonValue(serialNumber)},
                                 {"path", key}});
    const QString board = serialNumber.isEmpty()
                              ? QStringLiteral("the bootloader at %1").arg(key)
                              : QStringLiteral("%1 at %2").arg(serialNumber, key);
    session.env.out << (verified ? "Flashed and verified " : "Flashed ") << path << " (" << bytes
                    << " bytes) on " << board << (verified ? "" : " (not verified)") << Qt::endl;
}

// flash FILE.hex: the upgrade window's Open, Program (with Verify) and Reset, after the
// hand-over to the bootloader. The file is checked before the board is touched.
void flash(CliSession& session, const QStringList& arguments) {
    if (arguments.size() != 1) return usage(session, QStringLiteral("flash takes FILE.hex"));
    const QString path = arguments.at(0);
    const bool verify = !session.isSet(NoVerifyOption);
    const bool reset = !session.isSet(firmware_option::noReset());
    const bool allowSkipped = session.isSet(firmware_option::allowSkipped());
    const QString backup = session.value(firmware_option::backup());
    // The usage errors come before flashAll is chosen, so --backup with --all is rejected while
    // --log is let through to flashAll.
    if (session.isSet(bench_option::all()) && session.isSet(firmware_option::backup()))
        return usage(session, QStringLiteral("--backup takes one board; flash --all does not go "
                                             "with it"));
    if (session.isSet(bench_option::all()))
        return flashAll(session, path, verify, reset, allowSkipped);
    if (session.isSet(bench_option::log()))
        return usage(session, QStringLiteral("--log goes with flash --all"));
    // The HEX file, and the backup target when one is given, are checked before start(), so a bad
    // path fails without touching a board.
    if (const StepResult file = checkHexFile(path); !file.ok()) return session.fail(file);
    if (!backup.isEmpty())
        if (const StepResult writable = checkWritable(backup); !writable.ok())
            return session.fail(writable);
    if (!session.start()) return;
    session.watchInterrupts();
    session.enterBootloader(session.orReturn([&session, path, verify, reset, allowSkipped, backup] {
        session.flashBootloader(path, {verify, reset, allowSkipped, backup},
                                session.orReturn([&session, path, verify] {
                                    printFlashed(session, path, verify);
                                    session.finish(exit_code::Ok);
                                }));
    }));
}

// Runs one of the script editor's transfer commands; `then` goes on after a success.
void transfer(CliSession& session, void (ScriptTransfer::*command)(), std::function<void()> then) {
    ScriptTransfer& scriptTransfer = session.core().scriptTransfer;
    // On failure the command ends with the transfer's own code and message; on success its message
    // is noted before then() runs.
    session.runTransfer([&scriptTransfer, command] { (scriptTransfer.*command)(); },
                        [&session, then = std::move(then)](const StepResult& result) {
                            if (!result.ok()) return session.fail(result);
                            session.note(result.message);
                            then();
                        });
}

// script store FILE.spt | script retrieve FILE.spt | script start: the script editor's "Load
// Script" and "Store Script", "Retrieve Script" and "Save Script", and "Start Script";
// script show FILE.spt: the file as a table and a timeline, without a board.
void script(CliSession& session, const QStringList& arguments) {
    const QString action = arguments.value(0);
    const bool withFile = action == QLatin1String("store") || action == QLatin1String("retrieve") ||
                          action == QLatin1String("show");
    // store, retrieve and show need exactly one file argument, and start takes none.
    if (!(withFile && arguments.size() == 2) &&
        !(action == QLatin1String("start") && arguments.size() == 1))
        return usage(session, QStringLiteral("script takes store FILE.spt, retrieve FILE.spt, "
                                             "start or show FILE.spt"));
    const QString path = arguments.value(1);
    // show returns before the --svg and --png check and before start(), so it works without a
    // board.
    if (action == QLatin1String("show")) return showScript(session, path);
    if (session.isSet(script_show_option::svg()) || session.isSet(script_show_option::png()))
        return usage(session, QStringLiteral("--svg and --png go with script show"));
    // Only store reads the file, so only store needs it readable beforehand; retrieve writes it.
    if (action == QLatin1String("store"))
        if (const StepResult readable = checkReadable(path); !readable.ok())
            return session.fail(readable);
    if (!session.start()) return;
    session.watchInterrupts();

    ScriptModel& model = session.core().script;
    StderrPrompts& prompts = session.prompts();
    // loadScript and saveScript are given an empty path, and the file reaches them through
    // prompts.chosenFile.
    prompts.chosenFile = path;
    if (action == QLatin1String("store")) {
        // Read before the board is touched: a file the editor would refuse is refused here, and
        // so is an empty one, which nobody sees before it replaces the board's script.
        script_file::loadScript(model, prompts, QString(),
                                session.scriptReadRules(script_file::EmptyFile::Refused));
        // Any error shown while loading ends the command with BadData before the board is
        // connected.
        if (prompts.errorsShown > 0) return session.finish(exit_code::BadData);
    }
    // model and prompts are captured by reference and are used again in the retrieve callback
    // after the transfer finishes.
    session.connectBoard(session.orFail([&session, &model, &prompts, action] {
        const auto done = [&session] { session.finish(exit_code::Ok); };
        if (action == QLatin1String("start"))
            return transfer(session, &ScriptTransfer::scmenuStartScriptClick, done);
        if (action == QLatin1String("store"))
            return transfer(session, &ScriptTransfer::scmenuStoreScriptClick, done);
        ScriptTransfer& scriptTransfer = session.core().scriptTransfer;
        session.runTransfer([&scriptTransfer] { scriptTransfer.scmenuRetrieveScriptClick(); },
                            [&session, &model, &prompts](const StepResult& result) {
                                // A script that ended without its end line is saved as far as it
                                // came, as the editor keeps it; the exit code and the message say
                                // it may be incomplete.
                                if (!result.ok() && result.code != exit_code::Incomplete)
                                    return session.fail(result);
                                // saveScript runs for an Incomplete result too. A save error is
                                // checked first and wins with IoError; only after a successful
                                // save does Incomplete end the command with its own code.
                                script_file::saveScript(model, prompts, QString());
                                if (prompts.errorsShown > 0)
                                    return session.finish(exit_code::IoError);
                                if (!result.ok()) return session.fail(result);
                                session.note(result.message);
                                session.finish(exit_code::Ok);
                            });
    }));
}

} // namespace

const std::vector<CliCommand>& cliCommands() {
    // A function-local static: the table is built on the first call and every later call returns
    // the same vector.
    static const std::vector<CliCommand> commands{
        {{"list",
          {{"list",
            "Every attached controller and bootloader: kind, vendor:product, device path, USB "
            "serial number when known. Nothing attached: an empty list, and a word on stderr.",
            {},
            {"list", "--json list"}}}},
         list},
        {{"info",
          {{"info [--all]",
            "Connects to the board and prints its board type, serial number, firmware version "
            "and API level. With --all every attached controller in turn, one line each.",
            {bench_option::all()},
            {"info", "--serial VD000002 --json info", "--simulate 3 info --all"}}}},
         info},
        {{"motor",
          {{"motor N forward|reverse|off",
            "Runs motor N (1 to 4) forward or reverse, or stops it.",
            {},
            {"motor 2 forward", "motor 2 off"}}}},
         motor},
        {{"led", {{"led N on|off", "Switches LED N (1 to 4) on or off.", {}, {"led 3 on"}}}}, led},
        {{"script",
          {{"script store FILE.spt",
            "Reads the file as the script editor's Load Script does (a file it refuses exits 65) "
            "and stores it on the board: it succeeds only when the board acknowledged every line "
            "and its script reads back as sent.",
            {},
            {"script store demo.spt"}},
           {"script retrieve FILE.spt",
            "Reads the board's script back and saves it in the file, as the editor's Retrieve "
            "Script and Save Script do. The script is read twice: one that ends without its end "
            "line, or whose two readings differ, is saved as the first reading came, and the "
            "command exits 76.",
            {},
            {"script retrieve board.spt"}},
           {"script start", "Starts the script stored on the board.", {}, {"script start"}},
           {"script show FILE.spt [--svg OUT.svg] [--png OUT.png]",
            "Prints the file as the script editor reads it, one row per line (time in seconds, "
            "motors, LEDs, wait event, end; --json: an array of objects), and writes its "
            "timeline picture as SVG or PNG. It needs no board.",
            {script_show_option::svg(), script_show_option::png()},
            {"script show demo.spt", "script show demo.spt --png demo.png"}}}},
         script},
        {{"flash",
          {{"flash FILE.hex [--no-verify] [--no-reset] [--allow-skipped] [--all [--log FILE]]",
            "Checks the HEX file, hands the board over to its bootloader (or takes a board "
            "already there), checks the file against the board's memory, erases, programs and "
            "verifies it, then resets it and waits for it to come back; the last line on stdout "
            "says what was flashed. A failed verify leaves the board in its bootloader. A file "
            "with no data in the program range, or with bytes outside the memory the bootloader "
            "reports (unless --allow-skipped), is refused before the erase (exit 65) and the "
            "board goes back to its firmware. With --all every attached board, one after "
            "another, one result line each and a summary.",
            {NoVerifyOption, firmware_option::noReset(), firmware_option::allowSkipped(),
             bench_option::all(), bench_option::log()},
            {"flash fw.hex", "--simulate 3 flash fw.hex --all --log flash.log"}},
           {"flash FILE.hex --backup OLD.hex [--no-verify] [--no-reset] [--allow-skipped]",
            "The same flash of one board, which is first read into OLD.hex as firmware read "
            "does. When the board cannot be read or the file cannot be written, nothing is "
            "erased, the board goes back to its firmware and the flash exits 74.",
            {firmware_option::backup(), NoVerifyOption, firmware_option::noReset(),
             firmware_option::allowSkipped()},
            {"flash fw.hex --backup old.hex"}}}},
         flash},
        firmwareCommand(),
        {{"serial",
          {{"serial assign",
            "Takes the next serial number from the database, writes it into the board and reads "
            "it back through a new handshake; prints it.",
            {},
            {"serial assign", "--json serial assign"}}}},
         serial},
        {{"station",
          {{"station [--flash FILE.hex] [--assign-serial] [--script FILE.spt] [--count N] "
            "[--log FILE]",
            "The production bench: waits for a board, flashes it (with verify), gives it the "
            "next serial number, stores the script, prints one result line and waits for the "
            "next board, until N boards or Ctrl-C; then the summary.",
            {bench_option::flash(), bench_option::assignSerial(), bench_option::script(),
             bench_option::count(), bench_option::log()},
            {"station --flash fw.hex --assign-serial --log bench.log",
             "--simulate 2 station --script demo.spt --count 2"}},
           {"station --flash FILE.hex --backup-dir DIR [--assign-serial] [--script FILE.spt] "
            "[--count N]",
            "The same bench; each board is first read into DIR, one file per board named by its "
            "serial number and the time (VD000001-20250102-143000.hex), and its result line "
            "names the file. A backup that fails fails the board before anything is erased.",
            {bench_option::flash(), firmware_option::backupDir(), bench_option::assignSerial(),
             bench_option::script(), bench_option::count(), bench_option::log()},
            {"station --flash fw.hex --backup-dir backups --log bench.log"}}}},
         station},
    };
    return commands;
}
