/*
 * Checks the core's start-up through `CoreFixture`, where most tests write settings beside the
 * program with `writeSettings` and then call `start()`. The cases cover the defaults with no
 * settings file or an unreadable one, how the log and data files are named and begin, the board
 * added from configured or fallback IDs, and the debug window unlock. They also cover bad IDs that
 * stop the later steps, a log that cannot be created, and the choice of log folder. Tests that
 * start more than once close the core between starts. Three tests use `LogFiles`, `Console` and
 * `StatusMessages` on their own: write failures reported once per file, the console's line limit,
 * and where status messages go.
 */
#include "tests/core/CoreFixture.h"

#include "core/LogFolder.h"
#include "core/ProgramFolders.h"
#include "core/Settings.h"

#include <QDir>
#include <QRegularExpression>

namespace {

using StartUp = CoreFixture;

// With no settings file, the files are named with PID 0000 and the list holds only the bootloader
// (VID 0x04D8, PID 0x003C).
TEST_F(StartUp, WithoutSettingsTheDefaultsApply) {
    start();
    EXPECT_TRUE(QFile::exists(dir.filePath("LogFile-0000.TXT")));
    EXPECT_TRUE(QFile::exists(dir.filePath("DataFile-0000.csv")));
    EXPECT_FALSE(core->DebugWindowAvailable);
    EXPECT_TRUE(core->HexFileDir.isEmpty());
    ASSERT_EQ(link().HIDDeviceList.count(), 1);
    EXPECT_EQ(link().HIDDeviceList.at(0).Info, "Bootloader");
    EXPECT_EQ(link().HIDDeviceList.at(0).VID, 0x04D8);
    EXPECT_EQ(link().HIDDeviceList.at(0).PID, 0x003C);
    EXPECT_TRUE(link().HIDDeviceList.at(0).BootLoader);
    EXPECT_TRUE(core->statusBar.simpleMode());
    EXPECT_EQ(simpleText(), "Version: 1.0.1.1");
    EXPECT_EQ(link().APILevel_USB(), 1);
    EXPECT_TRUE(prompts.shown.empty());
}

TEST_F(StartUp, UnreadableSettingsFileMeansTheDefaults) {
    // A folder with the settings file's name exists but cannot be read as a file. Start-up goes on
    // with the defaults and a console line, without any prompt.
    ASSERT_TRUE(QDir(dir.path()).mkdir("VorelController1.INI")); // exists, cannot be read
    start();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(QFile::exists(dir.filePath("LogFile-0000.TXT")));
    EXPECT_EQ(link().HIDDeviceList.count(), 1);
    EXPECT_TRUE(core->console.lines().contains(
        "Unable to read " + QDir::toNativeSeparators(dir.filePath("VorelController1.INI")) +
        "; the default settings apply"));
}

TEST_F(StartUp, LogAndDataFilesStartWithTheStartLine) {
    start();
    // The anchors require the whole file to be the start line followed by one blank line, both
    // ending in CRLF.
    const QRegularExpression startBlock(
        "^Program Start on \\S.* App Version: 1\\.0\\.1\\.1\r\n\r\n$");
    EXPECT_TRUE(startBlock.match(fileText("LogFile-0000.TXT")).hasMatch())
        << fileText("LogFile-0000.TXT").toStdString();
    EXPECT_TRUE(startBlock.match(fileText("DataFile-0000.csv")).hasMatch());
}

TEST_F(StartUp, SecondStartEmptiesTheLogButAppendsToTheDataFile) {
    start();
    core->close();
    // The second start empties the log, so it has one start line, while the data file gains a
    // second one.
    start();
    EXPECT_EQ(fileText("LogFile-0000.TXT").count("Program Start on"), 1);
    EXPECT_EQ(fileText("DataFile-0000.csv").count("Program Start on"), 2);
}

TEST_F(StartUp, ConfiguredProductIdNamesTheFilesAndAddsTheBoard) {
    // Section and keys are written in mixed case to show they match whatever the case. The IDs are
    // read as decimal: 4617 becomes VID 4617, and "0054" becomes PID 54 while the file names keep
    // "0054".
    writeSettings("[setup]\nvendor id=4617\nVOREL CONTROLLER 1 PID=0054\nHEX File Dir=/tmp/hex\n");
    start();
    EXPECT_TRUE(QFile::exists(dir.filePath("LogFile-0054.TXT")));
    EXPECT_TRUE(QFile::exists(dir.filePath("DataFile-0054.csv")));
    ASSERT_EQ(link().HIDDeviceList.count(), 2);
    const THIDInfo& board = link().HIDDeviceList.at(1);
    EXPECT_EQ(board.PID, 54);
    EXPECT_EQ(board.VID, 4617);
    EXPECT_EQ(board.Info, "Vorel Controller 1");
    EXPECT_FALSE(board.BootLoader);
    // The added board at index 1 becomes the active device, not the bootloader.
    EXPECT_EQ(link().ActiveDeviceIndex, 1);
    EXPECT_EQ(core->HexFileDir, "/tmp/hex");
}

TEST_F(StartUp, FallbackIdsServeOnlyWhileNoBoardIsConfigured) {
    // The fallback pairs a vendor ID with a product ID. It adds the board without any settings
    // file and creates none.
    fallbackControllerIds = {{"4617", "54"}};
    start();
    ASSERT_EQ(link().HIDDeviceList.count(), 2);
    EXPECT_EQ(link().HIDDeviceList.at(1).PID, 54);
    EXPECT_FALSE(QFile::exists(dir.filePath("VorelController1.INI")));

    // Once a settings file names the IDs, they replace the fallback.
    writeSettings("[Setup]\nVendor ID=1240\nVorel Controller 1 PID=84\n");
    start();
    ASSERT_EQ(link().HIDDeviceList.count(), 2);
    EXPECT_EQ(link().HIDDeviceList.at(1).PID, 84);
    EXPECT_EQ(link().HIDDeviceList.at(1).VID, 1240);
}

TEST_F(StartUp, UnlockNeedsTheExactValue) {
    const struct {
        QByteArray value;
        bool unlocked;
    } cases[] = {{debugWindowUnlockValue().toLatin1(), true},
                 {debugWindowUnlockValue().toLower().toLatin1(), false},
                 {"NO", false},
                 {"", false}};
    for (const auto& c : cases) {
        writeSettings("[Setup]\nDebug Window=" + c.value + "\n");
        start();
        EXPECT_EQ(core->DebugWindowAvailable, c.unlocked) << c.value.constData();
        core->close();
    }
}

TEST_F(StartUp, IdThatIsNotANumberStopsTheCreationStepsWithItsError) {
    const struct {
        QByteArray settings;
        QString error;
    } cases[] = {
        {"[Setup]\nVorel Controller 1 PID=12x\n", "'12x' is not a valid integer value"},
        {"[Setup]\nVendor ID=abc\nVorel Controller 1 PID=54\n",
         "'abc' is not a valid integer value"},
        {"[Setup]\nVendor ID=4617\nVorel Controller 1 PID=70000\n",
         "'70000' is not a valid USB ID (0 to 65535)"},
    };
    for (const auto& c : cases) {
        prompts.shown.clear();
        writeSettings(c.settings);
        start();
        ASSERT_EQ(prompts.shown.size(), 1u);
        EXPECT_EQ(prompts.shown[0].kind, platform::Prompts::Kind::Error);
        EXPECT_EQ(prompts.shown[0].text, c.error);
        // The later steps did not run: no log file, no version text.
        EXPECT_FALSE(core->logs.logOpen());
        EXPECT_TRUE(core->VersionStr.isEmpty());
        core->close();
    }
}

TEST_F(StartUp, VendorIdIsNotCheckedWhileNoBoardIsConfigured) {
    // With no PID the board is not configured, so the bad vendor ID raises no error and start-up
    // goes on.
    writeSettings("[Setup]\nVendor ID=abc\n");
    start();
    EXPECT_TRUE(prompts.shown.empty());
    EXPECT_TRUE(core->logs.logOpen());
}

TEST_F(StartUp, LogThatCannotBeCreatedIsReportedOnceAndOnlyTheLogIsSkipped) {
    // The unlock is set so the test can show that the step after the failed log still ran.
    writeSettings("[Setup]\nDebug Window=" + debugWindowUnlockValue().toLatin1() + "\n");
    ASSERT_TRUE(QDir(dir.path()).mkdir("LogFile-0000.TXT")); // a folder in its place
    start();
    EXPECT_TRUE(prompts.shown.empty()); // no box greets the user for it
    const QStringList said = core->console.lines().filter("Unable to create the log file");
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(
        said[0].startsWith("Unable to create the log file " +
                           QDir::toNativeSeparators(QDir(dir.path()).filePath("LogFile-0000.TXT"))))
        << said[0].toStdString();

    // The rest of start-up went on: data file, status bar, unlock.
    EXPECT_TRUE(fileText("DataFile-0000.csv").startsWith("Program Start on"));
    EXPECT_TRUE(core->statusBar.simpleMode());
    EXPECT_EQ(simpleText(), "Version: 1.0.1.1");
    EXPECT_TRUE(core->DebugWindowAvailable);

    // Writing to the log that was never opened raises no prompt either.
    core->logs.writeLogLine("later");
    core->logs.writeLogText("dump");
    EXPECT_TRUE(prompts.shown.empty());
}

// From a shell the files land in the current folder when it can be written; from the desktop,
// or where it cannot, in the user's data folder, which one console line names.
TEST_F(StartUp, LogAndDataFilesGoWhereTheUserCanFindAndWriteThem) {
    const QString userLogs = dir.filePath("data/VorelDesk/logs");
    const QString readOnly = dir.filePath("read-only");
    ASSERT_TRUE(QDir().mkpath(readOnly));
    // Leaving only read and execute for the owner blocks writes, except for root. The check below
    // finds that out, and the read-only case is skipped when root can still write.
    QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    const bool rootWritesAnyway = program_folders::canCreateFilesIn(readOnly);
    // From a shell, a writable current folder is chosen; otherwise the user's data folder is
    // chosen, and the next check shows it is created on the way.
    EXPECT_EQ(log_folder::choose(true, dir.path(), userLogs), dir.path());
    EXPECT_EQ(log_folder::choose(false, dir.path(), userLogs), userLogs);
    EXPECT_TRUE(QFileInfo(userLogs).isDir());
    if (!rootWritesAnyway) {
        EXPECT_EQ(log_folder::choose(true, readOnly, userLogs), userLogs);
    }

    // The fixture's log folder is pointed at the user's data folder, so start-up writes there and
    // names it in exactly one console line.
    logDir = userLogs;
    start();
    EXPECT_TRUE(QFile::exists(QDir(userLogs).filePath("LogFile-0000.TXT")));
    EXPECT_TRUE(QFile::exists(QDir(userLogs).filePath("DataFile-0000.csv")));
    EXPECT_FALSE(QFile::exists(dir.filePath("LogFile-0000.TXT")));
    EXPECT_EQ(core->console.lines().filter("Log and data files are in").size(), 1);
    EXPECT_TRUE(core->console.lines().contains("Log and data files are in " +
                                               QDir::toNativeSeparators(userLogs)));
    EXPECT_TRUE(prompts.shown.empty());
}

TEST(LogFiles, FirstFailedWriteOfEachFileIsSaidOnce) {
    // /dev/full opens, but every write to it fails for lack of space.
    if (!QFile::exists("/dev/full")) GTEST_SKIP() << "no /dev/full to fill up here";
    LogFiles logs;
    QStringList said;
    logs.setWriteFailureReport([&](const QString& text) { said << text; });

    // The start line and the two writes all fail, yet only the first failure is reported.
    logs.createLog("/dev/full", "start");
    logs.writeLogLine("line");
    logs.writeLogText("dump\r\n");
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].startsWith("Unable to write to /dev/full: ")) << said[0].toStdString();

    // The data file's first failure is reported on its own; the log's later failures stay quiet.
    logs.openData("/dev/full", "start");
    EXPECT_EQ(said.size(), 2);
    logs.writeLogLine("still going");
    EXPECT_EQ(said.size(), 2);
}

