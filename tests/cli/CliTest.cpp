/*
 * Tests of voreldesk-cli run in-process against a simulated controller and bootloader. Each test
 * sets up devices, faults or files on the Cli fixture, calls run() with a command line, and then
 * checks the exit code, stdout, stderr and the frames the virtual devices recorded. Most tests
 * loop over a table of cases under SCOPED_TRACE. The fixture's board, device list and scratch
 * folder outlive each run within a test, so cases reset them, or deliberately carry them over, as
 * with the serial-number database. Two helper boards break down after a set number of reports, and
 * the Ctrl-C test drives an interrupt through the fixture's meanwhile list.
 */
#include "tests/ConsoleInterrupt.h"
#include "tests/FlashFileCases.h"
#include "tests/ScriptFixtures.h"
#include "tests/cli/CliFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <functional>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

using testing::HasSubstr;
using testing::Not;

namespace {

// A board whose writes fail once it has taken `goodReports` reports.
class WriteFailingBoard : public sim::VirtualController {
public:
    // m_goodReports counts down once per report, whether or not that report fails.
    explicit WriteFailingBoard(int goodReports) : m_goodReports(goodReports) {}
    sim::Response receiveReport(const sim::Bytes& report) override {
        // Post-decrement compares the value before it drops. With 4, reports one to four see 4, 3,
        // 2 and 1 and pass to the base class; the fifth sees 0 and fails, as does every report
        // after it.
        if (m_goodReports-- <= 0) {
            // A response with only writeFails set, so the report is never handed to
            // VirtualController and the board's state stays as it was.
            sim::Response failed;
            failed.writeFails = true;
            return failed;
        }
        return VirtualController::receiveReport(report);
    }

private:
    int m_goodReports;
};

// A board that answers its first `answered` reports (the handshake takes four) and then none.
class FallsSilentBoard : public sim::VirtualController {
public:
    explicit FallsSilentBoard(int answered) : m_answered(answered) {}
    sim::Response receiveReport(const sim::Bytes& report) override {
        // The flag is set from the count as it stands before the base class takes this report.
        // Once the count reaches m_answered it stays true, because the count only grows.
        faults.silent = reportsReceived >= m_answered;
        return VirtualController::receiveReport(report);
    }

private:
    int m_answered;
};

// Exit 64 with one stderr line and nothing on stdout. The board's received list stays empty, which
// shows that parsing ends before any device is opened.
TEST_F(Cli, WrongCommandLinesAreUsageErrorsFoundBeforeTheBoardIsTouched) {
    const struct {
        QStringList arguments;
        const char* says;
    } cases[] = {
        {{}, "no command given"},
        {{"frobnicate"}, "unknown command 'frobnicate'"},
        {{"--simulate", "--bogus", "info"}, "Unknown option 'bogus'"},
        {{"--simulate", "list", "extra"}, "list takes no arguments"},
        {{"--simulate", "info", "now"}, "info takes no arguments"},
        {{"--simulate", "motor", "5", "forward"}, "motor takes N (1 to 4)"},
        {{"--simulate", "motor", "1", "sideways"}, "motor takes N (1 to 4)"},
        {{"--simulate", "motor", "1"}, "motor takes N (1 to 4)"},
        {{"--simulate", "led", "0", "on"}, "led takes N (1 to 4)"},
        {{"--simulate", "led", "2", "blink"}, "led takes N (1 to 4)"},
        {{"--simulate", "serial"}, "serial takes assign"},
        {{"--simulate", "serial", "take"}, "serial takes assign"},
        {{"--simulate", "--wait=soon", "info"}, "--wait takes a number of seconds, not 'soon'"},
        {{"--simulate", "--wait=-1", "info"}, "--wait takes a number of seconds"},
        {{"--simulate", "--device", "virtual:1", "--serial", "VD000001", "info"},
         "--device and --serial choose a board each"},
    };
    // The board is shared by every case and never cleared, so the empty check at the end covers
    // all earlier runs too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Result result = run(c.arguments);
        EXPECT_EQ(result.code, 64);
        EXPECT_THAT(result.err.toStdString(), HasSubstr(c.says));
        EXPECT_THAT(result.err, OneLine());
        EXPECT_TRUE(result.out.isEmpty());
        EXPECT_TRUE(board->received.empty());
    }
}

TEST_F(Cli, HelpListsEveryCommandAndVersionSaysWhichBuild) {
    const Result help = run({"--help"});
    EXPECT_EQ(help.code, 0);
    // Checked as a prefix, so the usage line must open the help text exactly, trailing newline
    // included.
    EXPECT_TRUE(help.out.startsWith("Usage: voreldesk-cli [options] <command> [arguments]\n"));
    // Each synopsis is only looked for as a substring. The last two entries match pieces of the
    // exit-code table in the help text.
    for (const char* synopsis :
         {"list", "info", "motor N forward|reverse|off", "led N on|off", "serial assign",
          "--simulate[=<n>]", "--wait[=<seconds>]", "--json",
          "station [--flash FILE.hex] [--assign-serial] [--script FILE.spt]", "info [--all]",
          "--log <file>", "76 the", "130 Ctrl-C"})
        EXPECT_THAT(help.out.toStdString(), HasSubstr(synopsis));

    // The version is process-wide in QCoreApplication, so it stays set for any test that runs
    // after this one in the same binary.
    QCoreApplication::setApplicationVersion("1.0.1.1");
    const Result version = run({"--version"});
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "voreldesk-cli 1.0.1.1\n");
}

TEST_F(Cli, ListShowsControllersAndBootloadersButNoOtherDevice) {
    // A VirtualController is used with the vendor and product IDs the listing must class as a
    // bootloader. Only its identity matters here.
    auto bootloader = std::make_shared<sim::VirtualController>();
    bootloader->identity.vendorId = 0x04D8;
    bootloader->identity.productId = 0x003C;
    auto mouse = std::make_shared<sim::VirtualController>();
    // Only the vendor ID changes, so this device keeps the default product ID yet must still be
    // left out of the list.
    mouse->identity.vendorId = 0x046D;
    // Paths are numbered in attach order: board virtual:1, mouse virtual:2, bootloader virtual:3.
    // That is why the bootloader is listed as virtual:3 and the skipped mouse leaves a gap.
    devices = {board, mouse, bootloader};

    const Result text = run({"--simulate", "list"});
    EXPECT_EQ(text.code, 0);
    EXPECT_EQ(text.out, "controller 1209:0036  virtual:1\n"
                        "bootloader 04D8:003C  virtual:3\n");

    const Result json = run({"--simulate", "--json", "list"});
    EXPECT_EQ(json.code, 0);
    const QJsonArray listed = QJsonDocument::fromJson(json.out.toUtf8()).array();
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[1].toObject()["kind"].toString(), "bootloader");
    EXPECT_EQ(listed[1].toObject()["id"].toString(), "04D8:003C");
    EXPECT_EQ(listed[1].toObject()["path"].toString(), "virtual:3");
    // The JSON form carries a serialNumber key even for a bootloader, with null as its value.
    EXPECT_TRUE(listed[1].toObject()["serialNumber"].isNull());

    // --device narrows the listing to the one path it names.
    const Result chosen = run({"--simulate", "--device", "virtual:3", "list"});
    EXPECT_EQ(chosen.out, "bootloader 04D8:003C  virtual:3\n");
    EXPECT_TRUE(board->received.empty()) << "list opens nothing";
}

