#include "cli/Commands.h"

#include "cli/CliSession.h"
#include "cli/ExitCodes.h"
#include "device/PacketDispatcher.h"
#include "firmware/FileFit.h"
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

#include <tuple>

namespace {

QString hex4(quint16 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

void usage(CliSession& session, const QString& message) {
    session.fail(exit_code::Usage, message + QStringLiteral(" (see --help)"));
}

// "N" of a motor or LED: 1 to 4.
std::optional<int> outputNumber(const QString& text) {
    bool ok = false;
    const int number = text.toInt(&ok);
    if (!ok || number < 1 || number > 4) return std::nullopt;
    return number;
}

void printJson(CliSession& session, const QJsonValue& value) {
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    session.env.out << document.toJson(QJsonDocument::Compact) << Qt::endl;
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
        if (found.ok() || !session.options.waitSeconds) return printDevices(session);
        session.fail(found);
    });
}

void printInfo(CliSession& session) {
    const DeviceLink& link = session.core().link;
    const auto after = [](const QString& text, const char* prefix) {
        return text.mid(int(qstrlen(prefix)));
    };
    const QString serialNumber = after(link.SerialNumberStr, dispatch::SerialNumberPrefix);
    const QString firmware = after(link.FirmwareVerStr, dispatch::FirmwareVerPrefix);
    if (session.options.json) {
        QJsonObject object;
        object["path"] = link.ActiveDevice->info().key;
        object["boardType"] = session.boardType();
        object["serialNumber"] = serialNumber;
        object["firmwareVersion"] = firmware;
        object["apiLevel"] = int(link.APILevel_USB());
        printJson(session, object);
    } else {
        QTextStream& out = session.env.out;
        out << "path:             " << link.ActiveDevice->info().key << Qt::endl;
        out << "board type:       " << session.boardType() << Qt::endl;
        out << "serial number:    " << serialNumber << Qt::endl;
        out << "firmware version: " << firmware << Qt::endl;
        out << "API level:        " << link.APILevel_USB() << Qt::endl;
    }
}

void info(CliSession& session, const QStringList& arguments) {
    if (!arguments.isEmpty()) return usage(session, QStringLiteral("info takes no arguments"));
    if (!session.start()) return;
    session.connectBoard(session.orFail([&session] {
        printInfo(session);
        session.finish(exit_code::Ok);
    }));
}

// Ends a command that wrote one frame: done when it went out.
void endWrite(CliSession& session, bool written) {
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
        if (direction != QLatin1String("off")) word |= HandControls::runBit(n);
        if (direction == QLatin1String("forward")) word |= HandControls::directionBit(n);
        HandControls& hand = session.core().hand;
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
        endWrite(session, session.core().hand.UpdateLED(quint8(n), on ? 2 : 1));
    }));
}

// serial assign: the command window's "Set S/N" with "Get S/N from Database" ticked.
void assignSerialNumber(CliSession& session) {
    const ServiceCommands::SetResult result = session.core().service.setSerialNumber(true, {});
    if (!result.error.isEmpty()) {
        const bool format = result.error == QLatin1String(service_text::BadSerialNumber);
        return session.fail(
            format ? exit_code::BadData : exit_code::IoError,
            format
                ? result.error +
                      QStringLiteral(" (database %1)").arg(session.core().service.database().path())
                : result.error);
    }
    if (!result.sent)
        return session.fail(exit_code::IoError,
                            QStringLiteral("writing serial number %1 to the board failed; the "
                                           "number is used up in the database")
                                .arg(result.serialNumber));
    session.env.out << result.serialNumber << Qt::endl;
    session.finish(exit_code::Ok);
}

void serial(CliSession& session, const QStringList& arguments) {
    if (arguments != QStringList{"assign"})
        return usage(session, QStringLiteral("serial takes assign"));
    if (!session.start()) return;
    session.connectBoard(session.orFail([&session] { assignSerialNumber(session); }));
}

const QCommandLineOption NoVerifyOption("no-verify", "flash: do not read the board back.");
const QCommandLineOption NoResetOption("no-reset", "flash: leave the board in its bootloader.");
const QCommandLineOption AllowSkippedOption(
    "allow-skipped",
    "flash: program a file that also holds bytes outside the memory the bootloader reports.");

// The file of a flash command, read through before the board is touched: a result that is not
// ok says why it cannot be flashed.
StepResult checkHexFile(const QString& path) {
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {exit_code::NoInput,
                QStringLiteral("cannot read %1: %2")
                    .arg(path, QFileInfo::exists(path) ? file.errorString()
                                                       : QStringLiteral("no such file"))};
    // Without the bootloader's memory ranges nothing is stored, but every line is read.
    MemoryImage scratch;
    QString error;
    const HexImportResult result = ImportHexFile(file, scratch, [&error](const QString& line) {
        if (line.startsWith(QLatin1String(hex_import::ErrorPrefix))) error = line;
    });
    if (result.outcome == HexImportOutcome::Error)
        return {exit_code::BadData, path + QStringLiteral(": ") + error};
    if (result.outcome == HexImportOutcome::RunTimeError)
        return {exit_code::BadData, path + QStringLiteral(": ") + result.runTimeError};
    return {};
}

