#include "cli/Commands.h"

#include "cli/CliSession.h"
#include "cli/ExitCodes.h"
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

namespace {

QString hex4(quint16 value) {
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

int usage(CliSession& session, const QString& message) {
    return session.fail(exit_code::Usage, message + QStringLiteral(" (see --help)"));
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

int list(CliSession& session, const QStringList& arguments) {
    if (!arguments.isEmpty()) return usage(session, QStringLiteral("list takes no arguments"));
    if (const int code = session.start()) return code;
    if (session.options.waitSeconds)
        if (const int code = session.waitForKnownDevice()) return code;

    QJsonArray devices;
    for (const CliSession::KnownDevice& device : session.knownDevices()) {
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
    return exit_code::Ok;
}

int info(CliSession& session, const QStringList& arguments) {
    if (!arguments.isEmpty()) return usage(session, QStringLiteral("info takes no arguments"));
    if (const int code = session.start()) return code;
    if (const int code = session.connectBoard()) return code;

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
    return exit_code::Ok;
}

int writeFailed(CliSession& session) {
    return session.fail(exit_code::IoError, QStringLiteral("writing to the board failed"));
}

// motor N forward|reverse|off: the frame a press of "Motor Forward" or "Motor Reverse" sends,
// or the one its release sends.
int motor(CliSession& session, const QStringList& arguments) {
    static const QStringList Directions{"forward", "reverse", "off"};
    const std::optional<int> number = outputNumber(arguments.value(0));
    if (arguments.size() != 2 || !number || !Directions.contains(arguments.at(1)))
        return usage(session, QStringLiteral("motor takes N (1 to 4) and forward, reverse or off"));
    if (const int code = session.start()) return code;
    if (const int code = session.connectBoard()) return code;

    quint16 word = 0;
    if (arguments.at(1) != QLatin1String("off")) word |= HandControls::runBit(*number);
    if (arguments.at(1) == QLatin1String("forward")) word |= HandControls::directionBit(*number);
    HandControls& hand = session.core().hand;
    hand.setMotorValue(*number, word);
    if (!hand.UpdateMotor(0, word)) return writeFailed(session);
    return exit_code::Ok;
}

// led N on|off: the frame a choice of "ON" or "OFF" in LED n's group sends.
int led(CliSession& session, const QStringList& arguments) {
    static const QStringList States{"off", "on"};
    const std::optional<int> number = outputNumber(arguments.value(0));
    if (arguments.size() != 2 || !number || !States.contains(arguments.at(1)))
        return usage(session, QStringLiteral("led takes N (1 to 4) and on or off"));
    if (const int code = session.start()) return code;
    if (const int code = session.connectBoard()) return code;

    const bool on = arguments.at(1) == QLatin1String("on");
    if (!session.core().hand.UpdateLED(quint8(*number), on ? 2 : 1)) return writeFailed(session);
    return exit_code::Ok;
}

// serial assign: the command window's "Set S/N" with "Get S/N from Database" ticked.
int serial(CliSession& session, const QStringList& arguments) {
    if (arguments != QStringList{"assign"})
        return usage(session, QStringLiteral("serial takes assign"));
    if (const int code = session.start()) return code;
    if (const int code = session.connectBoard()) return code;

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
    if (!result.sent) {
        session.fail(exit_code::IoError,
                     QStringLiteral("writing serial number %1 to the board failed; the number is "
                                    "used up in the database")
                         .arg(result.serialNumber));
        return exit_code::IoError;
    }
    session.env.out << result.serialNumber << Qt::endl;
    return exit_code::Ok;
}

const QCommandLineOption NoVerifyOption("no-verify", "flash: do not read the board back.");
const QCommandLineOption NoResetOption("no-reset", "flash: leave the board in its bootloader.");

// Progress of erase, program and verify on stderr.
void showProgress(CliSession& session) {
    QObject::connect(&session.core().upgrade, &FirmwareUpgrade::progress,
                     [&session](const QString& stage, int done, int total) {
                         session.progress(stage, done, total);
                     });
}

QString lastUpgradeLine(CliSession& session) {
    const QStringList& lines = session.core().upgrade.memoUpgradeConsole.lines();
    return lines.isEmpty() ? QString() : lines.constLast();
}

// flash FILE.hex: the upgrade window's Open, Program (with Verify) and Reset, after the
// hand-over to the bootloader. The file is checked before the board is touched.
int flash(CliSession& session, const QStringList& arguments) {
    if (arguments.size() != 1) return usage(session, QStringLiteral("flash takes FILE.hex"));
    const QString path = arguments.at(0);
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return session.fail(exit_code::NoInput,
                            QStringLiteral("cannot read %1: %2")
                                .arg(path, QFileInfo::exists(path)
                                               ? file.errorString()
                                               : QStringLiteral("no such file")));
    {
        // Without the bootloader's memory ranges nothing is stored, but every line is read.
        MemoryImage scratch;
        QString error;
        const HexImportResult result = ImportHexFile(file, scratch, [&error](const QString& line) {
            if (line.startsWith(QLatin1String(hex_import::ErrorPrefix))) error = line;
        });
        if (result.outcome == HexImportOutcome::Error)
            return session.fail(exit_code::BadData, path + QStringLiteral(": ") + error);
        if (result.outcome == HexImportOutcome::RunTimeError)
            return session.fail(exit_code::BadData,
                                path + QStringLiteral(": ") + result.runTimeError);
    }
    if (const int code = session.start()) return code;
    showProgress(session);
    if (const int code = session.enterBootloader()) return code;

    FirmwareUpgrade& upgrade = session.core().upgrade;
    if (!upgrade.openHexFile(path))
        return session.fail(exit_code::BadData,
                            path + QStringLiteral(": ") + lastUpgradeLine(session) +
                                QStringLiteral(" (the board stays in its bootloader)"));
    const bool verify = !session.isSet(NoVerifyOption);
    if (!session.runUpgradeCommand([&upgrade, verify] { upgrade.programCommand(verify); }))
        return session.fail(exit_code::IoError,
                            QStringLiteral("flash failed: %1 (the board stays in its bootloader)")
                                .arg(lastUpgradeLine(session)));
    session.note(verify ? QStringLiteral("Verify passed") : QStringLiteral("Programmed"));
    if (session.isSet(NoResetOption)) return exit_code::Ok;
    if (!upgrade.resetDevice())
        return session.fail(exit_code::IoError,
                            QStringLiteral("the reset of the bootloader failed"));
    return session.awaitBoardBack();
}

// Runs one of the script editor's transfer commands and waits for it to end.
int runTransfer(CliSession& session, void (ScriptTransfer::*command)()) {
    ScriptTransfer& transfer = session.core().scriptTransfer;
    std::optional<std::pair<bool, QString>> outcome;
    const QMetaObject::Connection done = QObject::connect(
        &transfer, &ScriptTransfer::finished, [&outcome](bool ok, const QString& message) {
            outcome = std::pair{ok, message};
        });
    (transfer.*command)();
    DeviceLink::waitUntil([&outcome] { return outcome.has_value(); });
    QObject::disconnect(done);
    if (outcome->first) {
        session.note(outcome->second);
        return exit_code::Ok;
    }
    const bool refused = outcome->second.startsWith(QLatin1String("The board refused"));
    return session.fail(refused ? exit_code::IoError : exit_code::NoBoard, outcome->second);
}

// script store FILE.spt | script retrieve FILE.spt | script start: the script editor's "Load
// Script" and "Store Script", "Retrieve Script" and "Save Script", and "Start Script".
int script(CliSession& session, const QStringList& arguments) {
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
    if (const int code = session.start()) return code;

    ScriptModel& model = session.core().script;
    StderrPrompts& prompts = session.prompts();
    prompts.chosenFile = path;
    if (action == QLatin1String("store")) {
        // Read before the board is touched: a file the editor would refuse is refused here.
        script_file::loadScript(model, prompts, QString());
        if (prompts.errorsShown > 0) return exit_code::BadData;
    }
    if (const int code = session.connectBoard()) return code;
    QObject::connect(&session.core().scriptTransfer, &ScriptTransfer::progress,
                     [&session](int done, int total) {
                         session.progress(QStringLiteral("Storing"), done, total);
                     });
    if (action == QLatin1String("start"))
        return runTransfer(session, &ScriptTransfer::scmenuStartScriptClick);
    if (action == QLatin1String("store"))
        return runTransfer(session, &ScriptTransfer::scmenuStoreScriptClick);
    if (const int code = runTransfer(session, &ScriptTransfer::scmenuRetrieveScriptClick))
        return code;
    script_file::saveScript(model, prompts, QString());
    return prompts.errorsShown > 0 ? exit_code::IoError : exit_code::Ok;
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
         "flash FILE.hex [--no-verify] [--no-reset]",
         "Checks the HEX file, hands the board over to its bootloader (or takes a board already "
         "there), erases, programs and verifies it, then resets it and waits for it to come back. "
         "A failed verify leaves the board in its bootloader.",
         {NoVerifyOption, NoResetOption},
         flash},
        {"serial",
         "serial assign",
         "Takes the next serial number from the database and writes it into the board; prints it.",
         {},
         serial},
    };
    return commands;
}