TEST_F(Cli, ListWithNothingAttachedIsEmptyUnlessItWasToWait) {
    // With no device attached, plain list still exits 0. The note goes to stderr, and the JSON
    // form prints an empty array, so scripts parsing stdout see valid output.
    devices.clear();
    const Result now = run({"--simulate", "list"});
    EXPECT_EQ(now.code, 0);
    EXPECT_TRUE(now.out.isEmpty());
    EXPECT_EQ(now.err, "No controller or bootloader attached\n");
    const Result json = run({"--simulate", "--json", "list"});
    EXPECT_EQ(json.code, 0);
    EXPECT_EQ(json.out, "[]\n");

    // --wait=2 turns the empty result into exit 75, with the waited seconds echoed in the message.
    const Result waited = run({"--simulate", "--wait=2", "list"});
    EXPECT_EQ(waited.code, 75);
    EXPECT_EQ(waited.err, "voreldesk-cli: no controller or bootloader found within 2 s\n");
}

TEST_F(Cli, InfoRunsTheHandshakeAndPrintsWhatTheBoardSaid) {
    // The dash and the space are dropped in every output below, which shows the serial number is
    // filtered before it is printed.
    board->identity.serialNumber = "AB-12 x9";
    board->identity.firmwareMajor = 2;
    board->identity.firmwareMinor = 7;
    board->identity.apiLevelUsb = 4;

    const Result text = run({"--simulate", "info"});
    EXPECT_EQ(text.code, 0) << text.err.toStdString();
    EXPECT_EQ(text.out, "path:             virtual:1\n"
                        "board type:       Vorel Ctrl 1\n"
                        "serial number:    AB12x9\n"
                        "firmware version: 2.7\n"
                        "API level:        4\n");
    // The progress line goes to stderr so that stdout holds only the report.
    EXPECT_EQ(text.err, "Connecting to Vorel Controller 1 at virtual:1\n");

    // --quiet removes the progress line, while --json changes only the stdout format.
    const Result json = run({"--simulate", "--json", "--quiet", "info"});
    EXPECT_EQ(json.code, 0);
    EXPECT_TRUE(json.err.isEmpty()) << "--quiet leaves out the progress";
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(object["boardType"].toString(), "Vorel Ctrl 1");
    EXPECT_EQ(object["serialNumber"].toString(), "AB12x9");
    EXPECT_EQ(object["firmwareVersion"].toString(), "2.7");
    EXPECT_EQ(object["apiLevel"].toInt(), 4);
}

// Each case checks only the last frame the board received, after the handshake frames that come
// before it. received is cleared first so that back() belongs to this run.
TEST_F(Cli, HandControlsSendTheFramesTheWindowsSend) {
    const struct {
        QStringList command;
        sim::Frame frame;
    } cases[] = {
        {{"motor", "1", "forward"}, {0x20, {0x00, 0x11}}},
        {{"motor", "3", "reverse"}, {0x20, {0x00, 0x40}}},
        {{"motor", "4", "off"}, {0x20, {0x00, 0x00}}},
        {{"led", "2", "on"}, {0x21, {0x02, 0x02}}},
        {{"led", "4", "off"}, {0x21, {0x04, 0x01}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.join(' ').toStdString());
        board->received.clear();
        // --quiet is used so that a successful hand control leaves both streams empty.
        const Result result = run(QStringList{"--simulate", "--quiet"} + c.command);
        EXPECT_EQ(result.code, 0) << result.err.toStdString();
        EXPECT_TRUE(result.out.isEmpty() && result.err.isEmpty());
        ASSERT_FALSE(board->received.empty());
        EXPECT_EQ(board->received.back(), c.frame);
    }
}

TEST_F(Cli, SerialAssignTakesTheNextNumberAndWritesItIntoTheBoard) {
    // The scratch folder starts with no SerialNumberList.INI, and the first number handed out is
    // MM090001.
    const Result first = run({"--simulate", "--quiet", "serial", "assign"});
    EXPECT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, "MM090001\n");
    // The second run takes the next number from the same database file, which then records
    // Next=90003 after two assignments.
    const Result second = run({"--simulate", "--quiet", "--json", "serial", "assign"});
    EXPECT_EQ(second.out, "{\"serialNumber\":\"MM090002\"}\n");
    // Frame 0xF6 carries the eight ASCII characters of the number, with no terminator.
    EXPECT_THAT(board->received,
                testing::Contains(sim::Frame{0xF6, {'M', 'M', '0', '9', '0', '0', '0', '2'}}));
    // The number is read back through a handshake after it was written.
    EXPECT_EQ(board->received.back().code, 0xF3);
    EXPECT_THAT(readFile("SerialNumberList.INI").toStdString(), HasSubstr("Next=90003"));

    // The next run's handshake reads back the number the board now keeps.
    const Result info = run({"--simulate", "--json", "info"});
    EXPECT_EQ(QJsonDocument::fromJson(info.out.toUtf8()).object()["serialNumber"].toString(),
              "MM090002");
}

