/*
 * Tests the CRC-32 text helper, the bench report and the command line's many-board commands:
 * station, flash --all and info --all. The first tests build BoardRecord values by hand and check
 * the text line, the JSON object, the log file and the exit code that BenchReport derives from
 * them. The Bench fixture runs the command against simulated boards. Its `meanwhile` list pairs a
 * condition with an action that plugs or pulls boards or sends Ctrl-C once the output or the
 * bootloader traffic reaches a point. The last tests start the real executable as a separate
 * process, both to deliver Ctrl-C through the console and to run several simulated boards.
 */
#include "cli/BenchReport.h"
#include "cli/Crc32.h"
#include "tests/ConsoleInterrupt.h"
#include "tests/HexText.h"
#include "tests/TextMatchers.h"
#include "tests/cli/CliFixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using testing::HasSubstr;

namespace {

// True when any command the bootloader received carries `code`; false when it received nothing.
bool took(const sim::VirtualBootloader& bootloader, std::uint8_t code) {
    return std::any_of(bootloader.received.begin(), bootloader.received.end(),
                       [code](const auto& command) { return command.code == code; });
}

// A board with its own serial number that restarts into its own bootloader on request.
struct BenchBoard {
    // Shared so the test can still inspect both devices after the command has finished with them.
    std::shared_ptr<sim::VirtualController> board;
    std::shared_ptr<sim::VirtualBootloader> bootloader;
};
// Gives the serial number "VD" plus the number padded with zeros to six digits, so 1 gives
// "VD000001" and 12 gives "VD000012".
BenchBoard benchBoard(int number) {
    BenchBoard made{std::make_shared<sim::VirtualController>(),
                    std::make_shared<sim::VirtualBootloader>()};
    made.board->identity.serialNumber =
        QStringLiteral("VD%1").arg(number, 6, 10, QLatin1Char('0')).toStdString();
    // Links the controller to this bootloader, so a request to restart into the bootloader lands
    // on this board's own bootloader.
    made.board->bootloader = made.bootloader;
    return made;
}

// SkipEmptyParts drops the empty piece after the final '\n', so "a\nb\n" gives two lines; blank
// lines in between vanish as well.
QStringList lines(const QString& text) {
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// crc32Text gives eight lowercase hex digits. The cases cover empty input, the usual nine-digit
// check string and a single zero byte.
TEST(Crc32, IsZlibsCrc32) {
    const struct {
        // Built with QByteArray(1, '\0') in the last case, because a string literal would end
        // before the zero byte.
        QByteArray bytes;
        const char* crc;
    } cases[] = {
        {"", "00000000"},
        {"123456789", "cbf43926"},
        {"The quick brown fox jumps over the lazy dog", "414fa339"},
        {QByteArray(1, '\0'), "d202ef8d"},
    };
    // The input is streamed into the failure message so that a failing case can be told apart from
    // the others.
    for (const auto& c : cases)
        EXPECT_EQ(crc32Text(c.bytes), c.crc) << c.bytes.toStdString();
}

// One passed and one failed record go through resultLine and resultObject, then through a
// BenchReport with a log file that is opened twice.
TEST(BenchReport, LinesNameEveryJobAndTheLogKeepsThemAcrossRuns) {
    QTemporaryDir dir;
    BoardRecord passed;
    // The time with its offset from UTC, so a log read elsewhere still says when.
    passed.time = QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7), Qt::OffsetFromUTC, 3600);
    // The device path as it appears in the line, after the serial number.
    passed.path = "virtual:3";
    passed.serialNumber = "MM090001";
    // Each job gives name, file, CRC, outcome, milliseconds and verify state. The serial job has
    // no file and no CRC, so it prints only "serial ok 0.3 s".
    passed.jobs = {{"flash",
                    "fw.hex",
                    "1a2b3c4d",
                    JobRecord::Outcome::Ok,
                    2140,
                    JobRecord::Verify::NotSaid,
                    {}},
                   {"serial", "", "", JobRecord::Outcome::Ok, 310, JobRecord::Verify::NotSaid, {}}};
    passed.ms = 2460;
    // Differs from the passed record only where set below. The empty serial number prints as "-"
    // and becomes null in JSON.
    BoardRecord failed = passed;
    failed.serialNumber.clear();
    failed.jobs[0].outcome = JobRecord::Outcome::Failed;
    // A skipped job prints as "serial skipped", with no time.
    failed.jobs[1] = {"serial", "", "", JobRecord::Outcome::Skipped, 0, JobRecord::Verify::NotSaid,
                      {}};
    // Exit code and message; the line ends with "FAILED 2.5 s: " followed by the message.
    failed.result = {74, "flash failed: Verify failed!"};

    // An offset of -(5*60+30)*60 = -19800 seconds, which prints as -05:30, so negative and
    // half-hour offsets are covered.
    failed.time =
        QDateTime(QDate(2025, 3, 4), QTime(9, 5, 7), Qt::OffsetFromUTC, -(5 * 60 + 30) * 60);

