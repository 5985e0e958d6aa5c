/*
 * Tests the firmware upgrade path against a scripted bootloader on the fake backend. Each test
 * plugs the bootloader, waits for the link to enter bootloader mode, and drives the upgrade
 * through UpgradeCommands. Its calls return whether a command succeeded, and tear-down checks that
 * each command ended once. Results are read from the upgrade console lines, the bootloader's count
 * of commands by code, its flash and the progress signals. SetUp scales the timing; a test can set
 * documented timing, and startProgram then rebuilds the program so the new timing applies.
 */
#include "tests/UpgradeCommands.h"
#include "tests/core/CoreFixture.h"
#include "tests/core/ScriptedBootloader.h"

#include "core/RecentFolders.h"
#include "platform/IniFile.h"

#include <QSignalSpy>
#include <QTimer>

#include <map>

namespace {

QString fixture(const char* name) {
    // HEX_FIXTURE_DIR is a macro naming the folder of the hex and binary fixtures.
    return QStringLiteral(HEX_FIXTURE_DIR "/") + QLatin1String(name);
}

std::vector<quint8> fileBytes(const QString& path) {
    QFile file(path);
    // An unreadable file gives an empty vector, which then fails any comparison with the flash.
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return std::vector<quint8>(bytes.begin(), bytes.end());
}

// The program without windows, with the board's bootloader played by the test: plugged in and
// taken over by the poll tick, as after the hand-over. Replies get a tenth of their documented
// time, so a busy machine does not miss them.
class Upgrade : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // Set before startProgram, because start copies `timing` into the program's options.
        timing = Timing{100, 10};
        configureBoard();
        startProgram();
    }
    void TearDown() override {
        if (commands) {
            EXPECT_TRUE(commands->eachEndedOnce());
        }
        commands.reset();
        CoreFixture::TearDown();
    }
    // A restart replaces `core`. The old commands object, bound to the old upgrade, is checked and
    // dropped first, and a new one is bound to the new upgrade.
    void startProgram() {
        if (commands) {
            EXPECT_TRUE(commands->eachEndedOnce());
        }
        commands.reset();
        start();
        commands = std::make_unique<UpgradeCommands>(core->upgrade);
    }

    void plugBootloader() {
        bootloader.plug(*backend);
        ASSERT_TRUE(processEventsUntil([&] { return link().BootloaderMode; }));
    }
    // Plugged, taken over and connected, with a file imported.
    void connectAndImport(const char* hexFile = "full-range.hex") {
        plugBootloader();
        ASSERT_TRUE(commands->connect());
        ASSERT_TRUE(commands->open(fixture(hexFile)));
        // Cleared so that each test sees only the lines of its own commands.
        upgrade().memoUpgradeConsole.clear();
    }

    FirmwareUpgrade& upgrade() { return core->upgrade; }
    UpgradeCommands& run() { return *commands; }
    QStringList lines() const { return core->upgrade.memoUpgradeConsole.lines(); }
    std::vector<quint8> programRangeOfFlash() const {
        // Flash below 0x1000 is left out, since the program range the bootloader reports starts
        // there, as the connection test checks.
        return std::vector<quint8>(bootloader.flash.begin() + 0x1000, bootloader.flash.end());
    }

    ScriptedBootloader bootloader;
    std::unique_ptr<UpgradeCommands> commands;
};

TEST_F(Upgrade, HandOverAsksFirstAndSendsTheBootloaderModeFrame) {
    board = backend->plug(BoardVendorId, BoardProductId);
    ASSERT_TRUE(processEventsUntil([&] { return link().ActiveDevice != nullptr; }));
    link().timerInterval().stop();
    board->written.clear();

    // Answers are used in order: the first request is refused and writes nothing, and the second
    // is accepted.
    prompts.okCancelAnswers = {false, true};
    EXPECT_FALSE(upgrade().requestUpdateMode());
    EXPECT_TRUE(board->written.isEmpty());
    EXPECT_TRUE(upgrade().requestUpdateMode());
    ASSERT_EQ(board->written.size(), 1);
    // The written report starts with report ID 00, followed by the frame.
    EXPECT_EQ(board->written[0].left(7), hexBytes("00 FF FF EC 01 00 FE"));
    ASSERT_EQ(prompts.shown.size(), 2u);
    EXPECT_EQ(prompts.shown[0].kind, platform::Prompts::Kind::Confirmation);
    EXPECT_EQ(prompts.shown[0].text,
              "This will place the Vorel Controller in the Firmware Update mode");

    backend->unplug(board);
    ASSERT_TRUE(processEventsUntil([&] { return link().ActiveDevice == nullptr; }));
    prompts.okCancelAnswers = {true};
    // With no board, one more prompt is still recorded, the third, and the request returns false.
    EXPECT_FALSE(upgrade().requestUpdateMode()); // no board: nothing written, nothing shown
    EXPECT_EQ(prompts.shown.size(), 3u);
}