// The board need not acknowledge the number; what it reports in a new handshake decides.
TEST_F(Cli, SerialAssignIsProvedByTheReadBackWhateverTheBoardAnswers) {
    const struct {
        const char* what;
        std::function<void(sim::VirtualController::Faults&)> fault;
        QStringList says; // on stderr, besides "Connecting to ..."
    } cases[] = {
        {"acknowledged", [](auto&) {}, {"ACK Received"}},
        {"refused, but kept", [](auto& f) { f.nakAll = true; }, {"NAK Received"}},
        {"no answer",
         [](auto& f) {
             // Loses one reply to the set-serial-number command. The third value is passed to the
             // fault as it stands.
             f.lostReply = {sim::cmdSetSerialNumber, 1, 1000};
         },
         {}},
    };
    // The database in the scratch folder carries over between cases, so the three cases hand out
    // 90001, 90002 and 90003 in order.
    int next = 90001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh board per case clears the faults and the identity from the previous case.
        board = std::make_shared<sim::VirtualController>();
        devices = {board};
        c.fault(board->faults);
        const Result result = run({"--simulate", "serial", "assign"});
        const QString number = QString("MM0%1").arg(next++);
        EXPECT_EQ(result.code, 0) << result.err.toStdString();
        EXPECT_EQ(result.out, number + "\n");
        QStringList said = result.err.split('\n', Qt::SkipEmptyParts);
        // Only the lines the fault causes remain, so the no-answer case expects no stderr line at
        // all.
        said.removeIf([](const QString& line) { return line.startsWith("Connecting to "); });
        EXPECT_EQ(said, c.says);
        // The board's identity holds the new number in every case, whatever the acknowledgement
        // was.
        EXPECT_EQ(QString::fromStdString(board->identity.serialNumber), number);
    }
}

TEST_F(Cli, SerialAssignWhoseWriteFailsSaysSo) {
    // The first set-serial-number write fails, after the database has already handed out the
    // number.
    board->faults.failedWrite = {sim::cmdSetSerialNumber, 1};
    const Result result = run({"--simulate", "--quiet", "serial", "assign"});
    // Exit 74, and the message says the number MM090001 is used up even though the board kept its
    // default VD000001.
    EXPECT_EQ(result.code, 74);
    EXPECT_THAT(result.err.toStdString(),
                HasSubstr("writing serial number MM090001 to the board failed; the number is used "
                          "up in the database"));
    EXPECT_THAT(result.err.toStdString(), Not(HasSubstr("was written")));
    EXPECT_EQ(board->identity.serialNumber, "VD000001");
}

// The two cases run in order. The first writes a database whose Header plus Next gives AB12, four
// characters where eight are needed, and the second removes that file.
TEST_F(Cli, SerialAssignRefusesADatabaseItCannotUse) {
    const struct {
        const char* what;
        std::function<void()> prepare;
        int code;
        const char* says;
    } cases[] = {
        {"a number of the wrong length",
         [&] { writeFile("SerialNumberList.INI", "[Fennix]\nHeader=AB\nNext=12\n"); }, 65,
         "Serial Number is not correct format: the Header \"AB\" and the number 12 make AB12, "
         "shorter than 8 characters. No serial number can be handed out until the Header or Next "
         "in [Fennix] of "},
        {"a database that cannot be read (a folder in its place)",
         [&] {
             // QFile::remove deletes the file the first case wrote, so that mkdir can put a folder
             // of the same name in its place.
             QFile::remove(dir.filePath("SerialNumberList.INI"));
             QDir(dir.path()).mkdir("SerialNumberList.INI");
         },
         74, "Unable to read "},
    };
    // received is cleared per case, so the 0xF6 check sees only this run's frames.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        board->received.clear();
        const Result result = run({"--simulate", "--quiet", "serial", "assign"});
        EXPECT_EQ(result.code, c.code);
        EXPECT_THAT(result.err.toStdString(), HasSubstr(c.says));
        EXPECT_THAT(result.err, OneLine());
        for (const sim::Frame& frame : board->received)
            EXPECT_NE(frame.code, 0xF6) << "no serial number was sent";
    }
}

// Each case names its own exit code and the exact single error line, with the "voreldesk-cli: "
// prefix added in the check.
TEST_F(Cli, BoardThatIsMissingSilentOrRefusedEndsWithItsOwnCode) {
    const struct {
        const char* what;
        std::function<void()> prepare;
        QStringList arguments;
        int code;
        QString error;
    } cases[] = {
        {"nothing attached", [&] { devices.clear(); }, {"info"}, 69, "no Vorel Controller 1 found"},
        {"nothing attached, waited",
         [&] { devices.clear(); },
         {"--wait=3", "info"},
         75,
         "no Vorel Controller 1 found within 3 s"},
        {"another path",
         [] {},
         {"--device", "/dev/hidraw9", "motor", "1", "off"},
         69,
         "no Vorel Controller 1 at /dev/hidraw9"},
        {"no such serial number",
         [] {},
         {"--serial", "XX000000", "info"},
         69,
         "no board with serial number XX000000 found"},
        {"silent board",
         [&] { board->faults.silent = true; },
         {"led", "1", "on"},
         69,
         "the board did not answer the connection request (Unable to connect to device!)"},
        {"no access",
         [&] {
             // refusal applies to devices.front(), which is the fresh board after this case's
             // reset.
             refusal = platform::HidOpenError{platform::HidOpenError::Reason::PermissionDenied,
                                              "Permission denied"};
         },
         {"info"},
         77,
         "Vorel Controller 1 at virtual:1: no permission - install 70-voreldesk.rules"},
        {"held by another program",
         [&] {
             // Busy maps to 69 and PermissionDenied to 77, so the refusal reason alone chooses the
             // exit code.
             refusal = platform::HidOpenError{platform::HidOpenError::Reason::Busy, "busy"};
         },
         {"info"},
         69,
         "Vorel Controller 1 at virtual:1: in use by another program - close it, plug in again"},
        {"write fails after the handshake",
         [&] { devices = {std::make_shared<WriteFailingBoard>(4)}; },
         {"motor", "2", "forward"},
         74,
         "writing to the board failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The assignment inside the braces replaces the fixture's board first, then makes it the
        // only device.
        devices = {board = std::make_shared<sim::VirtualController>()};
        // Clearing refusal keeps one case's open error from leaking into the next.
        refusal.reset();
        c.prepare();
        const Result result = run(QStringList{"--simulate", "--quiet"} + c.arguments);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.err, "voreldesk-cli: " + c.error + "\n");
        EXPECT_TRUE(result.out.isEmpty());
    }
}