    // Fields are separated by two spaces. Times are tenths of seconds: 2140 ms gives 2.1 s, 310 ms
    // gives 0.3 s and 2460 ms gives 2.5 s. An offset of 3600 s prints as +01:00.
    EXPECT_EQ(resultLine(passed), "2025-03-04 09:05:07+01:00  MM090001  virtual:3  flash fw.hex "
                                  "1a2b3c4d ok 2.1 s  serial ok 0.3 s  passed 2.5 s");
    EXPECT_EQ(resultLine(failed),
              "2025-03-04 09:05:07-05:30  -  virtual:3  flash fw.hex 1a2b3c4d "
              "failed 2.1 s  serial skipped  FAILED 2.5 s: flash failed: Verify "
              "failed!");
    // The JSON time is ISO 8601 with a 'T' and the offset, unlike the line's space-separated form.
    EXPECT_EQ(resultObject(passed)["time"].toString(), "2025-03-04T09:05:07+01:00");
    // A record's time is the local time of the bench; its offset goes with it.
    BoardRecord local = passed;
    // The current time changes from run to run, so the pattern checks only its form, including a
    // signed hh:mm offset.
    local.time = QDateTime::currentDateTime();
    EXPECT_THAT(resultLine(local).toStdString(),
                FullyMatches("[0-9-]+ [0-9:]+[-+][0-9][0-9]:[0-9][0-9]  .*"));
    const QJsonObject object = resultObject(failed);
    // A missing serial number is JSON null, not an empty string.
    EXPECT_TRUE(object["serialNumber"].isNull());
    EXPECT_EQ(object["jobs"].toArray()[0].toObject()["crc32"].toString(), "1a2b3c4d");
    EXPECT_EQ(object["jobs"].toArray()[1].toObject()["outcome"].toString(), "skipped");
    EXPECT_EQ(object["message"].toString(), "flash failed: Verify failed!");
    EXPECT_EQ(object["exitCode"].toInt(), 74);

    // The log sits in the temporary directory. The two runs below write to the same file.
    const QString log = dir.filePath("bench.log");
    for (int run = 0; run < 2; ++run) {
        QString printed;
        QTextStream out(&printed);
        BenchReport report(out, false);
        QString error;
        // On failure openLog returns false and fills `error`, which is printed.
        ASSERT_TRUE(report.openLog(log, &error)) << error.toStdString();
        report.add(passed);
        // On the disk as soon as the board is done, not when the report closes.
        QFile written(log);
        // As text: the log has the system's line ends (CRLF on Windows).
        ASSERT_TRUE(written.open(QIODevice::ReadOnly | QIODevice::Text));
        // Text mode turns CRLF into "\n", so the comparison holds on every system.
        EXPECT_TRUE(written.readAll().endsWith((resultLine(passed) + "\n").toUtf8()));
        report.add(failed);
        report.printSummary();
        // The failed record's 74 becomes the report's exit code.
        EXPECT_EQ(report.exitCode(), 74);
        // Only passed boards count as done. The average is taken over both boards: (2460 + 2460) /
        // 2 ms gives 2.5 s.
        EXPECT_EQ(lines(printed).last(), "1 done, 1 failed, 2.5 s per board on average");
    }
    QFile written(log);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Each run writes three lines, the two boards and the summary. Six lines means the second run
    // kept the first run's lines.
    EXPECT_EQ(lines(QString::fromUtf8(written.readAll())).size(), 6) << "appended, not replaced";
}

// Codes 0, 69, 74 and 65 are added in turn. The passed 0 is ignored, 69 is the first failure, and
// the later 74 and 65 do not replace it.
TEST(BenchReport, SeveralFailuresExitWithTheFirstFailuresCode) {
    QString printed;
    QTextStream out(&printed);
    BenchReport report(out, false);
    BoardRecord record;
    record.serialNumber = "MM090001";
    for (const int code : {0, 69, 74, 65}) {
        // A passed record carries an empty message.
        record.result = {code, code == 0 ? QString() : QStringLiteral("failed")};
        report.add(record);
    }
    EXPECT_EQ(report.exitCode(), 69);
}

// The bench against boards the test plugs in and pulls out as an operator would. The wire has no
// latency, so a flash takes a fraction of a second.
class Bench : public Cli {
protected:
    void SetUp() override {
        Cli::SetUp();
        // Set after Cli::SetUp so that this value overrides the fixture's.
        latencyMs = 0;
    }
    // Attaches or detaches a device on the simulated backend while the command is running, as a
    // cable would.
    void plug(const std::shared_ptr<sim::VirtualDevice>& device) { backend->attach(device); }
    void pull(const sim::VirtualDevice* device) { backend->detach(device); }
    // Fixture HEX files live in HEX_FIXTURE_DIR, not in the test's temporary directory.
    static QString fixture(const char* name) { return QDir(HEX_FIXTURE_DIR).filePath(name); }
};