// Resets the bootloader and waits for the board to come back through its handshake; then ends
// with `outcome`, or with why the board did not come back.
void resetAndAwaitBoard(CliSession& session, const StepResult& outcome) {
    FirmwareUpgrade& upgrade = session.core().upgrade;
    const auto alsoSay = [outcome](StepResult failed) {
        if (!outcome.ok()) failed.message = outcome.message + QStringLiteral("; ") + failed.message;
        return failed;
    };
    session.runUpgrade(
        FirmwareUpgrade::Command::Reset, [&upgrade] { upgrade.resetDevice(); },
        [&session, outcome, alsoSay](const StepResult& reset) {
            if (!reset.ok())
                return session.fail(alsoSay(
                    {exit_code::IoError, QStringLiteral("the reset of the bootloader failed")}));
            session.awaitBoardBack([&session, outcome, alsoSay](const StepResult& back) {
                if (!back.ok()) return session.fail(alsoSay(back));
                if (!outcome.ok()) return session.fail(outcome);
                session.finish(exit_code::Ok);
            });
        });
}

// A file the board cannot run, refused before anything was erased: the board's firmware is
// intact, so it goes back to it (unless told to stay) and the command fails with `why`.
void refuseFile(CliSession& session, const QString& path, const QString& why) {
    const bool skipped = session.core().upgrade.fileFit().verdict() == FileFit::Verdict::SkipsBytes;
    QString message = path + QStringLiteral(": ") + why;
    if (skipped) message += QStringLiteral(" (--allow-skipped programs the rest)");
    if (session.isSet(NoResetOption))
        return session.fail(exit_code::BadData,
                            message + QStringLiteral(" (the board stays in its bootloader)"));
    session.note(QStringLiteral("Nothing was erased: resetting the board back to its firmware"));
    resetAndAwaitBoard(session, {exit_code::BadData, message});
}

// Open, Program (with Verify unless told otherwise) and Reset with the bootloader connected;
// ends with the board back and through its handshake, or in its bootloader after a failure.
void flashConnected(CliSession& session, const QString& path) {
    FirmwareUpgrade& upgrade = session.core().upgrade;
    const QString stays = QStringLiteral(" (the board stays in its bootloader)");
    const bool verify = !session.isSet(NoVerifyOption);
    const auto skipped = session.isSet(AllowSkippedOption) ? FirmwareUpgrade::SkippedBytes::Program
                                                           : FirmwareUpgrade::SkippedBytes::Refuse;
    session.runUpgrade(
        FirmwareUpgrade::Command::Open, [&upgrade, path] { upgrade.openHexFile(path); },
        [&session, &upgrade, path, stays, verify, skipped](const StepResult& opened) {
            if (!opened.ok())
                return session.fail(exit_code::BadData,
                                    path + QStringLiteral(": ") + opened.message + stays);
            // The line the window shows after reading a file with bytes the board cannot take.
            const QString skippedLine = file_fit::skippedLine(upgrade.fileFit());
            if (!skippedLine.isEmpty()) session.note(skippedLine);
            session.runUpgrade(
                FirmwareUpgrade::Command::Program,
                [&upgrade, verify, skipped] { upgrade.programCommand(verify, skipped); },
                [&session, &upgrade, path, stays, verify](const StepResult& programmed) {
                    if (!programmed.ok() && upgrade.fileRefused())
                        return refuseFile(session, path, programmed.message);
                    if (!programmed.ok())
                        return session.fail(exit_code::IoError, QStringLiteral("flash failed: ") +
                                                                    programmed.message + stays);
                    session.note(verify ? QStringLiteral("Verify passed")
                                        : QStringLiteral("Programmed"));
                    if (session.isSet(NoResetOption)) return session.finish(exit_code::Ok);
                    resetAndAwaitBoard(session, {});
                });
        });
}

// flash FILE.hex: the upgrade window's Open, Program (with Verify) and Reset, after the
// hand-over to the bootloader. The file is checked before the board is touched.
void flash(CliSession& session, const QStringList& arguments) {
    if (arguments.size() != 1) return usage(session, QStringLiteral("flash takes FILE.hex"));
    const QString path = arguments.at(0);
    if (const StepResult file = checkHexFile(path); !file.ok()) return session.fail(file);
    if (!session.start()) return;
    QObject::connect(&session.core().upgrade, &FirmwareUpgrade::progress, &session,
                     [&session](const QString& stage, int done, int total) {
                         session.progress(stage, done, total);
                     });
    session.enterBootloader(session.orFail([&session, path] { flashConnected(session, path); }));
}