// Every command ends, and the event loop at the top returns its code, when the board stops
// answering or goes away in the middle of what the command does.
TEST_F(Cli, CommandEndsWhenTheBoardFallsSilentOrGoesAwayMidway) {
    // Three little-endian words, 0x90010000, 0x90020000 and 0xF0030000, give a script of three
    // values ending in an end line.
    writeFile("three.spt", QByteArray::fromHex("00000190000002900000"
                                               "03F0"));
    // The unplugging board is built fresh for every call, so each case gets its own device and
    // fault.
    const auto unpluggedAfter = [](int reports) {
        auto board = std::make_shared<sim::VirtualController>();
        board->faults.unplugAfterReports = reports;
        return board;
    };
    // With FallsSilentBoard(6), the four handshake replies, the store's init reply and value 1's
    // reply arrive, then value 2 gets none; that yields "No reply to value 2 of 3".
    const struct {
        const char* what;
        std::shared_ptr<sim::VirtualController> board;
        QStringList command;
        int code;
        const char* says;
    } cases[] = {
        {"gone during the handshake", unpluggedAfter(2), {"info"}, 69, "went away"},
        {"silent after the handshake",
         std::make_shared<FallsSilentBoard>(4),
         {"script", "store", dir.filePath("three.spt")},
         69,
         "Unable to initialize script!"},
        {"silent in the middle of a store",
         std::make_shared<FallsSilentBoard>(6),
         {"script", "store", dir.filePath("three.spt")},
         69,
         "No reply to value 2 of 3"},
        {"gone in the middle of a store",
         unpluggedAfter(6),
         {"script", "store", dir.filePath("three.spt")},
         69,
         "went away"},
        {"silent before the start",
         std::make_shared<FallsSilentBoard>(4),
         {"script", "start"},
         69,
         "Unable to initialize script!"},
    };
    // Each case swaps in its own board. Because run() returns at all, it proves the command ended
    // rather than hitting the hang timer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        devices = {board = c.board};
        const Result result = run(QStringList{"--simulate", "--quiet"} + c.command);
        EXPECT_EQ(result.code, c.code);
        EXPECT_THAT(result.err.toStdString(), HasSubstr(c.says));
        EXPECT_THAT(result.err, OneLine());
        // None of these cases may reach a started script, including script start against a board
        // that went silent first.
        EXPECT_FALSE(board->scriptStarted);
    }
}

TEST_F(Cli, DeviceAndSerialChooseOneOfSeveralIdenticalBoards) {
    // Identical boards differ only by serial number. The default board keeps VD000001 and sits at
    // virtual:1, with the others at 2 and 3.
    auto second = boardWithSerial("VD000002");
    auto third = boardWithSerial("VD000003");
    devices = {board, second, third};

    const Result bySerial =
        run({"--simulate", "--quiet", "--serial", "VD000003", "led", "1", "on"});
    EXPECT_EQ(bySerial.code, 0) << bySerial.err.toStdString();
    // After led 1 on, the chosen board's first LED reads 2, and the other two boards still read 0.
    EXPECT_EQ(third->leds[0], 2);
    EXPECT_EQ(second->leds[0], 0);
    EXPECT_EQ(board->leds[0], 0);

    // --device picks virtual:2 by path, and the JSON reports that board's serial number, VD000002.
    const Result byPath = run({"--simulate", "--json", "--device", "virtual:2", "info"});
    EXPECT_EQ(byPath.code, 0) << byPath.err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(byPath.out.toUtf8()).object();
    EXPECT_EQ(object["path"].toString(), "virtual:2");
    EXPECT_EQ(object["serialNumber"].toString(), "VD000002");
}

// Without --simulate, VorelController1.INI decides which vendor and product ID are looked for.
// With --simulate, a bad entry still fails, so the file is parsed either way.
TEST_F(Cli, SettingsDecideWhichBoardIsLookedFor) {
    const struct {
        QByteArray settings;
        bool simulate;
        int code;
        QString error;
    } cases[] = {
        // A value that is no USB ID: the window's text, then the setting and its file.
        {"[Setup]\nVorel Controller 1 PID=12x\n", true, 78,
         "voreldesk-cli: error: '12x' is not a valid integer value: \"Vorel Controller 1 PID\" in "
         "[Setup] of %1\n"},
        {"[Setup]\nVendor ID=zz\nVorel Controller 1 PID=84\n", false, 78,
         "voreldesk-cli: error: 'zz' is not a valid integer value: \"Vendor ID\" in [Setup] of "
         "%1\n"},
        {"[Setup]\nVendor ID=1240\nVorel Controller 1 PID=70000\n", false, 78,
         "voreldesk-cli: error: '70000' is not a valid USB ID (0 to 65535): \"Vorel Controller 1 "
         "PID\" in [Setup] of %1\n"},
        {"", false, 78,
         "voreldesk-cli: no board is configured: set \"Vorel Controller 1 PID\" in %1\n"},
        {"[Setup]\nVendor ID=4617\nVorel Controller 1 PID=54\n", false, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings.toStdString());
        writeFile("VorelController1.INI", c.settings);
        QStringList arguments{"--quiet", "info"};
        if (c.simulate) arguments.prepend("--simulate");
        const Result result = run(arguments);
        EXPECT_EQ(result.code, c.code);
        // %1 stands for the settings file path, which is only known at run time from the temporary
        // folder.
        EXPECT_EQ(result.err, QString(c.error).replace("%1", dir.filePath("VorelController1.INI")));
    }
}

TEST_F(Cli, TraceRecordsTheWireOrFailsBeforeAnythingIsSent) {
    // The trace file is opened before anything is written, and it records outgoing reports marked
    // OUT.
    const Result traced =
        run({"--simulate", "--quiet", "--trace", dir.filePath("wire.txt"), "led", "1", "on"});
    EXPECT_EQ(traced.code, 0);
    EXPECT_THAT(readFile("wire.txt").toStdString(), HasSubstr("OUT"));

    // Cleared so that the empty check below covers only the run whose trace file cannot open.
    board->received.clear();
    const Result refused =
        run({"--simulate", "--trace", dir.filePath("no/such/dir/wire.txt"), "info"});
    // Exit 74. The empty received list shows the trace file is opened before the handshake.
    EXPECT_EQ(refused.code, 74);
    EXPECT_THAT(refused.err.toStdString(), HasSubstr("cannot open the trace file"));
    EXPECT_TRUE(board->received.empty());
}