TEST_F(Bench, StationDoesEachBoardOnceAsTheyArePluggedIn) {
    const BenchBoard a = benchBoard(1), b = benchBoard(2), c = benchBoard(3);
    // Only the first board is attached at the start; `meanwhile` brings in the others.
    devices = {a.board};
    meanwhile = {
        // The first board stays attached while the second is plugged in beside it.
        {[&] { return linesOut() == 1; }, [&] { plug(b.board); }},
        {[&] { return linesOut() == 2; },
         [&] {
             // Both finished boards are pulled before the third is plugged in, after the second
             // line.
             pull(a.board.get());
             pull(b.board.get());
             plug(c.board);
         }},
    };
    // --assign-serial gives numbers MM090001 onward in the order the boards are done, not the
    // boards' own VD serials.
    const Result result = run({"--simulate", "station", "--assign-serial", "--count", "3"});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    const QStringList printed = lines(result.out);
    // Three board lines and the summary.
    ASSERT_EQ(printed.size(), 4) << result.out.toStdString();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_THAT(printed[i].toStdString(),
                    FullyMatches("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}[-+][0-9:]{5}  MM09000" +
                                 std::to_string(i + 1) +
                                 "  virtual:[0-9]+  serial ok "
                                 "[0-9.]+ s  passed [0-9.]+ s"));
    }
    EXPECT_THAT(printed[3].toStdString(), testing::StartsWith("3 done, 0 failed, "));
    // Each board took exactly one command of code 0xF6. The first board was still attached while
    // the second was done, and the station did not redo it.
    for (const auto& one : {a.board, b.board, c.board})
        EXPECT_EQ(std::count_if(one->received.begin(), one->received.end(),
                                [](const sim::Frame& f) { return f.code == 0xF6; }),
                  1);
    // `meanwhile` is empty, so both steps fired.
    EXPECT_TRUE(meanwhile.empty());
}

TEST_F(Bench, BoardThatFailsVerifyInARunOfFiveIsNamedAndTheStationGoesOn) {
    std::vector<BenchBoard> boards;
    for (int i = 1; i <= 5; ++i)
        boards.push_back(benchBoard(i));
    // The third board's bootloader gets a fault under which its verify fails, as the expected
    // message below shows.
    boards[2].bootloader->faults.getDataBytes = 0;
    writeFile("demo.spt", QByteArray::fromHex("000064F0"));
    devices = {boards[0].board};
    // The operator takes each board out once its line is there and plugs in the next; the one
    // that failed is taken out in its bootloader.
    for (int i = 1; i < 5; ++i)
        meanwhile.push_back({[this, i] { return linesOut() == i; },
                             [this, &boards, i] {
                                 const BenchBoard& done = boards[i - 1];
                                 // A board that failed is still in its bootloader, so whichever of
                                 // the two devices is attached is the one pulled.
                                 pull(backend->isAttached(done.board.get())
                                          ? static_cast<sim::VirtualDevice*>(done.board.get())
                                          : done.bootloader.get());
                                 plug(boards[i].board);
                             }});
    const Result result = run({"--simulate", "--quiet", "--json", "station", "--flash",
                               fixture("app.hex"), "--script", dir.filePath("demo.spt"), "--count",
                               "5", "--log", dir.filePath("bench.log")});
    // 74 comes from the one failed board; the four passed ones give 0.
    EXPECT_EQ(result.code, 74) << result.err.toStdString();
    const QStringList printed = lines(result.out);
    // Five board lines and the JSON summary.
    ASSERT_EQ(printed.size(), 6) << result.out.toStdString();
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject line = QJsonDocument::fromJson(printed[i].toUtf8()).object();
        EXPECT_EQ(line["serialNumber"].toString(), QStringLiteral("VD00000%1").arg(i + 1));
        const QJsonArray jobs = line["jobs"].toArray();
        ASSERT_EQ(jobs.size(), 2);
        EXPECT_EQ(jobs[0].toObject()["file"].toString(), "app.hex");
        // The CRC is that of app.hex, so it is the same on every board.
        EXPECT_EQ(jobs[0].toObject()["crc32"].toString(), "c64da682");
        EXPECT_EQ(jobs[1].toObject()["file"].toString(), "demo.spt");
        EXPECT_EQ(line["passed"].toBool(), i != 2);
        // The board that failed verify never got command 0x08.
        EXPECT_EQ(took(*boards[i].bootloader, 0x08), i != 2) << "reset after a passed verify";
        // The script job ran only on boards whose flash passed; on the failed one it was skipped.
        EXPECT_EQ(boards[i].board->script.empty(), i == 2);
    }
    const QJsonObject failed = QJsonDocument::fromJson(printed[2].toUtf8()).object();
    EXPECT_EQ(failed["message"].toString(),
              "flash failed: Verify failed! (the board stays in its bootloader)");
    EXPECT_EQ(failed["jobs"].toArray()[1].toObject()["outcome"].toString(), "skipped");
    EXPECT_EQ(QJsonDocument::fromJson(printed[5].toUtf8())
                  .object()["summary"]
                  .toObject()["failed"]
                  .toInt(),
              1);
    // With --json the log holds exactly what stdout printed, summary included.
    EXPECT_EQ(readFile("bench.log"), result.out) << "the log has the same lines";
}

