/*
 * Runs firmware upgrades end to end against the virtual bootloader through the VirtualUpgrade
 * fixture: the hand-over, opening a hex file, erase, program and verify, and the reset back to the
 * normal board. Each test drives commands through run(), then checks the console lines, the bytes
 * the virtual bootloader holds and how often it erased. Faults are injected after the file is
 * open, so they hit the command under test. plugFreshBoard replaces a board a fault has left
 * unusable before the next case.
 */
#include "firmware/FileFit.h"
#include "tests/FlashFileCases.h"
#include "tests/core/VirtualUpgrade.h"

namespace {

using UpgradeEndToEnd = VirtualUpgrade;

TEST_F(UpgradeEndToEnd, WholeUpgradeAndBackToTheBoard) {
    handOver();
    EXPECT_EQ(lines(), QStringList{"Device bootloader connected..."});
    EXPECT_TRUE(core->console.lines().contains("Bootloader Started"));
    ASSERT_TRUE(run().open(hexFixture("full-range.hex")));
    ASSERT_TRUE(run().program());
    EXPECT_EQ(lines(),
              (QStringList{"Device bootloader connected...", "Hex File imported successfully.",
                           "Erase Device...Please be patient", "Erase Complete!",
                           "Program Device...Please be patient", "Program Complete!",
                           "Beginning verify, please wait.....", "Downloaded PIC Data",
                           "Verify passed!"}));
    // Compares what the virtual bootloader holds from 0x1000 on with the binary form of the same
    // fixture.
    EXPECT_EQ(virtualBootloader->read(0x1000, 0x7000), fixtureBytes(hexFixture("full-range.bin")));
    EXPECT_EQ(virtualBootloader->erases, 1);

    // Both spies exist before the reset, so the bootloader's removal and the board's reconnection
    // are both caught.
    QSignalSpy removed(&link(), &DeviceLink::bootloaderRemoved);
    QSignalSpy connected(&link(), &DeviceLink::connectionComplete);
    EXPECT_TRUE(run().reset());
    ASSERT_TRUE(processEventsUntil([&] { return connected.count() == 1; }));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(link().BootloaderMode);
    // Attaches the full console to the test report as a property for inspection.
    RecordProperty("console", lines().join(QLatin1Char('\n')).toStdString());
}

// Each file is checked against the ranges the bootloader reported before anything is erased:
// refused by Open (it gives the program range nothing), asked about (Cancel is the default and
// erases nothing, OK programs the rest), or programmed without a question.
TEST_F(UpgradeEndToEnd, FilesTheBoardCannotRunAreNeverProgrammed) {
    using P = FlashFileCase::Program;
    handOver();
    for (const FlashFileCase& c : flashFileCases()) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.text.isEmpty());
        // Every case overwrites the same file, truncating it so a shorter case leaves no tail of
        // the one before.
        const QString path = dir.filePath("case.hex");
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        // The erase count before this case, so the checks below see only this case's erases.
        const int erases = virtualBootloader->erases;
        EXPECT_EQ(run().open(path), c.program != P::Refused);
        if (!c.skippedLine.isEmpty()) {
            EXPECT_TRUE(lines().contains(c.skippedLine));
        }
        // A refused file leaves the verify picture at ready, and Program fails without erasing.
        if (c.program == P::Refused) {
            EXPECT_EQ(lines().last(), c.refusedLine);
            EXPECT_TRUE(upgrade().fileRefused());
            EXPECT_FALSE(upgrade().HexImportGood());
            EXPECT_EQ(upgrade().verifyPicture(), FirmwareUpgrade::VerifyReadyPicture);
            EXPECT_FALSE(run().program());
            EXPECT_EQ(virtualBootloader->erases, erases);
            continue;
        }

        const std::size_t asked = prompts.shown.size();
        // The first question, if any, is answered Cancel; a file that programs must not ask, so
        // the answer goes unused.
        prompts.okCancelAnswers = {false};
        const bool programmed = run().program();
        EXPECT_EQ(programmed, c.program == P::Programs);
        // Exactly one erase when programming went ahead, none otherwise.
        EXPECT_EQ(virtualBootloader->erases, erases + (programmed ? 1 : 0));
        EXPECT_EQ(upgrade().fileRefused(), !programmed);
        switch (c.program) {
        case P::Programs:
            EXPECT_EQ(prompts.shown.size(), asked) << "no question";
            EXPECT_EQ(lines().last(), "Verify passed!");
            break;
        case P::Refused:
            break;
        // Cancel logs the cancellation and then the case's refusal line; a second Program answered
        // OK erases once and verifies.
        case P::Asks:
            ASSERT_EQ(prompts.shown.size(), asked + 1);
            EXPECT_EQ(prompts.shown.back().text, file_fit::skippedQuestion(upgrade().fileFit()));
            EXPECT_EQ(prompts.shown.back().preselected, platform::Prompts::Default::Cancel);
            EXPECT_EQ(lines().mid(lines().size() - 2),
                      (QStringList{"Cancelled: the device was not erased or programmed.",
                                   c.refusedLine}));
            prompts.okCancelAnswers = {true};
            EXPECT_TRUE(run().program());
            EXPECT_EQ(virtualBootloader->erases, erases + 1);
            EXPECT_EQ(lines().last(), "Verify passed!");
            break;
        }
    }
    // No case resets the board out of its bootloader.
    EXPECT_EQ(received(sim::bootReset), 0);
}