TEST_F(CliFlash, ProgramsVerifiesResetsAndWaitsForTheBoardToComeBack) {
    // The board starts at virtual:1, its bootloader appears at virtual:2, and the board comes back
    // at virtual:3. The summary names that last path.
    const Result result = run({"--simulate", "flash", fixture("app.hex")});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    // One line on stdout: the file, its 10 bytes of program memory, the board come back.
    EXPECT_EQ(result.out, "Flashed and verified " + fixture("app.hex") +
                              " (10 bytes) on VD000001 at virtual:3\n");
    // Progress and verify messages go to stderr. The summary is the one line on stdout.
    EXPECT_THAT(result.err.toStdString(), HasSubstr("Programming 100%"));
    EXPECT_THAT(result.err.toStdString(), HasSubstr("Verify passed"));
    // Its configuration words lie in a reported range, but only program memory is programmed.
    EXPECT_EQ(result.err.count("12 configuration bytes 00300000-0030000D are not programmed: the "
                               "board keeps its own\n"),
              1);
    EXPECT_TRUE(bootloaderTook(0x05)) << "programmed";
    EXPECT_TRUE(bootloaderTook(0x07)) << "read back";
    EXPECT_TRUE(bootloaderTook(0x08)) << "reset";
    // The board came back and went through a second handshake.
    EXPECT_EQ(std::count_if(board->received.begin(), board->received.end(),
                            [](const sim::Frame& f) { return f.code == 0xF7; }),
              2);

    // The same flash in JSON. The bootloader object is the same one, so this run also programs,
    // verifies and resets.
    const Result json = run({"--simulate", "--quiet", "--json", "flash", fixture("app.hex")});
    EXPECT_EQ(json.code, 0) << json.err.toStdString();
    const QJsonObject object = QJsonDocument::fromJson(json.out.toUtf8()).object();
    EXPECT_EQ(object["flashed"].toString(), fixture("app.hex"));
    EXPECT_EQ(object["bytes"].toInt(), 10);
    EXPECT_TRUE(object["verified"].toBool());
    EXPECT_EQ(object["serialNumber"].toString(), "VD000001");
    EXPECT_EQ(object["path"].toString(), "virtual:3");
}

// The same files as the window's Program: refused before the erase with exit 65 (the board goes
// back to its firmware, and the command waits for it), or programmed; --allow-skipped programs
// a file whose other bytes the board cannot take. The skipped-bytes line is the window's.
TEST_F(CliFlash, FilesTheBoardCannotRunAreRefusedBeforeTheErase) {
    using P = FlashFileCase::Program;
    // Every shared flash-file case runs twice, with and without --allow-skipped, expecting the
    // exit codes the case table gives.
    for (const FlashFileCase& c : flashFileCases()) {
        for (const bool allow : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (allow ? ", --allow-skipped" : ""));
            writeFile("case.hex", c.text);
            board->received.clear();
            bootloader->received.clear();
            // The bootloader's erase count grows across all runs, so each run compares against a
            // snapshot taken just before it.
            const int erases = bootloader->erases;
            QStringList arguments{"--simulate", "flash", dir.filePath("case.hex")};
            if (allow) arguments << "--allow-skipped";
            const Result result = run(arguments);
            const int expected = allow ? c.cliExitAllowSkipped : c.cliExit;
            EXPECT_EQ(result.code, expected) << result.err.toStdString();
            EXPECT_EQ(result.out.startsWith("Flashed and verified "), expected == 0)
                << result.out.toStdString();
            // An erase happens only on a successful flash. Every refusal leaves the count
            // unchanged.
            EXPECT_EQ(bootloader->erases, erases + (expected == 0 ? 1 : 0));
            EXPECT_EQ(bootloaderTook(sim::bootErase), expected == 0) << "an erase on the wire";
            // Cases the CLI refuses from the file alone never reach a device, so neither the board
            // nor the bootloader records any report.
            if (c.cliRefusesBeforeTheBoard) {
                // Nothing to program whatever the board's memory: the board is not touched.
                EXPECT_TRUE(board->received.empty());
                EXPECT_TRUE(bootloader->received.empty());
                EXPECT_EQ(result.err, "voreldesk-cli: " + dir.filePath("case.hex") +
                                          ": The file holds no data bytes. It was not "
                                          "programmed.\n");
                continue;
            }
            EXPECT_TRUE(bootloaderTook(sim::bootReset)) << "back to its firmware";
            // A refusal after the hand-over still ends with the board back in its firmware and
            // handshaking a second time, as on success.
            EXPECT_EQ(std::count_if(board->received.begin(), board->received.end(),
                                    [](const sim::Frame& f) { return f.code == 0xF7; }),
                      2)
                << "the board came back and went through its handshake";
            if (c.program == P::Asks) {
                EXPECT_THAT(result.err.toStdString(),
                            HasSubstr(c.skippedLine.toStdString() + "\n"));
            }
            if (expected == 0) continue;
            // The refusal is the last stderr line. For files the board could partly take, it also
            // names --allow-skipped.
            const QString last = result.err.trimmed().split('\n').constLast();
            QString refusal = "voreldesk-cli: " + dir.filePath("case.hex") + ": " + c.refusedLine;
            if (c.program == P::Asks) refusal += " (--allow-skipped programs the rest)";
            EXPECT_EQ(last, refusal);
        }
    }
    // Flashing from the CLI never writes a HEX File Dir entry into the settings file.
    EXPECT_THAT(readFile("VorelController1.INI").toStdString(), Not(HasSubstr("HEX File Dir")));

    // Told to stay, the board stays in its bootloader, and the refusal says so.
    writeFile("case.hex", flashFileCases().front().text);
    bootloader->received.clear();
    const Result stays =
        run({"--simulate", "--quiet", "flash", dir.filePath("case.hex"), "--no-reset"});
    EXPECT_EQ(stays.code, 65);
    EXPECT_FALSE(bootloaderTook(sim::bootErase));
    EXPECT_FALSE(bootloaderTook(sim::bootReset));
    EXPECT_THAT(stays.err.toStdString(),
                testing::EndsWith("(the board stays in its bootloader)\n"));
    EXPECT_THAT(stays.err, OneLine());
}

TEST_F(CliFlash, BoardChosenByPathIsFollowedToItsBootloaderAndBack) {
    // The other board is at virtual:1 with its own bootloader, and the fixture's board at
    // virtual:2 is the one chosen by path.
    auto other = boardWithSerial("VD000002");
    other->bootloader = std::make_shared<sim::VirtualBootloader>();
    devices = {other, board};
    const Result result =
        run({"--simulate", "--quiet", "--device", "virtual:2", "flash", fixture("app.hex")});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    // bootloaderTook looks only at the fixture's bootloader, the one belonging to the chosen
    // board.
    EXPECT_TRUE(bootloaderTook(0x08));
    EXPECT_TRUE(other->bootloader->received.empty()) << "the other board was left alone";
}