// Boards in their bootloaders look all alike, so only one hand-over may run at a time: the
// station takes a board found in its bootloader before a controller.
TEST_F(Bench, StationTakesABoardInItsBootloaderBeforeAController) {
    const BenchBoard a = benchBoard(1);
    // A bootloader with no controller in front of it; its application gives the serial that the
    // line reports.
    auto leftBehind = std::make_shared<sim::VirtualBootloader>();
    leftBehind->application = boardWithSerial("VD000009");
    // The left-behind bootloader is attached second, as virtual:2, yet it is taken first.
    devices = {a.board, leftBehind};
    const Result result =
        run({"--simulate", "--quiet", "station", "--flash", fixture("app.hex"), "--count", "2"});
    EXPECT_EQ(result.code, 0) << result.err.toStdString();
    const QStringList printed = lines(result.out);
    ASSERT_EQ(printed.size(), 3) << result.out.toStdString();
    // Where each was found: the bootloader, attached second, is taken first.
    EXPECT_THAT(printed[0].toStdString(), HasSubstr("VD000009  virtual:2"));
    EXPECT_THAT(printed[1].toStdString(), HasSubstr("VD000001  virtual:1"));
    // Each board was flashed through its own bootloader, once.
    EXPECT_EQ(leftBehind->erases, 1);
    EXPECT_EQ(a.bootloader->erases, 1);
    EXPECT_TRUE(took(*leftBehind, 0x08));
    EXPECT_TRUE(took(*a.bootloader, 0x08));
}

TEST_F(Bench, BoardPulledOutMidwayFailsAndTheNextIsDone) {
    const BenchBoard a = benchBoard(1), b = benchBoard(2);
    // The first board's bootloader drops off the wire during programming, after two reports.
    a.bootloader->faults.unplugIn = sim::VirtualBootloader::Phase::Programming;
    a.bootloader->faults.unplugAfterReports = 2;
    devices = {a.board};
    meanwhile = {{[&] { return linesOut() == 1; }, [&] { plug(b.board); }}};
    const Result result =
        run({"--simulate", "--quiet", "station", "--flash", fixture("app.hex"), "--count", "2"});
    // 74 from the pulled board, even though the second board passed.
    EXPECT_EQ(result.code, 74) << result.err.toStdString();
    const QStringList printed = lines(result.out);
    ASSERT_EQ(printed.size(), 3) << result.out.toStdString();
    // The failed line still names the file and its CRC.
    EXPECT_THAT(printed[0].toStdString(),
                HasSubstr("VD000001  virtual:1  flash app.hex c64da682 failed"));
    EXPECT_THAT(printed[1].toStdString(), HasSubstr("VD000002"));
    EXPECT_THAT(printed[1].toStdString(), HasSubstr("passed"));
    // The second board was flashed to the end and reset.
    EXPECT_TRUE(took(*b.bootloader, 0x08));
}

TEST_F(Bench, FlashAllDoesEveryAttachedBoardAndPassesOnlyWhenEachDid) {
    const struct {
        const char* what;
        // Indexes `boards`; -1 means no board fails.
        int failing; // the board that fails verify, or -1
        int code;
    } cases[] = {{"every board passes", -1, 0}, {"the second fails verify", 1, 74}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BenchBoard> boards{benchBoard(1), benchBoard(2), benchBoard(3)};
        // The same verify fault as in the station test, given to one board at most.
        if (c.failing >= 0) boards[c.failing].bootloader->faults.getDataBytes = 0;
        // A board that an earlier run left in its bootloader is taken up first.
        auto leftBehind = std::make_shared<sim::VirtualBootloader>();
        leftBehind->application = boardWithSerial("VD000009");
        // The left-behind bootloader is third in the list, so virtual:3; the other boards keep
        // their paths 1, 2 and 4.
        devices = {boards[0].board, boards[1].board, leftBehind, boards[2].board};

        const Result result = run({"--simulate", "--quiet", "flash", fixture("app.hex"), "--all"});
        EXPECT_EQ(result.code, c.code) << result.err.toStdString();
        const QStringList printed = lines(result.out);
        // Four board lines, left-behind first, then the summary.
        ASSERT_EQ(printed.size(), 5) << result.out.toStdString();
        EXPECT_THAT(printed[0].toStdString(), HasSubstr("VD000009  virtual:3"));
        for (int i = 0; i < 3; ++i) {
            EXPECT_THAT(printed[i + 1].toStdString(),
                        HasSubstr(QStringLiteral("VD00000%1").arg(i + 1).toStdString()));
            EXPECT_THAT(printed[i + 1].toStdString(),
                        HasSubstr(i == c.failing ? "FAILED" : "passed"));
            // Only boards whose verify passed got command 0x08.
            EXPECT_EQ(took(*boards[i].bootloader, 0x08), i != c.failing);
        }
        EXPECT_TRUE(took(*leftBehind, 0x08));
        // Four boards in all; one failure leaves three done.
        EXPECT_THAT(printed[4].toStdString(),
                    testing::StartsWith(c.failing < 0 ? "4 done, 0 failed" : "3 done, 1 failed"));
    }
}