TEST_F(UpgradeEndToEnd, GpasmProgramAndVerifyOnly) {
    handOver();
    ASSERT_TRUE(run().open(hexFixture("blink.hex")));
    // Its EEPROM data lies outside the ranges the virtual bootloader reports: asked, and OK.
    prompts.okCancelAnswers = {true};
    ASSERT_TRUE(run().program());
    EXPECT_EQ(prompts.shown.back().preselected, platform::Prompts::Default::Cancel);
    EXPECT_EQ(virtualBootloader->read(0x1000, 0x7000), fixtureBytes(hexFixture("blink.bin")));
    // Only the packets holding the program were written.
    int programReports = 0;
    for (const auto& command : virtualBootloader->received)
        programReports += command.code == sim::bootProgram;
    EXPECT_LT(programReports, 10);
    EXPECT_TRUE(run().verify());
    EXPECT_EQ(lines().last(), "Verify passed!");
}

TEST_F(UpgradeEndToEnd, FaultsOfTheBootloaderEndTheCommandWithAClearLine) {
    const struct {
        const char* name;
        void (*apply)(sim::VirtualBootloader::Faults&);
        const char* expected; // the start of a line the console must show
    } cases[] = {
        {"a failing write",
         [](auto& f) {
             f.failCommand = sim::bootProgram;
             // 0x1000 + 58 × 70 = 0x1FDC, the address the expected line names.
             f.failAddress = 0x1000 + 58 * 70;
         },
         "Writing the packet at address 00001FDC failed"},
        {"unplugged during the erase",
         [](auto& f) { f.unplugIn = sim::VirtualBootloader::Phase::Erase; },
         "The bootloader has gone away"},
        {"unplugged during programming",
         [](auto& f) {
             f.unplugIn = sim::VirtualBootloader::Phase::Programming;
             // After 50 reports the board goes away; the failing write is at 0x1000 + 58 × 50 =
             // 0x1B54.
             f.unplugAfterReports = 50;
         },
         "Writing the packet at address 00001B54 failed"},
        {"unplugged during reading",
         [](auto& f) {
             f.unplugIn = sim::VirtualBootloader::Phase::Reading;
             f.unplugAfterReports = 50;
         },
         "The bootloader has gone away"},
        {"empty read replies", [](auto& f) { f.getDataBytes = 0; },
         "The bootloader returned 0 bytes for address 00001000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handOver();
        ASSERT_TRUE(run().open(hexFixture("full-range.hex")));
        // Set after the open, so the file loads normally and only Program meets the fault.
        c.apply(virtualBootloader->faults);
        EXPECT_FALSE(run().program());
        EXPECT_TRUE(run().ended());
        EXPECT_TRUE(consoleShows(c.expected)) << lines().join('\n').toStdString();
        EXPECT_FALSE(lines().contains("Verify passed!"));
        EXPECT_FALSE(upgrade().busy());
        // A fault may leave the board unusable, so each case starts on a new one.
        plugFreshBoard();
    }
}

TEST_F(UpgradeEndToEnd, RepliesTheProgramCannotUseFailTheConnection) {
    const struct {
        const char* name;
        void (*apply)(sim::VirtualBootloader::Faults&);
    } cases[] = {
        {"silent", [](auto& f) { f.silent = true; }},
        {"foreign reply codes", [](auto& f) { f.replyCode = 0x55; }},
        {"absurd program length", [](auto& f) { f.programLengthSaid = 0x7FFFFFFF; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before takeOver, so the connection's own exchanges meet the fault.
        c.apply(virtualBootloader->faults);
        takeOver();
        EXPECT_FALSE(run().connect());
        EXPECT_TRUE(run().ended());
        EXPECT_EQ(lines().last(), "Device bootloader connection FAILED!");
        // The board is stuck in its bootloader: a fresh one takes its place.
        plugFreshBoard();
    }
}

} // namespace