TEST_F(CliFlash, NoVerifyAndNoResetLeaveOutTheirSteps) {
    // Without reset the board never comes back, so the summary names the bootloader's path,
    // virtual:2, and marks the flash as not verified.
    const Result result =
        run({"--simulate", "--quiet", "flash", fixture("app.hex"), "--no-verify", "--no-reset"});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    EXPECT_TRUE(result.err.isEmpty());
    EXPECT_EQ(result.out, "Flashed " + fixture("app.hex") +
                              " (10 bytes) on the bootloader at virtual:2 (not verified)\n");
    EXPECT_TRUE(bootloaderTook(0x05));
    EXPECT_FALSE(bootloaderTook(0x07));
    EXPECT_FALSE(bootloaderTook(0x08));

    // The same option is a usage error with any command other than flash.
    const Result misplaced = run({"--simulate", "info", "--no-reset"});
    EXPECT_EQ(misplaced.code, 64);
    EXPECT_EQ(misplaced.err, "voreldesk-cli: --no-reset does not go with info (see --help)\n");
}

TEST_F(CliFlash, FileIsCheckedBeforeTheBoardIsTouched) {
    // A separate temporary folder keeps these inputs out of the scratch folder the fixture uses
    // for settings.
    QTemporaryDir files;
    QFile bad(files.filePath("bad.hex"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write(":10000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF01\n:00000001FF\n"); // checksum wrong
    bad.close();
    QFile empty(files.filePath("empty.hex"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
#ifndef Q_OS_WIN
    // A named pipe, which would block a reader until something writes into it. The case below
    // expects it to be refused from its type alone.
    ASSERT_EQ(::mkfifo(QFile::encodeName(files.filePath("fifo.hex")).constData(), 0600), 0);
#endif
    const struct {
        QString file;
        int code;
        QString says;
    } cases[] = {
        {files.filePath("missing.hex"), 66, "no such file"},
        {files.path(), 66, "cannot read " + files.path() + ": it is a folder"},
        {bad.fileName(), 65, "Error: "},
        {empty.fileName(), 65, "The file holds no data bytes. It was not programmed."},
#ifndef Q_OS_WIN
        // Neither is a file to read, and a FIFO would hold the command until something wrote
        // into it.
        {"/dev/null", 66, "cannot read /dev/null: it is not a file (a device, a FIFO or a socket)"},
        {files.filePath("fifo.hex"), 66,
         "cannot read " + files.filePath("fifo.hex") +
             ": it is not a file (a device, a FIFO or a socket)"},
#endif
    };
    // Every bad input ends with one stderr line and no report sent to the board. Exit 66 marks
    // input that cannot be read, and 65 marks content that cannot be used.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        const Result result = run({"--simulate", "flash", c.file});
        EXPECT_EQ(result.code, c.code);
        EXPECT_THAT(result.err.toStdString(), HasSubstr(c.says.toStdString()));
        EXPECT_THAT(result.err, OneLine());
        EXPECT_TRUE(board->received.empty());
    }
}

TEST_F(CliFlash, FailedVerifyLeavesTheBoardInItsBootloader) {
    // Setting this fault to zero makes the read-back differ from what was programmed.
    bootloader->faults.getDataBytes = 0;
    const Result result = run({"--simulate", "--quiet", "flash", fixture("app.hex")});
    EXPECT_EQ(result.code, 74);
    // A failed verify skips the reset, so the board is left in its bootloader and the message says
    // so.
    EXPECT_EQ(result.err, "voreldesk-cli: flash failed: Verify failed! (the board stays in its "
                          "bootloader)\n");
    EXPECT_FALSE(bootloaderTook(0x08));
}

TEST_F(CliFlash, BootloaderGoneWhileProgrammingEndsTheFlash) {
    // The bootloader disappears after two reports of its programming phase.
    bootloader->faults.unplugIn = sim::VirtualBootloader::Phase::Programming;
    bootloader->faults.unplugAfterReports = 2;
    const Result result = run({"--simulate", "--quiet", "flash", fixture("app.hex")});
    EXPECT_EQ(result.code, 74);
    EXPECT_THAT(result.err.toStdString(), HasSubstr("flash failed: "));
    EXPECT_THAT(result.err, OneLine());
    EXPECT_FALSE(bootloaderTook(0x08)) << "not reset";
}

TEST_F(CliFlash, SilentBootloaderIsABoardThatDidNotAnswer) {
    // Exit 69, the same code a silent controller gets.
    bootloader->faults.silent = true;
    const Result result = run({"--simulate", "--quiet", "flash", fixture("app.hex")});
    EXPECT_EQ(result.code, 69);
    EXPECT_EQ(result.err, "voreldesk-cli: the bootloader did not answer\n");
}

TEST_F(Cli, ScriptStoreRetrieveAndStartGoThroughTheEditorsTransfer) {
    // The four bytes are one little-endian word, 0xF0640000, which the board then holds as its
    // only script line.
    writeFile("demo.spt", QByteArray::fromHex("000064F0")); // one line: end of script
    const Result stored = run({"--simulate", "script", "store", dir.filePath("demo.spt")});
    EXPECT_EQ(stored.code, 0) << stored.err.toStdString();
    EXPECT_THAT(stored.err.toStdString(), HasSubstr("Script stored"));
    EXPECT_EQ(board->script, (std::vector<std::uint32_t>{0xF0640000}));

    const Result retrieved = run({"--simulate", "script", "retrieve", dir.filePath("back.spt")});
    EXPECT_EQ(retrieved.code, 0) << retrieved.err.toStdString();
    EXPECT_THAT(retrieved.err.toStdString(), HasSubstr("Retrieving"));
    EXPECT_THAT(retrieved.err.toStdString(), Not(HasSubstr("Storing")));
    QFile back(dir.filePath("back.spt"));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // Retrieve writes back the same four bytes the store read.
    EXPECT_EQ(back.readAll(), QByteArray::fromHex("000064F0"));

    const Result started = run({"--simulate", "--quiet", "script", "start"});
    EXPECT_EQ(started.code, 0) << started.err.toStdString();
    // script start sends 0x25 as its last frame.
    EXPECT_EQ(board->received.back().code, 0x25);
}

TEST_F(Cli, ScriptStoreEndsWithItsOwnCodeWhenItCannot) {
    using Faults = sim::VirtualController::Faults;
    // A fault setter that changes nothing, for cases whose failure comes from the file or the
    // command line.
    const auto none = [](Faults&) {};
    const struct {
        const char* what;
        QByteArray file; // empty: no file at all
        std::function<void(Faults&)> fault;
        QStringList usage;
        int code;
        const char* says;
    } cases[] = {
        {"no file", {}, none, {}, 66, "no such file"},
        {"a file the editor refuses",
         QByteArray::fromHex("000064F0110014 90"),
         none,
         {},
         65,
         "The script ended at line 1"},
        {"a HEX file",
         ":020000040000FA\n",
         none,
         {},
         65,
         ": word 1 (3032303A), in line 1, is no instruction of a script"},
        {"more lines than a script holds: one line, naming the file",
         [] {
             std::vector<quint32> words;
             for (quint32 i = 1; i <= 70; ++i)
                 words.push_back(0x90000000u | i << 16);
             return script_fixtures::fileBytes(words);
         }(),
         none,
         {},
         65,
         "demo.spt: A script holds at most 64 lines"},
        {"the board refuses a line",
         QByteArray::fromHex("000064F0"),
         [](Faults& f) { f.nakAll = true; },
         {},
         74,
         "The board refused"},
        {"the board stores every line twice",
         QByteArray::fromHex("00000190000064F0"),
         [](Faults& f) { f.storesTwice = true; },
         {},
         74,
         "The board's script differs from the one sent at line 2 (value 2: sent F0640000, read "
         "back 90010000): script not stored"},
        {"the link loses a reply in every pass",
         QByteArray::fromHex("000064F0"),
         // The handshake's four replies, then the init's and the line's (lost) in each pass.
         [](Faults& f) {
             // Frame numbers count every reply from the start of the run, including the
             // handshake's four.
             f.lostReplyFrames = {6, 9};
         },
         {},
         74,
         "The link lost replies: values went out more than once in every pass, so the board's "
         "script may differ from the one sent: script not stored"},
        {"no action", {}, none, {"script"}, 64, "script takes store FILE.spt"},
        {"no file named", {}, none, {"script", "store"}, 64, "script takes store FILE.spt"},
        {"start with a file",
         {},
         none,
         {"script", "start", "x.spt"},
         64,
         "script takes store FILE.spt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh board per case clears any script and fault a previous case left.
        devices = {board = std::make_shared<sim::VirtualController>()};
        c.fault(board->faults);
        // The file is removed each time, so cases with empty file bytes really have no demo.spt.
        QFile::remove(dir.filePath("demo.spt"));
        if (!c.file.isEmpty()) writeFile("demo.spt", c.file);
        const QStringList command =
            c.usage.isEmpty() ? QStringList{"script", "store", dir.filePath("demo.spt")} : c.usage;
        const Result result = run(QStringList{"--simulate", "--quiet"} + command);
        EXPECT_EQ(result.code, c.code);
        EXPECT_THAT(result.err.toStdString(), HasSubstr(c.says));
        EXPECT_THAT(result.err, OneLine());
        // The two cases where the board keeps something are left out. In every other case the
        // board's script must stay empty.
        if (!board->faults.storesTwice && board->faults.lostReplyFrames.empty()) {
            EXPECT_TRUE(board->script.empty());
        }
    }
}

// Nobody sees the script before it replaces the board's: an empty file is refused (the window
// would load it as one empty line). Bytes past the last whole value are left out, as the
// window leaves them out, and said.
TEST_F(Cli, ScriptStoreRefusesAnEmptyFileAndNotesBytesPastTheLastValue) {
    // An empty file is refused before the board is touched.
    writeFile("demo.spt", QByteArray());
    const Result empty = run({"--simulate", "script", "store", dir.filePath("demo.spt")});
    EXPECT_EQ(empty.code, 65);
    EXPECT_THAT(empty.err.toStdString(),
                HasSubstr("demo.spt is empty (0 bytes): a script file holds at least one control "
                          "value"));
    EXPECT_TRUE(board->received.empty());

    // Six bytes make one whole value plus two left over. The two are ignored and noted, and the
    // store still succeeds.
    writeFile("demo.spt", QByteArray::fromHex("000064F0AABB"));
    const Result trailing = run({"--simulate", "script", "store", dir.filePath("demo.spt")});
    EXPECT_EQ(trailing.code, 0) << trailing.err.toStdString();
    EXPECT_THAT(trailing.err.toStdString(),
                HasSubstr("demo.spt: the last 2 bytes after the last whole control value were "
                          "ignored\n"));
    EXPECT_EQ(board->script, (std::vector<std::uint32_t>{0xF0640000}));
}

// The board sends no count: only two equal readings are its whole script. Reply frames after the
// handshake's four: the first reading's 5 to 7, the second's 8 to 10.
TEST_F(Cli, ARetrieveExitsZeroOnlyWhenTwoReadingsAgree) {
    const struct {
        const char* what;
        std::vector<int> lost, doubled;
        int code;
        const char* says;
    } cases[] = {
        {"nothing lost", {}, {}, 0, "Script Retrieved"},
        {"the first value lost", {5}, {}, 76, "differ at value 1"},
        {"a middle value lost", {6}, {}, 76, "differ at value 2"},
        {"the end line lost", {7}, {}, 76, "ended after 2 values without an end line"},
        {"the end line twice", {}, {7}, 76, "differ at value 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        board = std::make_shared<sim::VirtualController>();
        devices = {board};
        // Three values: two lines and an end line. Replies 5, 6 and 7 carry the first reading and
        // 8, 9 and 10 the second.
        board->script = {0x90010000, 0x90020000, 0xF0030000};
        board->faults.lostReplyFrames = c.lost;
        board->faults.doubledReplyFrames = c.doubled;
        QFile::remove(dir.filePath("back.spt"));
        const Result result = run({"--simulate", "script", "retrieve", dir.filePath("back.spt")});
        EXPECT_EQ(result.code, c.code) << result.err.toStdString();
        EXPECT_THAT(result.err.toStdString(), HasSubstr(c.says));
        // Every failure ends with the warning that the board's script may be incomplete.
        if (c.code != 0) {
            EXPECT_THAT(result.err.toStdString(),
                        HasSubstr("the board's script may be incomplete"));
        }
        // The file is removed before each run, so its presence shows that a failed retrieve still
        // saves what arrived.
        EXPECT_TRUE(QFile::exists(dir.filePath("back.spt"))) << "what came is kept";
    }
}

TEST_F(Cli, ARetrieveCutShortSavesWhatCameAndSaysSoWithItsOwnCode) {
    // One line and the end line. Frame 5 brings the first value and frame 6 the end line, which is
    // lost.
    board->script = {0x90010000, 0xF0020000};
    board->faults.lostReplyFrames = {6}; // after the handshake's four: the end line's report
    const Result result =
        run({"--simulate", "--quiet", "script", "retrieve", dir.filePath("back.spt")});
    EXPECT_EQ(result.code, 76) << result.err.toStdString();
    EXPECT_THAT(result.err.toStdString(),
                HasSubstr("Script retrieve ended after 1 values without an end line: the board's "
                          "script may be incomplete"));
    EXPECT_THAT(result.err, OneLine());
    QFile back(dir.filePath("back.spt"));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    // As the editor's Save Script writes it: the line that came, and the empty line after it.
    EXPECT_EQ(back.readAll(), QByteArray::fromHex("0000019000000000"));
}

} // namespace

namespace {

// Ctrl-C during each single command that works on a board for a while: the command ends with one
// "INTERRUPTED" line and exit 130, like the station; a flash stopped before anything was erased
// takes the board back to its firmware, one stopped while programming leaves it in its
// bootloader (and says so).
TEST_F(CliFlash, CtrlCEndsEachCommandWithAnInterruptedLine) {
    // Without a console the interrupt cannot be raised, so the test is skipped rather than failed.
    if (!console_interrupt::available()) GTEST_SKIP() << "no console to give Ctrl-C through";
    // Counts matching frames on the current board. The lambda captures this, so it reads whichever
    // board the loop has just installed.
    const auto boardTook = [this](std::uint8_t code, int times = 1) {
        return std::count_if(board->received.begin(), board->received.end(),
                             [code](const sim::Frame& f) { return f.code == code; }) >= times;
    };
    // Twenty lines and the end line: a store long enough to stop half way.
    std::vector<LineSettings> lines = script_fixtures::fullScript();
    // Keeps the first twenty lines and the final one, the end line.
    lines.erase(lines.begin() + 20, lines.end() - 1);
    writeFile("store.spt", script_fixtures::fileBytes(script_fixtures::words(lines)));
    const struct {
        const char* name;
        QStringList command;
        std::function<void()> arrange;
        std::function<bool()> interruptWhen;
        QString says; // the last line on stderr
        std::function<void(const Result&)> check;
    } cases[] = {
        {"flash, during the hand-over",
         {"flash", fixture("app.hex")},
         [] {},
         [&] { return boardTook(0xEC); },
         "voreldesk-cli: INTERRUPTED: stopped before anything was erased; the board is back in its "
         "firmware",
         [&](const Result&) {
             EXPECT_FALSE(bootloaderTook(sim::bootErase));
             EXPECT_TRUE(bootloaderTook(sim::bootReset));
             EXPECT_TRUE(boardTook(0xF7, 2)) << "the board came back and answered";
         }},
        {"flash, while programming",
         {"flash", fixture("full-range.hex")},
         [] {},
         [&] { return bootloaderTook(sim::bootProgram); },
         "voreldesk-cli: INTERRUPTED: the flash was stopped (the board stays in its bootloader)",
         [&](const Result&) { EXPECT_FALSE(bootloaderTook(sim::bootReset)); }},
        {"script store",
         {"script", "store", dir.filePath("store.spt")},
         [&] {
             // The reply is held for a minute, longer than the command would wait, so the
             // interrupt arrives while the store is still blocked on the board.
             board->faults.heldReply = {0x23, 3, 1};
             board->faults.heldReplyMs = 60000;
         },
         [&] { return boardTook(0x23, 3); },
         "",
         nullptr},
        {"script retrieve",
         {"script", "retrieve", dir.filePath("out.spt")},
         [&] {
             // As for the store: the retrieve is kept waiting on a held reply when the interrupt
             // comes.
             board->faults.heldReply = {0x22, 1, 1};
             board->faults.heldReplyMs = 60000;
         },
         [&] { return boardTook(0x22); },
         "",
         nullptr},
        {"serial assign, before the number is read back",
         {"serial", "assign"},
         [&] {
             // Holds the reply during the second handshake. At that point the number is already
             // written and used up, so the message must say it was not read back.
             board->faults.heldReply = {0xF7, 2, 1};
             board->faults.heldReplyMs = 60000;
         },
         [&] { return boardTook(0xF7, 2); },
         "voreldesk-cli: INTERRUPTED: serial number MM090001 was written to the board and used up "
         "in the database; it was not read back",
         nullptr},
        {"firmware read, while reading",
         {"firmware", "read", dir.filePath("read.hex")},
         [&] { bootloader->faults.holdGetDataAt = 0x1000; },
         [&] { return bootloaderTook(sim::bootGetData); },
         "voreldesk-cli: INTERRUPTED: the read was stopped; no file was written; stopped before "
         "anything was erased; the board is back in its firmware",
         [&](const Result&) {
             EXPECT_FALSE(QFile::exists(dir.filePath("read.hex")));
             EXPECT_TRUE(bootloaderTook(sim::bootReset));
         }},
        {"firmware verify, while reading",
         {"firmware", "verify", fixture("app.hex")},
         [&] { bootloader->faults.holdGetDataAt = 0x1000; },
         [&] { return bootloaderTook(sim::bootGetData); },
         "voreldesk-cli: INTERRUPTED: stopped before anything was erased; the board is back in "
         "its firmware",
         [&](const Result&) {
             EXPECT_FALSE(bootloaderTook(sim::bootErase));
             EXPECT_TRUE(bootloaderTook(sim::bootReset));
         }},
        {"info --all",
         {"info", "--all"},
         [&] {
             // Holding the first handshake reply puts the interrupt inside the first board's
             // query. stdout then reports that board as INTERRUPTED.
             board->faults.heldReply = {0xF7, 1, 1};
             board->faults.heldReplyMs = 60000;
         },
         [&] { return boardTook(0xF7); },
         "voreldesk-cli: INTERRUPTED",
         [](const Result& result) { EXPECT_EQ(result.out, "virtual:1  INTERRUPTED\n"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board and bootloader per case, linked together, so frame counts and faults start
        // from nothing.
        board = std::make_shared<sim::VirtualController>();
        bootloader = std::make_shared<sim::VirtualBootloader>();
        board->bootloader = bootloader;
        devices = {board};
        // With the database removed, serial assign hands out MM090001 again in this case.
        QFile::remove(dir.filePath("SerialNumberList.INI"));
        c.arrange();
        // One operator action: raise the interrupt once this case's condition holds. The list then
        // empties, so it fires only once.
        meanwhile = {{c.interruptWhen, [] { console_interrupt::interruptThisProcess(); }}};
        const Result result = run(QStringList{"--simulate", "--quiet"} + c.command);
        EXPECT_EQ(result.code, 130) << result.err.toStdString();
        const QString last = result.err.trimmed().split('\n').constLast();
        // Store and retrieve are checked only by the prefix of their last line. Every other case
        // must match its whole last line.
        if (c.says.isEmpty())
            EXPECT_TRUE(last.startsWith("voreldesk-cli: INTERRUPTED")) << last.toStdString();
        else
            EXPECT_EQ(last, c.says);
        if (c.check) c.check(result);
    }
}

} // namespace