// Ctrl-C at each stage of a flash, in the station and in flash --all alike: the job under way
// ends cleanly, the line, the JSON and the log say "interrupted" and whether the verify passed,
// the summary follows and the command exits 130. A board stopped after its verify holds
// verified firmware, whatever its return: that is not a failed flash.
TEST_F(Bench, CtrlCAtEachStageOfAFlashIsAnInterruptionSaidEverywhere) {
    if (!console_interrupt::available()) GTEST_SKIP() << "no console to give Ctrl-C through";
    // With no latency a verify would end before Ctrl-C could land in it.
    latencyMs = 1; // long enough a verify for Ctrl-C to land in it
    const struct {
        const char* stage;
        // Ctrl-C is sent once the bootloader has received this command.
        std::uint8_t seen; // Ctrl-C once the bootloader has taken this command
        // The verify state expected in the JSON job.
        const char* verify;
        // The expected message in both the line and the JSON.
        const char* why;
    } stages[] = {
        {"while programming", sim::bootProgram, "not run",
         "Ctrl-C: the flash was stopped (the board stays in its bootloader)"},
        {"during the verify", sim::bootGetData, "not run",
         "Ctrl-C: the flash was stopped (the board stays in its bootloader)"},
        {"after a passed verify, while the board comes back", sim::bootReset, "passed",
         "Ctrl-C: stopped while the board came back after a passed verify"},
    };
    const QStringList commands[] = {{"station", "--flash", fixture("full-range.hex")},
                                    {"flash", fixture("full-range.hex"), "--all"}};
    // 3 stages × 2 commands × 2 output forms gives twelve runs, each with a fresh board.
    for (const auto& stage : stages) {
        for (const QStringList& command : commands) {
            for (const bool json : {false, true}) {
                SCOPED_TRACE(std::string(stage.stage) + ", " + command.first().toStdString() +
                             (json ? ", --json" : ""));
                const BenchBoard one = benchBoard(1);
                devices = {one.board};
                // One log per output form, removed first so that earlier runs' lines do not stay
                // in it.
                const QString log = dir.filePath(json ? "json.log" : "text.log");
                QFile::remove(log);
                meanwhile = {
                    // Once in its bootloader, the board stays away after a reset for longer
                    // than the test runs: Ctrl-C lands while it comes back.
                    {[&] { return took(*one.bootloader, sim::bootProgram); },
                     [&] { backend->setRestartMs(60000); }},
                    {[&] { return took(*one.bootloader, stage.seen); },
                     [] { console_interrupt::interruptThisProcess(); }}};
                QStringList arguments{"--simulate", "--quiet"};
                if (json) arguments << "--json";
                // --log follows the command, because it is an option of station and flash --all.
                const Result result = run(arguments + command + QStringList{"--log", log});
                EXPECT_EQ(result.code, 130) << result.err.toStdString();
                // Only the stage that waits for the reset may have sent it; the other two stop
                // before it.
                EXPECT_FALSE(took(*one.bootloader, sim::bootReset) && stage.seen != sim::bootReset)
                    << "a flash stopped half way leaves the board in its bootloader";
                const QStringList printed = lines(result.out);
                // The interrupted board's line and the summary.
                ASSERT_EQ(printed.size(), 2) << result.out.toStdString();
                EXPECT_EQ(lines(readFile(json ? "json.log" : "text.log")), printed);
                if (json) {
                    const QJsonObject board = QJsonDocument::fromJson(printed[0].toUtf8()).object();
                    EXPECT_EQ(board["outcome"].toString(), "interrupted");
                    EXPECT_EQ(board["message"].toString(), stage.why);
                    EXPECT_EQ(board["exitCode"].toInt(), 130);
                    const QJsonObject flash = board["jobs"].toArray()[0].toObject();
                    EXPECT_EQ(flash["outcome"].toString(), "interrupted");
                    EXPECT_EQ(flash["verify"].toString(), stage.verify);
                    const QJsonObject summary =
                        QJsonDocument::fromJson(printed[1].toUtf8()).object()["summary"].toObject();
                    EXPECT_EQ(summary["interrupted"].toInt(), 1);
                    // An interrupted board counts as interrupted, not as failed.
                    EXPECT_EQ(summary["failed"].toInt(), 0);
                } else {
                    // mid(1, size - 2) strips the parentheses, so "(verify passed)" gives "verify
                    // passed". The pattern supplies them escaped.
                    const QString verify = QString(stage.verify) == "passed"
                                               ? QStringLiteral("(verify passed)")
                                               : QStringLiteral("(not verified)");
                    EXPECT_THAT(printed[0].toStdString(),
                                FullyMatches(".*  flash full-range.hex [0-9a-f]{8} "
                                             "interrupted [0-9.]+ s \\(" +
                                             verify.mid(1, verify.size() - 2).toStdString() +
                                             "\\)  INTERRUPTED [0-9.]+ s: " +
                                             QRegularExpression::escape(stage.why).toStdString()));
                    EXPECT_THAT(printed[1].toStdString(),
                                testing::StartsWith("0 done, 0 failed, 1 interrupted, "));
                }
            }
        }
    }
}