// Runs one of the script editor's transfer commands; `then` goes on after a success.
void transfer(CliSession& session, void (ScriptTransfer::*command)(), std::function<void()> then) {
    ScriptTransfer& scriptTransfer = session.core().scriptTransfer;
    session.runTransfer([&scriptTransfer, command] { (scriptTransfer.*command)(); },
                        [&session, then = std::move(then)](const StepResult& result) {
                            if (!result.ok()) return session.fail(result);
                            session.note(result.message);
                            then();
                        });
}

// script store FILE.spt | script retrieve FILE.spt | script start: the script editor's "Load
// Script" and "Store Script", "Retrieve Script" and "Save Script", and "Start Script".
void script(CliSession& session, const QStringList& arguments) {
    const QString action = arguments.value(0);
    const bool withFile = action == QLatin1String("store") || action == QLatin1String("retrieve");
    if (!(withFile && arguments.size() == 2) &&
        !(action == QLatin1String("start") && arguments.size() == 1))
        return usage(session,
                     QStringLiteral("script takes store FILE.spt, retrieve FILE.spt or start"));
    const QString path = arguments.value(1);
    if (action == QLatin1String("store") && !QFileInfo(path).isFile())
        return session.fail(exit_code::NoInput,
                            QStringLiteral("cannot read %1: no such file").arg(path));
    if (!session.start()) return;

    ScriptModel& model = session.core().script;
    StderrPrompts& prompts = session.prompts();
    prompts.chosenFile = path;
    if (action == QLatin1String("store")) {
        // Read before the board is touched: a file the editor would refuse is refused here.
        script_file::loadScript(model, prompts, QString());
        if (prompts.errorsShown > 0) return session.finish(exit_code::BadData);
    }
    const QString stage = action == QLatin1String("retrieve") ? QStringLiteral("Retrieving")
                                                              : QStringLiteral("Storing");
    QObject::connect(&session.core().scriptTransfer, &ScriptTransfer::progress, &session,
                     [&session, stage](const auto&... values) {
                         // Done and total of the action; or, once the transfer names its
                         // stages, the stage's name first.
                         const auto given = std::tuple(values...);
                         if constexpr (sizeof...(values) == 3)
                             session.progress(std::get<0>(given), std::get<1>(given),
                                              std::get<2>(given));
                         else
                             session.progress(stage, std::get<0>(given), std::get<1>(given));
                     });
    session.connectBoard(session.orFail([&session, &model, &prompts, action] {
        const auto done = [&session] { session.finish(exit_code::Ok); };
        if (action == QLatin1String("start"))
            return transfer(session, &ScriptTransfer::scmenuStartScriptClick, done);
        if (action == QLatin1String("store"))
            return transfer(session, &ScriptTransfer::scmenuStoreScriptClick, done);
        transfer(session, &ScriptTransfer::scmenuRetrieveScriptClick, [&session, &model, &prompts] {
            script_file::saveScript(model, prompts, QString());
            session.finish(prompts.errorsShown > 0 ? exit_code::IoError : exit_code::Ok);
        });
    }));
}

} // namespace

const std::vector<CliCommand>& cliCommands() {
    static const std::vector<CliCommand> commands{
        {"list",
         "list",
         "Every attached controller and bootloader: kind, vendor:product, device path, USB serial "
         "number when known.",
         {},
         list},
        {"info",
         "info",
         "Connects to the board and prints its board type, serial number, firmware version and "
         "API level.",
         {},
         info},
        {"motor",
         "motor N forward|reverse|off",
         "Runs motor N (1 to 4) forward or reverse, or stops it.",
         {},
         motor},
        {"led", "led N on|off", "Switches LED N (1 to 4) on or off.", {}, led},
        {"script",
         "script store FILE.spt | script retrieve FILE.spt | script start",
         "Stores the script file on the board (every line acknowledged, or it fails), reads the "
         "board's script back into a script file, or starts the stored script.",
         {},
         script},
        {"flash",
         "flash FILE.hex [--no-verify] [--no-reset] [--allow-skipped]",
         "Checks the HEX file, hands the board over to its bootloader (or takes a board already "
         "there), checks the file against the board's memory, erases, programs and verifies it, "
         "then resets it and waits for it to come back. A failed verify leaves the board in its "
         "bootloader. A file with no data in the program range, or with bytes outside the "
         "memory the bootloader reports (unless --allow-skipped), is refused before the erase "
         "(exit 65) and the board goes back to its firmware.",
         {NoVerifyOption, NoResetOption, AllowSkippedOption},
         flash},
        {"serial",
         "serial assign",
         "Takes the next serial number from the database and writes it into the board; prints it.",
         {},
         serial},
    };
    return commands;
}
