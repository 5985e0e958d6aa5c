#include "tests/core/CoreFixture.h"

#include "platform/VirtualHidBackend.h"
#include "sim/VirtualBootloader.h"
#include "sim/VirtualController.h"

#include <QSignalSpy>

namespace {

QString fixture(const char* name) {
    return QStringLiteral(HEX_FIXTURE_DIR "/") + QLatin1String(name);
}

sim::Bytes fileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return sim::Bytes(bytes.begin(), bytes.end());
}

// The program without windows and the virtual board, which restarts into the virtual
// bootloader on the hand-over and comes back on its reset: the whole upgrade over the virtual
// wire, as --simulate runs it.
class UpgradeEndToEnd : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        wire = startOnVirtualWire();
        wire->setRestartMs(5);
        virtualBoard = std::make_shared<sim::VirtualController>();
        virtualBootloader = std::make_shared<sim::VirtualBootloader>();
        virtualBoard->bootloader = virtualBootloader;
        QSignalSpy connected(&link(), &DeviceLink::connectionComplete);
        wire->attach(virtualBoard);
        ASSERT_TRUE(processEventsUntil([&] { return connected.count() == 1; }));
    }

    // Confirms the hand-over and waits until the bootloader has been taken over and connected.
    void handOver() {
        QSignalSpy takenOver(&link(), &DeviceLink::bootloaderTakenOver);
        prompts.okCancelAnswers = {true};
        ASSERT_TRUE(upgrade().requestUpdateMode());
        ASSERT_TRUE(processEventsUntil([&] { return takenOver.count() == 1; }));
        ASSERT_TRUE(upgrade().connectOnShow());
    }

    FirmwareUpgrade& upgrade() { return core->upgrade; }
    QStringList lines() const { return core->upgrade.memoUpgradeConsole.lines(); }

    platform::VirtualHidBackend* wire = nullptr;
    std::shared_ptr<sim::VirtualController> virtualBoard;
    std::shared_ptr<sim::VirtualBootloader> virtualBootloader;
};

TEST_F(UpgradeEndToEnd, WholeUpgradeAndBackToTheBoard) {
    handOver();
    EXPECT_EQ(lines(), QStringList{"Device bootloader connected..."});
    EXPECT_TRUE(core->console.lines().contains("Bootloader Started"));
    ASSERT_TRUE(upgrade().openHexFile(fixture("full-range.hex")));
    ASSERT_TRUE(upgrade().programCommand());
    EXPECT_EQ(lines(),
              (QStringList{"Device bootloader connected...", "Hex File imported successfully.",
                           "Erase Device...Please be patient", "Erase Complete!",
                           "Program Device...Please be patient", "Program Complete!",
                           "Beginning verify, please wait.....", "Downloaded PIC Data",
                           "Verify passed!"}));
    EXPECT_EQ(virtualBootloader->read(0x1000, 0x7000), fileBytes(fixture("full-range.bin")));
    EXPECT_EQ(virtualBootloader->erases, 1);

    QSignalSpy removed(&link(), &DeviceLink::bootloaderRemoved);
    QSignalSpy connected(&link(), &DeviceLink::connectionComplete);
    EXPECT_TRUE(upgrade().resetDevice());
    ASSERT_TRUE(processEventsUntil([&] { return connected.count() == 1; }));
    EXPECT_EQ(removed.count(), 1);
    EXPECT_FALSE(link().BootloaderMode);
    RecordProperty("console", lines().join(QLatin1Char('\n')).toStdString());
}

TEST_F(UpgradeEndToEnd, GpasmProgramAndVerifyOnly) {
    handOver();
    ASSERT_TRUE(upgrade().openHexFile(fixture("blink.hex")));
    ASSERT_TRUE(upgrade().programCommand());
    EXPECT_EQ(virtualBootloader->read(0x1000, 0x7000), fileBytes(fixture("blink.bin")));
    // Only the packets holding the program were written.
    int programReports = 0;
    for (const auto& command : virtualBootloader->received)
        programReports += command.code == sim::bootProgram;
    EXPECT_LT(programReports, 10);
    EXPECT_TRUE(upgrade().verifyCommand());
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
             f.failAddress = 0x1000 + 58 * 70;
         },
         "Writing the packet at address 00001FDC failed"},
        {"unplugged during the erase",
         [](auto& f) { f.unplugIn = sim::VirtualBootloader::Phase::Erase; },
         "The bootloader has gone away"},
        {"unplugged during programming",
         [](auto& f) {
             f.unplugIn = sim::VirtualBootloader::Phase::Programming;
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
        ASSERT_TRUE(upgrade().openHexFile(fixture("full-range.hex")));
        c.apply(virtualBootloader->faults);
        EXPECT_FALSE(upgrade().programCommand());
        const QStringList all = lines();
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const QString& l) {
            return l.startsWith(c.expected);
        })) << all.join('\n').toStdString();
        EXPECT_FALSE(all.contains("Verify passed!"));
        EXPECT_FALSE(upgrade().busy());

        // Back to a fresh board for the next case.
        virtualBootloader->faults = {};
        if (wire->isAttached(virtualBootloader.get())) {
            QSignalSpy connected(&link(), &DeviceLink::connectionComplete);
            upgrade().resetDevice();
            ASSERT_TRUE(processEventsUntil([&] { return connected.count() == 1; }));
        } else {
            QSignalSpy connected(&link(), &DeviceLink::connectionComplete);
            virtualBoard = std::make_shared<sim::VirtualController>();
            virtualBootloader = std::make_shared<sim::VirtualBootloader>();
            virtualBoard->bootloader = virtualBootloader;
            wire->attach(virtualBoard);
            ASSERT_TRUE(processEventsUntil([&] { return connected.count() == 1; }));
        }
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
        c.apply(virtualBootloader->faults);
        QSignalSpy takenOver(&link(), &DeviceLink::bootloaderTakenOver);
        prompts.okCancelAnswers = {true};
        ASSERT_TRUE(upgrade().requestUpdateMode());
        ASSERT_TRUE(processEventsUntil([&] { return takenOver.count() == 1; }));
        EXPECT_FALSE(upgrade().connectOnShow());
        EXPECT_EQ(lines().last(), "Device bootloader connection FAILED!");

        // The board is stuck in its bootloader: plug a fresh one in its place.
        QSignalSpy connected(&link(), &DeviceLink::connectionComplete);
        wire->detach(virtualBootloader.get());
        virtualBoard = std::make_shared<sim::VirtualController>();
        virtualBootloader = std::make_shared<sim::VirtualBootloader>();
        virtualBoard->bootloader = virtualBootloader;
        wire->attach(virtualBoard);
        ASSERT_TRUE(processEventsUntil([&] { return connected.count() == 1; }));
    }
}

} // namespace