// Ctrl-C ends flash --all with the board under way: the boards after it are left untouched.
TEST_F(Bench, CtrlCDuringFlashAllLeavesTheBoardsAfterItUntouched) {
    if (!console_interrupt::available()) GTEST_SKIP() << "no console to give Ctrl-C through";
    latencyMs = 1;
    const BenchBoard one = benchBoard(1), two = benchBoard(2);
    devices = {one.board, two.board};
    // The command may start with either board, so Ctrl-C goes out when either one starts
    // programming.
    meanwhile = {{[&] {
                      return took(*one.bootloader, sim::bootProgram) ||
                             took(*two.bootloader, sim::bootProgram);
                  },
                  [] { console_interrupt::interruptThisProcess(); }}};
    const Result result =
        run({"--simulate", "--quiet", "flash", fixture("full-range.hex"), "--all"});
    EXPECT_EQ(result.code, 130) << result.err.toStdString();
    // Exactly one board was asked into its bootloader; the other was never handed over.
    EXPECT_NE(one.board->bootloaderModeRequested, two.board->bootloaderModeRequested)
        << "one board was under way, the other was never handed over";
    const QStringList printed = lines(result.out);
    ASSERT_EQ(printed.size(), 2) << result.out.toStdString();
    // The board left untouched appears in neither the lines nor the counts.
    EXPECT_THAT(printed[1].toStdString(), testing::StartsWith("0 done, 0 failed, 1 interrupted, "));
}

// A file the board cannot run fails each board's flash before the erase in the station and in
// flash --all, and each board goes back to its firmware.
TEST_F(Bench, RefusedFileFailsEachBoardAndLeavesItsFirmware) {
    // The file's data lies below the program range, as the expected message below spells out.
    writeFile("refused.hex", hex_text::file({{0x0000, 0x1000}}));
    const QStringList commands[] = {
        {"station", "--flash", dir.filePath("refused.hex"), "--count", "2"},
        {"flash", dir.filePath("refused.hex"), "--all"}};
    for (const QStringList& command : commands) {
        SCOPED_TRACE(command.first().toStdString());
        const BenchBoard a = benchBoard(1), b = benchBoard(2);
        devices = {a.board, b.board};
        const Result result = run(QStringList{"--simulate", "--quiet"} + command);
        // 65 for a file the boards cannot take, in both commands.
        EXPECT_EQ(result.code, 65) << result.err.toStdString();
        const QStringList printed = lines(result.out);
        ASSERT_EQ(printed.size(), 3) << result.out.toStdString();
        for (int i = 0; i < 2; ++i) {
            const BenchBoard& board = i == 0 ? a : b;
            // The file is refused before the erase, yet the board is still reset back to its
            // firmware.
            EXPECT_FALSE(took(*board.bootloader, sim::bootErase));
            EXPECT_TRUE(took(*board.bootloader, sim::bootReset));
            EXPECT_THAT(printed[i].toStdString(), HasSubstr("FAILED " /* time */));
            EXPECT_THAT(printed[i].toStdString(),
                        HasSubstr("The file has no data in the program range 00001000-00007FFF; "
                                  "its data lies at 00000000-00000FFF."));
        }
        // Both boards failed; none is done.
        EXPECT_THAT(printed[2].toStdString(), testing::StartsWith("0 done, 2 failed, "));
    }
}

TEST_F(Bench, InfoAllPrintsEveryControllerAndFailsOnlyForTheOneThatDid) {
    auto silent = boardWithSerial("VD000002");
    // The second board does not answer, so only its line fails.
    silent->faults.silent = true;
    devices = {boardWithSerial("VD000001"), silent, boardWithSerial("VD000003")};
    const Result text = run({"--simulate", "--quiet", "info", "--all"});
    // 69 from the one board that did not answer; the other two are printed in full.
    EXPECT_EQ(text.code, 69);
    EXPECT_EQ(text.out, "virtual:1  Vorel Ctrl 1  VD000001  firmware 1.0  API level 3\n"
                        "virtual:2  FAILED: the board did not answer the connection request "
                        "(Unable to connect to device!)\n"
                        "virtual:3  Vorel Ctrl 1  VD000003  firmware 1.0  API level 3\n");

    // With the fault cleared, the JSON run passes. info --all prints no summary, so there are
    // three lines.
    silent->faults.silent = false;
    const Result json = run({"--simulate", "--quiet", "--json", "info", "--all"});
    EXPECT_EQ(json.code, 0);
    const QStringList printed = lines(json.out);
    ASSERT_EQ(printed.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QJsonObject object = QJsonDocument::fromJson(printed[i].toUtf8()).object();
        EXPECT_EQ(object["serialNumber"].toString(), QStringLiteral("VD00000%1").arg(i + 1));
        EXPECT_TRUE(object["passed"].toBool());
    }
}