TEST_F(Upgrade, BootloaderIsTakenOverOnceWithAlignedPackets) {
    QSignalSpy takenOver(&link(), &DeviceLink::bootloaderTakenOver);
    // Bytes the controller left in the queue must not shift the bootloader's packets.
    link().rxQueue().append(QByteArray(3, '\0'));
    plugBootloader();
    EXPECT_EQ(takenOver.count(), 1);
    EXPECT_TRUE(core->console.lines().contains("Bootloader Started"));
    EXPECT_TRUE(link().HIDDeviceList.initDone(known_devices::BootloaderIndex));
    // The poll timer stops after the take-over.
    EXPECT_TRUE(processEventsUntil([&] { return !link().timerInterval().isActive(); }));

    EXPECT_TRUE(run().connect());
    EXPECT_EQ(lines(), QStringList{"Device bootloader connected..."});
    EXPECT_EQ(upgrade().image.RAMBufferSize, 0x8080);
    const MemoryRangeRec& program = upgrade().image.ProgramRange();
    EXPECT_EQ(program.MemoryStart, 0x1000u);
    EXPECT_EQ(program.MemoryEnd, 0x8000u);
    EXPECT_EQ(upgrade().image.DeviceData.MemoryRanges[MemConfig].MemoryStart, 0x300000u);
    EXPECT_EQ(takenOver.count(), 1);
}