TEST(Console, KeepsTheLastTenThousandLines) {
    Console console;
    // Appending MaxLines + 50 lines (10050) drops the first 50, so "50" comes first.
    for (int i = 0; i < Console::MaxLines + 50; ++i)
        console.append(QString::number(i));
    ASSERT_EQ(console.lines().size(), 10000);
    EXPECT_EQ(console.lines().first(), "50");
    EXPECT_EQ(console.lines().last(), QString::number(Console::MaxLines + 49));
}

TEST_F(StartUp, StatusMessagesGoToTheBarAndTheConsole) {
    start();
    StatusMessages& status = core->status;
    // In simple mode, index -1 sets the simple text. Index 1 still sets that panel, even though
    // the panels are hidden.
    status.SbarInfoMsg("simple", -1);
    status.SbarInfoMsg("hidden panel", 1);
    EXPECT_EQ(simpleText(), "simple");
    EXPECT_EQ(panel(1), "hidden panel");
    core->statusBar.setSimpleMode(false);
    // Outside simple mode, -1 goes to panel 0 and the simple text keeps "simple".
    status.SbarInfoMsg("panel zero", -1);
    EXPECT_EQ(panel(0), "panel zero");
    EXPECT_EQ(simpleText(), "simple");
    status.WriteDebugString("console only");
    // Every message, including the one for the console only, is appended to the console in order.
    EXPECT_EQ(core->console.lines().mid(core->console.lines().size() - 4),
              (QStringList{"simple", "hidden panel", "panel zero", "console only"}));
}

} // namespace