TEST_F(Bench, WrongBenchCommandLinesAreRefusedBeforeAnyBoardIsTouched) {
    writeFile("bad.spt", QByteArray::fromHex("000064F0110014 90"));
    writeFile("empty.spt", QByteArray());
    writeFile("swapped.spt", ":020000040000FA\n"); // a HEX file named as the script
    const struct {
        QStringList arguments;
        int code;
        const char* says;
    } cases[] = {
        {{"station", "now"}, 64, "station takes no arguments"},
        {{"station"}, 64, "station needs a job: --flash FILE.hex, --assign-serial or --script"},
        {{"station", "--count", "2"}, 64, "station needs a job"},
        {{"station", "--count", "0"}, 64, "--count takes a number of boards, not '0'"},
        {{"--device", "virtual:1", "station"}, 64, "--device and --serial do not go with it"},
        {{"--wait=5", "station"}, 64, "--wait does not go with it"},
        {{"info", "--count", "2"}, 64, "--count does not go with info"},
        {{"flash", "x.hex", "--log", "x.log"}, 64, "--log goes with flash --all"},
        {{"--serial", "VD000001", "flash", "x.hex", "--all"}, 64, "do not go with it"},
        {{"station", "--flash", "missing.hex"}, 66, "no such file"},
        {{"station", "--script", "missing.spt"}, 66, "no such file"},
        {{"station", "--script", "bad.spt"}, 65, "The script ended at line 1"},
        {{"station", "--script", "empty.spt"}, 65, "empty.spt is empty (0 bytes)"},
        {{"station", "--script", "swapped.spt"},
         65,
         "swapped.spt: word 1 (3032303A), in line 1, is no instruction of a script"},
        {{"station", "--assign-serial", "--log", "no/such/dir/bench.log"},
         74,
         "cannot open the log"},
    };
    // Every case must be refused with its exit code and a one-line error, before any board
    // receives anything.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        QStringList arguments = c.arguments;
        // Relative .spt, .hex and .log names, including the missing ones and
        // "no/such/dir/bench.log", are placed in the test's temporary directory.
        for (QString& argument : arguments)
            if (argument.endsWith(".spt") || argument.endsWith(".hex") || argument.endsWith(".log"))
                argument = dir.filePath(argument);
        const Result result = run(QStringList{"--simulate", "--quiet"} + arguments);
        EXPECT_EQ(result.code, c.code);
        EXPECT_THAT(result.err.toStdString(), HasSubstr(c.says));
        EXPECT_THAT(result.err, OneLine());
        // The fixture's board received nothing, so the check came before any contact.
        EXPECT_TRUE(board->received.empty());
    }
}

// A database no number can be written to is refused once, before the first board is touched,
// not again after every board's flash.
TEST_F(Bench, StationRefusesADatabaseItCannotWriteBeforeTheFirstBoard) {
    // A plain file, so no database file can be created beneath it.
    writeFile("not-a-folder", "");
    writeFile("VorelController1.INI",
              "[Setup]\nSerial Number Database=not-a-folder/SerialNumberList.INI\n");
    const Result result = run({"--simulate", "station", "--assign-serial", "--count", "2"});
    // 74, printed once, with nothing on stdout and no board contacted, instead of a failure after
    // each board's flash.
    EXPECT_EQ(result.code, 74);
    EXPECT_EQ(result.err,
              "voreldesk-cli: Unable to write to " +
                  QDir::toNativeSeparators(dir.filePath("not-a-folder/SerialNumberList.INI")) +
                  ". Make it writable for everyone who assigns serial numbers, or name "
                  "another file with the setting \"Serial Number Database\" in [Setup] "
                  "of " +
                  dir.filePath("VorelController1.INI") + ". No serial number was used.\n");
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(board->received.empty());
}

// Ctrl-C reaches the real program as the system delivers it; it ends the station with its summary.
class StationProcess : public testing::Test {
protected:
    void SetUp() override {
        // Skips every test of this fixture where Ctrl-C cannot be delivered.
        if (!console_interrupt::available()) GTEST_SKIP() << "no console to give Ctrl-C through";
    }
    // Starts `voreldesk-cli --simulate station ARGUMENTS`, sends Ctrl-C once `ready` holds for
    // what it has printed (stdout, stderr), and returns its exit code and stdout.
    std::pair<int, QString>
    interruptWhen(const QStringList& arguments,
                  const std::function<bool(const QString&, const QString&)>& ready) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        // Sets the process up so that console_interrupt::interrupt can reach it later.
        console_interrupt::prepare(process);
        // Text: the program's lines as the system ends them (CRLF on Windows) read as "\n".
        process.start(VORELDESK_CLI, QStringList{"--simulate", "station"} + arguments,
                      QIODevice::ReadWrite | QIODevice::Text);
        EXPECT_TRUE(process.waitForStarted());
        QString out, err;
        bool sent = false;
        // A safety net, not a measurement: a station that is never ready is ended here.
        QElapsedTimer safety;
        safety.start();
        // Runs until the program exits or 60 s pass, polling at most 100 ms at a time and
        // gathering both streams.
        while (process.state() == QProcess::Running && safety.elapsed() < 60000) {
            process.waitForReadyRead(100);
            out += QString::fromUtf8(process.readAllStandardOutput());
            err += QString::fromUtf8(process.readAllStandardError());
            // `sent` stops a second Ctrl-C once the first has gone out.
            if (!sent && ready(out, err)) {
                sent = console_interrupt::interrupt(process);
            }
        }
        // Only a program still running after the 60 s is killed.
        if (process.state() == QProcess::Running) process.kill();
        process.waitForFinished();
        // Collects whatever stdout the program wrote after the last poll.
        out += QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_TRUE(sent) << err.toStdString();
        // Exit code -1 when the program crashed or was killed, so it cannot pass as 0 or 130.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, out};
    }
    QTemporaryDir dir;
};