TEST_F(Upgrade, ConnectionFailsWhenAQueryIsNotAnswered) {
    const struct {
        const char* name;
        void (*apply)(ScriptedBootloader&);
    } cases[] = {
        {"no answer", [](ScriptedBootloader& b) { b.silent = true; }},
        {"no extended query answer", [](ScriptedBootloader& b) { b.noExtQuery = true; }},
        {"a program region too large for an image",
         [](ScriptedBootloader& b) {
             b.regions = {{1, 0x1000, 0x2000000}};
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh bootloader for each case, so the previous case's setting does not carry over.
        bootloader = ScriptedBootloader{};
        c.apply(bootloader);
        plugBootloader();
        EXPECT_FALSE(run().connect());
        EXPECT_TRUE(run().ended());
        EXPECT_EQ(lines().last(), "Device bootloader connection FAILED!");
        EXPECT_FALSE(upgrade().busy());
        backend->unplug(bootloader.device);
        // Leaving bootloader mode before the next case lets that case's plug be taken over again.
        ASSERT_TRUE(processEventsUntil([&] { return !link().BootloaderMode; }));
    }
}

TEST_F(Upgrade, ProgramErasesProgramsAndVerifiesARealToolHexFile) {
    connectAndImport();
    QSignalSpy progress(&upgrade(), &FirmwareUpgrade::progress);

    EXPECT_TRUE(run().program());
    EXPECT_EQ(lines(), (QStringList{"Erase Device...Please be patient", "Erase Complete!",
                                    "Program Device...Please be patient", "Program Complete!",
                                    "Beginning verify, please wait.....", "Downloaded PIC Data",
                                    "Verify passed!"}));
    EXPECT_EQ(programRangeOfFlash(), fileBytes(fixture("full-range.bin")));
    // The packet data field is 0x3A = 58 bytes. The 0x7000 bytes of the program range need 494
    // full packets and one of 20, so 495 packets to program (05) and 495 to read back (07).
    EXPECT_EQ(bootloader.count(0x05), 495);
    EXPECT_EQ(bootloader.count(0x07), 495);

    // Progress: erase, then every packet of programming and of the read, each stage ending at
    // its total.
    QStringList stages;
    std::map<QString, std::pair<int, int>> lastOfStage;
    // Each spy entry holds the stage, packets done and the total. A stage is added only when it
    // differs from the last one added, so the list keeps their order.
    for (const QList<QVariant>& p : progress) {
        if (stages.isEmpty() || stages.last() != p[0].toString()) stages << p[0].toString();
        lastOfStage[p[0].toString()] = {p[1].toInt(), p[2].toInt()};
    }
    EXPECT_EQ(stages, (QStringList{"Erasing", "Programming", "Verifying"}));
    EXPECT_EQ(lastOfStage["Erasing"], std::make_pair(1, 1));
    EXPECT_EQ(lastOfStage["Programming"], std::make_pair(495, 495));
    EXPECT_EQ(lastOfStage["Verifying"], std::make_pair(495, 495));
}

TEST_F(Upgrade, AReadReplyWithMoreBytesThanAskedForGivesTheImageOnlyThoseAsked) {
    // Packets of 20 bytes; every reply brings 38 more, which are not the memory's.
    bootloader.packetSize = 20;
    // 20 + 38 = 58, the full packet data field.
    bootloader.getDataExtraBytes = 38;
    connectAndImport();
    EXPECT_TRUE(run().program());
    EXPECT_EQ(lines().last(), "Verify passed!") << lines().join('\n').toStdString();
    // Adding 19 rounds up: 28672 bytes in 20-byte packets give 1434 reads.
    EXPECT_EQ(bootloader.count(0x07), (0x7000 + 19) / 20);
}

TEST_F(Upgrade, FailuresAreReportedAndNeverShownAsSuccess) {
    const struct {
        const char* name;
        void (*apply)(ScriptedBootloader&);
        QStringList expectedTail;
    } cases[] = {
        {"a bootProgram write fails",
         [](ScriptedBootloader& b) { b.failProgramWritesAfter = 3; },
         {"Program Device...Please be patient",
          "Writing the packet at address 000010AE failed; programming stopped."}},
        {"the erase never ends",
         [](ScriptedBootloader& b) { b.silentAfterErase = true; },
         {"Erase Device...Please be patient",
          "No answer from the bootloader to the query that ends the erase within 15 s."}},
        {"a get-data reply of 0 bytes",
         [](ScriptedBootloader& b) { b.getDataBytesReturned = 0; },
         {"Beginning verify, please wait.....",
          "The bootloader returned 0 bytes for address 00001000; reading stopped.",
          "Verify failed!"}},
        {"one byte reads back wrong",
         [](ScriptedBootloader& b) { b.corruptAddress = 0x4321; },
         {"Downloaded PIC Data", "Verify failed!",
          "Bytes that differ: 1; the first at address 00004321 (file 0D, board 0C)."}},
        {"unplugged in the middle of reading",
         [](ScriptedBootloader& b) { b.unplugAtGetData = 100; },
         {"Beginning verify, please wait.....",
          "The bootloader has gone away; the operation stopped.", "Verify failed!"}},
    };
    // With 58-byte packets from 0x1000, three writes succeed and the fourth, at 0x1000 + 3 × 58 =
    // 0x10AE, fails. That is the address the first case expects.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bootloader = ScriptedBootloader{};
        connectAndImport();
        // Applied after connecting and importing, so only the program command meets the fault.
        c.apply(bootloader);
        EXPECT_FALSE(run().program());
        EXPECT_TRUE(run().ended());
        const QStringList& all = lines();
        // Only the tail is compared, because the earlier lines differ from case to case.
        EXPECT_EQ(all.mid(all.size() - c.expectedTail.size()), c.expectedTail)
            << all.join('\n').toStdString();
        EXPECT_FALSE(all.contains("Verify passed!"));
        if (QString(c.name).startsWith("a bootProgram")) {
            EXPECT_FALSE(all.contains("Program Complete!"));
            EXPECT_EQ(bootloader.count(0x06), 0); // nothing after the failed write
        }
        EXPECT_FALSE(upgrade().busy());
        // The unplug case has already removed its device, so an unplug happens here only while the
        // device is still present.
        if (bootloader.backend->device(bootloader.device->info.key))
            backend->unplug(bootloader.device);
        ASSERT_TRUE(processEventsUntil([&] { return !link().BootloaderMode; }));
    }
}

TEST_F(Upgrade, CommandsNeedAnImportedFile) {
    plugBootloader();
    ASSERT_TRUE(run().connect());
    EXPECT_FALSE(run().run([](FirmwareUpgrade& u) { u.open(); })); // the dialog is cancelled
    EXPECT_FALSE(run().program());
    EXPECT_EQ(lines().mid(1), (QStringList{"No file selected!", "Must select a hex file first!"}));
    ASSERT_EQ(prompts.fileDialogs.size(), 1u);
    EXPECT_EQ(prompts.fileDialogs[0].title, "New HEX File");
    // No folder yet: the user's documents (or home), never the program's own folder.
    EXPECT_EQ(prompts.fileDialogs[0].folder, recent_folders::defaultFolder());

    // A file with nothing for the device is refused: the Verify button shows a file opened, as
    // after any import, and Verify refuses.
    QFile empty(dir.filePath("empty.hex"));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    // The file holds only an Intel HEX end-of-file record, so there are no data bytes.
    empty.write(":00000001FF\n");
    empty.close();
    QSignalSpy pictures(&upgrade(), &FirmwareUpgrade::verifyPictureChanged);
    EXPECT_FALSE(run().open(empty.fileName()));
    EXPECT_EQ(upgrade().verifyPicture(), FirmwareUpgrade::VerifyReadyPicture);
    EXPECT_TRUE(upgrade().fileRefused());
    EXPECT_FALSE(run().verify());
    EXPECT_EQ(lines().mid(lines().size() - 3),
              (QStringList{"Nothing was imported!",
                           "The file holds no data bytes. The bootloader reported program memory "
                           "00001000-00007FFF and configuration memory 00300000-0030000D. It was "
                           "not programmed.",
                           "No file selected!"}));

    // After a successful import, showing the window again makes it count no more.
    ASSERT_TRUE(run().open(fixture("blink.hex")));
    // Connecting again clears the import, so HexImportGood is false and program refuses.
    ASSERT_TRUE(run().connect());
    EXPECT_FALSE(upgrade().HexImportGood());
    EXPECT_FALSE(run().program());
    EXPECT_EQ(lines().last(), "Must select a hex file first!");
}

TEST_F(Upgrade, TheChosenFolderIsStoredAtOnce) {
    plugBootloader();
    ASSERT_TRUE(run().connect());
    QDir(dir.path()).mkdir("hex");
    const QString missing = dir.filePath("hex/missing.hex");
    prompts.fileAnswers = {missing};
    // The answered file does not exist, so the open fails after the folder is stored.
    EXPECT_FALSE(run().run([](FirmwareUpgrade& u) { u.open(); }));
    // Stored before the file is read, although the file cannot be opened.
    const platform::IniFile settingsFile(dir.filePath("VorelController1.INI"));
    const QString stored = settingsFile.ReadString("Setup", "HEX File Dir", "");
    // The folder is stored with a trailing separator. Native separators are converted before
    // comparing.
    EXPECT_EQ(QDir::fromNativeSeparators(stored), dir.filePath("hex") + "/");
    ASSERT_FALSE(prompts.shown.empty());
    EXPECT_EQ(prompts.shown.back().kind, platform::Prompts::Kind::Error);
    EXPECT_TRUE(prompts.shown.back().text.contains("missing.hex"));
    EXPECT_EQ(upgrade().openDialogFolder(), stored);
    // The settings line of the other keys stays.
    EXPECT_EQ(settingsFile.ReadString("Setup", "Vorel Controller 1 PID", ""), "54");

    // After the next start the dialog opens there.
    startProgram();
    // The new program has read the folder back from the settings file, and the window is handed
    // that value as at creation.
    upgrade().windowCreated(core->HexFileDir);
    EXPECT_EQ(upgrade().openDialogFolder(), stored);
}

TEST_F(Upgrade, DeviceInfoAndExtendedDeviceInfo) {
    plugBootloader();
    QSignalSpy scrollBar(&upgrade(), &FirmwareUpgrade::verticalScrollBarWanted);
    EXPECT_TRUE(run().deviceInfo());
    // 4 + 6 + 1 = 11 console lines for the device info.
    EXPECT_EQ(lines().size(), 4 + 6 + 1);
    EXPECT_EQ(lines()[1], "Packet Data Field Size:3A");
    EXPECT_TRUE(run().extDeviceInfo());
    EXPECT_EQ(lines().last(), "Config7H Mask:         11");
    // One request for a scroll bar for each info command.
    EXPECT_EQ(scrollBar.count(), 2);

    bootloader.noExtQuery = true;
    EXPECT_FALSE(run().extDeviceInfo());
    EXPECT_EQ(lines().last(), "Unable to retrieve Ext Device info!");
    // With silent set the query goes unanswered, so the command ends at the 5 s wait.
    bootloader.silent = true;
    EXPECT_FALSE(run().deviceInfo());
    EXPECT_EQ(lines().last(), "No answer from the bootloader to the device query within 5 s.");
}

TEST_F(Upgrade, ResetAndItsFailure) {
    plugBootloader();
    EXPECT_TRUE(run().reset());
    EXPECT_EQ(bootloader.count(0x08), 1);
    bootloader.device->failWrites = true;
    EXPECT_FALSE(run().reset());
    EXPECT_EQ(lines().mid(lines().size() - 3),
              (QStringList{"Reset Device...", "Reset Device...", "Device Reset Failed!"}));
}

TEST_F(Upgrade, OneCommandAtATime) {
    connectAndImport();
    QObject::connect(&upgrade(), &FirmwareUpgrade::progress, &upgrade(),
                     [&](const QString& stage, int done, int) {
                         // Fires once, at the tenth programming packet, while program is still
                         // running.
                         if (stage != "Programming" || done != 10) return;
                         upgrade().verifyCommand();
                         upgrade().deviceInfo();
                         EXPECT_FALSE(upgrade().openHexFile(fixture("blink.hex")));
                     });
    EXPECT_TRUE(run().program());
    EXPECT_EQ(lines().count("Another command is running; wait for it to end."), 3);
    // Program sent only these two 02 queries, so the refused commands sent no query of their own.
    EXPECT_EQ(bootloader.count(0x02), 2); // the connection's and the one that ends the erase
    EXPECT_EQ(programRangeOfFlash(), fileBytes(fixture("full-range.bin")));
}

TEST_F(Upgrade, ProgramStopsAtOnceOnWindowCloseAndOnUnplug) {
    const auto closeAtPacket100 = [this] {
        QObject::connect(&upgrade(), &FirmwareUpgrade::progress, &upgrade(),
                         [this](const QString& stage, int done, int) {
                             if (stage == "Programming" && done == 100) upgrade().windowClosed();
                         });
    };
    const struct {
        const char* name;
        std::function<void()> interrupt;
        const char* because;
    } cases[] = {
        {"the window closes", closeAtPacket100,
         "The operation stopped: the upgrade window was closed."},
        {"the bootloader is unplugged", [this] { bootloader.unplugAtProgram = 99; },
         "The bootloader has gone away; the operation stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new program for each case, so the progress hook connected to the previous case's
        // upgrade object goes away with it.
        startProgram();
        bootloader = ScriptedBootloader{};
        connectAndImport();
        c.interrupt();
        EXPECT_FALSE(run().program());
        EXPECT_EQ(lines().last(), c.because);
        EXPECT_FALSE(lines().contains("Program Complete!"));
        // The hundredth packet was the last report written: nothing more went to the board
        // while the program went on handling events (a Device Info, or the unplug's scan and
        // a new bootloader's arrival).
        if (bootloader.backend->device(bootloader.device->info.key)) {
            EXPECT_TRUE(run().deviceInfo());
        } else {
            ScriptedBootloader next;
            next.plug(*backend);
            ASSERT_TRUE(processEventsUntil([&] { return link().BootloaderMode; }));
        }
        // 100 programming packets (05) were written, and no report of code 06 or 07 followed.
        EXPECT_EQ(bootloader.count(0x05), 100);
        EXPECT_EQ(bootloader.count(0x06), 0);
        EXPECT_EQ(bootloader.count(0x07), 0);
    }
}

TEST_F(Upgrade, ClosingTheWindowEndsAWait) {
    connectAndImport();
    bootloader.silentAfterErase = true;
    // A zero delay runs the close as soon as program handles events, which happens while it waits
    // on the erase that never ends.
    QTimer::singleShot(0, &upgrade(), [&] { upgrade().windowClosed(); });
    EXPECT_FALSE(run().program());
    EXPECT_EQ(lines().last(), "The operation stopped: the upgrade window was closed.");
    EXPECT_TRUE(upgrade().bootloader.TimerPICExpired());
    EXPECT_FALSE(upgrade().bootloader.timerPICResponse().isActive());
}

TEST_F(Upgrade, RunningResponseTimerIsNotRestarted) {
    plugBootloader();
    // The documented period, so the test can see the timer part-way through its second.
    Console console;
    // Timing{1} keeps the documented periods, so the response timer has 1000 ms.
    PICBootloader pic(link(), upgrade().image, console, Timing{1});
    pic.setTimerPICExpired(false);
    const int period = pic.timerPICResponse().interval();
    ASSERT_EQ(period, 1000);
    // Waits until more than 10 ms of the second have passed, so a restart would show as remaining
    // time rising.
    ASSERT_TRUE(processEventsUntil([&] { return pic.timerPICResponse().remainingTime() < 990; }));
    const int before = pic.timerPICResponse().remainingTime();
    pic.setTimerPICExpired(false);
    EXPECT_TRUE(pic.timerPICResponse().isActive());
    // The remaining time did not rise, and the wait's time-out is taken from what remains.
    EXPECT_LE(pic.timerPICResponse().remainingTime(), before);
    EXPECT_LE(pic.responseTimerWait().timeoutMs, before);
    EXPECT_FALSE(pic.TimerPICExpired());
    pic.setTimerPICExpired(true);
    EXPECT_FALSE(pic.timerPICResponse().isActive());
}

// Each wait keeps its documented period: the connection's queries share the response timer's
// second, the query that ends an erase has 15 s, every other reply 5 s.
TEST_F(Upgrade, DocumentedPeriodsAtFullLength) {
    timing = Timing{1};
    startProgram();
    std::vector<std::pair<quint8, int>> periods; // command, its request's time-out
    bootloader.onCommand = [&](const ScriptedBootloader::Command& command) {
        BootExchange& exchange = upgrade().bootloader.exchange();
        // Only commands sent while a request is in flight are recorded, each with that request's
        // time-out.
        if (exchange.inFlight())
            periods.push_back({command.code, exchange.requestTimer().interval()});
    };
    connectAndImport();
    EXPECT_EQ(upgrade().bootloader.timerPICResponse().interval(), 1000);
    ASSERT_TRUE(run().program());
    ASSERT_TRUE(run().deviceInfo());
    ASSERT_TRUE(run().extDeviceInfo());

    // 500 entries: the two connection queries, the query that ends the erase, 495 reads during
    // verify, the Device Info query and the extended query.
    ASSERT_EQ(periods.size(), 2u + 1 + 495 + 1 + 1);
    // The connection's query starts the second; the extended queries have what is left of it.
    EXPECT_EQ(periods[0].first, 0x02);
    // The first query starts the response timer, so its time-out is close to the full second.
    EXPECT_GE(periods[0].second, 990);
    for (const auto& [code, ms] : {periods[0], periods[1], periods.back()}) {
        EXPECT_GT(ms, 0) << int(code);
        EXPECT_LE(ms, 1000) << int(code);
    }
    EXPECT_EQ(periods[1].first, 0x0C);
    EXPECT_EQ(periods[2], (std::pair<quint8, int>{0x02, 15000}));
    for (std::size_t i = 3; i < 3 + 495; ++i)
        ASSERT_EQ(periods[i], (std::pair<quint8, int>{0x07, 5000})) << i;
    EXPECT_EQ(periods[3 + 495], (std::pair<quint8, int>{0x02, 5000}));
    EXPECT_EQ(periods.back().first, 0x0C);
}

TEST_F(Upgrade, ReportsNoRequestAskedForAreStrays) {
    plugBootloader();
    MemoryImage& image = upgrade().image;
    image.ClearMemoryRanges();
    const DeviceDataRec before = image.DeviceData;
    ScriptedBootloader replies;
    replies.regions = {{1, 0x1000, 0x10}};

    // Without a request in flight, a query reply, a read reply and a report of any other first
    // byte change nothing and are named on the console.
    QByteArray read(64, char(0x5A));
    read[0] = char(0x07);
    QByteArray foreign(64, '\0');
    foreign[0] = char(0x55);
    for (const QByteArray& report : {replies.queryReply(), read, foreign})
        bootloader.device->sendReport(report);
    ASSERT_TRUE(processEventsUntil([&] { return lines().size() == 3; }));
    EXPECT_EQ(lines(), (QStringList{"Stray bootloader reply ignored (code 02).",
                                    "Stray bootloader reply ignored (code 07, address 5A5A5A5A).",
                                    "Stray bootloader reply ignored (code 55)."}));
    // Tries every first byte from 0 to 255, each giving exactly one console line. None of them may
    // change the ranges or fill a reply buffer.
    for (int first = 0; first < 256; ++first) {
        QByteArray report(64, char(0x5A));
        report[0] = char(first);
        bootloader.device->sendReport(report);
        ASSERT_TRUE(processEventsUntil([&] { return lines().size() == 3 + first + 1; }));
    }
    EXPECT_EQ(image.DeviceData.MemoryRanges, before.MemoryRanges);
    EXPECT_TRUE(upgrade().bootloader.QueryReply.isEmpty());
    EXPECT_TRUE(upgrade().bootloader.ExtQueryReply.isEmpty());
    EXPECT_TRUE(upgrade().bootloader.GetDataReply.isEmpty());
}

TEST_F(Upgrade, QueryRepliesAreBoundedBeforeUse) {
    plugBootloader();
    PICBootloader& pic = upgrade().bootloader;
    MemoryImage& image = upgrade().image;
    image.ClearMemoryRanges();

    ScriptedBootloader replies;
    replies.regions = {{1, 0x1000, 0x7000},
                       {9, 0x2000, 0x10},          // type above 5: ignored
                       {3, 0xFFFFFFF0, 0x20},      // end past 32 bits
                       {2, 0x00F00000, 0x200000}}; // end past 16 MiB
    // Of the four regions only the first is kept. Type 9 is ignored; 0xFFFFFFF0 + 0x20 =
    // 0x100000010 passes 32 bits; 0x00F00000 + 0x200000 = 0x01100000 passes 16 MiB (0x01000000).
    const std::vector<MemoryRangeRec> stored = pic.TakeMemoryRanges(replies.queryReply());
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0], image.ProgramRange());
    // 0x1000 + 0x7000 = 0x8000.
    EXPECT_EQ(image.ProgramRange().MemoryEnd, 0x8000u);
    EXPECT_EQ(image.DeviceData.MemoryRanges[MemConfig].MemoryRange, 0);
    EXPECT_EQ(image.DeviceData.MemoryRanges[MemEEPROM].MemoryRange, 0);
    EXPECT_EQ(lines().size(), 2);
    EXPECT_TRUE(lines()[0].startsWith("Memory region 2 of the bootloader is not used"));
    EXPECT_TRUE(lines()[1].startsWith("Memory region 3 of the bootloader is not used"));

    // A packet size of 0 is refused; reading and programming write nothing.
    bootloader.received.clear();
    std::vector<bool> results;
    // The third argument, the packet size, is 0 in both calls. Each call reports false through its
    // callback, and the bootloader receives nothing.
    pic.GetData(0x1000, 0x8000, 0, 1, [&](bool ok) { results.push_back(ok); });
    pic.Program(0x1000, 0x8000, 0, 2, 1, [&](bool ok) { results.push_back(ok); });
    EXPECT_EQ(results, (std::vector<bool>{false, false}));
    EXPECT_TRUE(bootloader.received.empty());
}

} // namespace