TEST_F(StationProcess, CtrlCWhileWaitingPrintsTheSummary) {
    QFile script(dir.filePath("demo.spt"));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QByteArray::fromHex("000064F0"));
    script.close();
    const auto [code, out] =
        interruptWhen({"--script", script.fileName()},
                      [](const QString& out, const QString&) { return out.contains('\n'); });
    // An interruption between boards, with one board passed and none under way, ends with 0.
    EXPECT_EQ(code, 0);
    const QStringList printed = lines(out);
    ASSERT_EQ(printed.size(), 2) << out.toStdString();
    EXPECT_THAT(printed[0].toStdString(), HasSubstr("VD000001  virtual:1  script demo.spt"));
    EXPECT_THAT(printed[0].toStdString(), HasSubstr("passed"));
    EXPECT_THAT(printed[1].toStdString(), testing::StartsWith("1 done, 0 failed, "));
}

TEST_F(StationProcess, CtrlCDuringAFlashEndsTheJobAndNamesTheBoard) {
    const auto [code, out] = interruptWhen(
        {"--flash", QDir(HEX_FIXTURE_DIR).filePath("full-range.hex")},
        [](const QString&, const QString& err) { return err.contains("Programming"); });
    // Interrupting a job under way ends with 130.
    EXPECT_EQ(code, 130);
    const QStringList printed = lines(out);
    ASSERT_EQ(printed.size(), 2) << out.toStdString();
    EXPECT_THAT(printed[0].toStdString(), HasSubstr("VD000001  virtual:1  flash full-range.hex"));
    EXPECT_THAT(printed[0].toStdString(), HasSubstr("INTERRUPTED"));
    EXPECT_THAT(printed[0].toStdString(), HasSubstr("Ctrl-C: the flash was stopped"));
    EXPECT_THAT(printed[1].toStdString(), testing::StartsWith("0 done, 0 failed, 1 interrupted, "));
}

// --simulate=N: N virtual boards, each with its own serial number, device path and bootloader,
// through the real program: the station takes both in turn, flash --all and info --all do both.
TEST(SimulatedBoards, TwoBoardsThroughTheRealProgram) {
    QTemporaryDir dir;
    // Runs the real program in the temporary directory and returns its exit code and stdout; 120 s
    // is only an upper bound.
    const auto runCli = [&dir](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(VORELDESK_CLI, arguments, QIODevice::ReadWrite | QIODevice::Text);
        EXPECT_TRUE(process.waitForStarted());
        // A safety net, not a measurement.
        EXPECT_TRUE(process.waitForFinished(120000));
        return std::pair{process.exitCode(), QString::fromUtf8(process.readAllStandardOutput())};
    };
    const QString hex = QDir(HEX_FIXTURE_DIR).filePath("app.hex");
    {
        const auto [code, out] =
            runCli({"--simulate=2", "--quiet", "station", "--count", "2", "--flash", hex});
        EXPECT_EQ(code, 0) << out.toStdString();
        const QStringList printed = lines(out);
        ASSERT_EQ(printed.size(), 3) << out.toStdString();
        QStringList serials, paths;
        for (int i = 0; i < 2; ++i) {
            // Fields are separated by two spaces: the time, the serial number, the path, then the
            // jobs.
            const QStringList fields = printed[i].split("  ");
            ASSERT_GE(fields.size(), 4);
            serials << fields[1];
            paths << fields[2];
            EXPECT_THAT(printed[i].toStdString(), HasSubstr("(verify passed)  passed"));
        }
        // Sorted, because the order in which the two boards are done is not checked.
        serials.sort();
        EXPECT_EQ(serials, (QStringList{"VD000001", "VD000002"}));
        EXPECT_NE(paths[0], paths[1]);
        EXPECT_THAT(printed[2].toStdString(), testing::StartsWith("2 done, 0 failed, "));
    }
    {
        const auto [code, out] = runCli({"--simulate=2", "--quiet", "flash", hex, "--all"});
        EXPECT_EQ(code, 0) << out.toStdString();
        // Each of the two boards prints "verify passed" and "passed".
        EXPECT_EQ(out.count("passed"), 4) << out.toStdString(); // verify passed, passed; twice
        EXPECT_THAT(out.toStdString(), HasSubstr("2 done, 0 failed, "));
    }
    {
        const auto [code, out] = runCli({"--simulate=2", "info", "--all"});
        EXPECT_EQ(code, 0);
        EXPECT_EQ(out, "virtual:1  Vorel Ctrl 1  VD000001  firmware 1.0  API level 3\n"
                       "virtual:2  Vorel Ctrl 1  VD000002  firmware 1.0  API level 3\n");
    }
    // Zero, a count of nine and a word are all refused with 64.
    for (const char* wrong : {"--simulate=0", "--simulate=9", "--simulate=two"}) {
        const auto [code, out] = runCli({wrong, "list"});
        EXPECT_EQ(code, 64) << wrong;
    }
    const auto [code, out] = runCli({"--simulate", "list"});
    EXPECT_EQ(code, 0);
    // --simulate without a number gives a single board.
    EXPECT_EQ(lines(out).size(), 1) << "--simulate alone: one board";
}

} // namespace
