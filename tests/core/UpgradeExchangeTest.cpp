#include "tests/core/VirtualUpgrade.h"

namespace {

// Every reply answers the request it belongs to, or none: a bootloader that sends what nobody
// asked for, answers late, for another address, with another code or with fewer bytes never
// makes the upgrade read, verify or show the wrong thing.
using UpgradeExchange = VirtualUpgrade;

constexpr quint32 ProgramStart = 0x1000;
constexpr quint32 ProgramEnd = 0x8000;

QString hex(quint32 value, int digits) {
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// The byte full-range.hex holds at `address`.
quint8 fileByte(quint32 address) {
    return fixtureBytes(hexFixture("full-range.bin")).at(address - ProgramStart);
}

TEST_F(UpgradeExchange, VerifyCatchesEveryBadByteWhateverArrivesBesidesTheReadReplies) {
    const struct {
        const char* name;
        quint32 corrupt;
        bool strayQuery; // a query reply listing a program length of 0x10 arrives mid-read
    } cases[] = {
        {"the first byte of the range", ProgramStart, false},
        {"the last byte of the range", ProgramEnd - 1, false},
        {"a stray query reply during the read", 0x7FF0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        handOver();
        ASSERT_TRUE(run().open(hexFixture("full-range.hex")));
        virtualBootloader->faults.corruptAddresses = {c.corrupt};
        if (c.strayQuery) virtualBootloader->faults.strayQueryDuringRead = {{10, 0x10}};

        EXPECT_FALSE(run().program());
        EXPECT_EQ(lines().mid(lines().size() - 2),
                  (QStringList{"Verify failed!",
                               "Bytes that differ: 1; the first at address " + hex(c.corrupt, 8) +
                                   QStringLiteral(" (file %1, board %2).")
                                       .arg(hex(fileByte(c.corrupt), 2),
                                            hex(fileByte(c.corrupt) ^ 0x01, 2))}));
        EXPECT_EQ(lines().contains("Stray bootloader reply ignored (code 02)."), c.strayQuery);
        EXPECT_EQ(upgrade().image.ProgramRange().MemoryStart, ProgramStart);
        EXPECT_EQ(upgrade().image.ProgramRange().MemoryEnd, ProgramEnd);
        plugFreshBoard();
    }
}

TEST_F(UpgradeExchange, AReadReplyHeldPastItsTimeIsNotTakenForAnotherAddress) {
    handOver();
    ASSERT_TRUE(run().open(hexFixture("full-range.hex")));
    ASSERT_TRUE(run().program(false));
    const quint32 held = ProgramStart + 5 * 58;
    virtualBootloader->faults.holdGetDataAt = held;
    EXPECT_FALSE(run().verify());
    EXPECT_EQ(lines().mid(lines().size() - 2),
              (QStringList{"No answer from the bootloader to the read at address 00001122 within "
                           "5 s.",
                           "Verify failed!"}));

    // Released ahead of the reply to the first read of the next verify: named, not used.
    const int readsBefore = received(sim::bootGetData);
    EXPECT_TRUE(run().verify());
    EXPECT_EQ(lines().last(), "Verify passed!");
    EXPECT_TRUE(lines().contains("Stray bootloader reply ignored (code 07, address 00001122)."));
    EXPECT_EQ(received(sim::bootGetData) - readsBefore, 495);
}

TEST_F(UpgradeExchange, FewerBytesThanAskedForAreReadWhereTheyBelong) {
    handOver();
    // A verify of another image first, so the read-back buffer holds other bytes everywhere.
    ASSERT_TRUE(run().open(hexFixture("blink.hex")));
    ASSERT_TRUE(run().program());
    ASSERT_TRUE(run().open(hexFixture("full-range.hex")));
    virtualBootloader->faults.getDataBytes = 20;
    const int readsBefore = received(sim::bootGetData);
    EXPECT_TRUE(run().program());
    EXPECT_EQ(lines().last(), "Verify passed!");
    EXPECT_EQ(received(sim::bootGetData) - readsBefore, (0x7000 + 19) / 20);
}

// With no program memory to take it, no file can be programmed: Open refuses it, saying what
// the bootloader reported, and Program and Verify touch nothing.
TEST_F(UpgradeExchange, AnEmptyProgramRangeRefusesProgramAndVerifyBeforeTheErase) {
    virtualBootloader->faults.programLengthSaid = 0;
    handOver();
    // One configuration byte, so the import has something to hold.
    QFile config(dir.filePath("config.hex"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(":020000040030CA\n:01000100AB53\n:00000001FF\n");
    config.close();
    EXPECT_FALSE(run().open(config.fileName()));
    EXPECT_EQ(lines().last(), "The file's data lies at 00300001. The bootloader reported "
                              "configuration memory 00300000-0030000D. It was not programmed.");

    EXPECT_FALSE(run().program());
    EXPECT_EQ(lines().last(), "Must select a hex file first!");
    EXPECT_FALSE(run().verify());
    EXPECT_EQ(lines().last(), "No file selected!");
    EXPECT_FALSE(lines().contains("Erase Device...Please be patient"));
    EXPECT_EQ(virtualBootloader->erases, 0);
    EXPECT_EQ(received(sim::bootErase) + received(sim::bootProgram) + received(sim::bootGetData),
              0);
}

TEST_F(UpgradeExchange, InformationSucceedsOnlyOnItsOwnReply) {
    const struct {
        const char* name;
        sim::BootCommand asked;
        sim::BootCommand answeredWith;
        std::function<bool(UpgradeCommands&)> command;
        const char* failure;
        const char* neverShown;
    } cases[] = {
        {"Device Info answered with an extended query reply", sim::bootQuery, sim::bootExtQuery,
         [](UpgradeCommands& c) { return c.deviceInfo(); },
         "No answer from the bootloader to the device query within 5 s.",
         "-----> DEVICE INFO <-----"},
        {"Extended Device Info answered with a query reply", sim::bootExtQuery, sim::bootQuery,
         [](UpgradeCommands& c) { return c.extDeviceInfo(); },
         "Unable to retrieve Ext Device info!", "-----> Extended DEVICE INFO <-----"},
        {"the connection's extended query answered with a query reply", sim::bootExtQuery,
         sim::bootQuery, [](UpgradeCommands& c) { return c.connect(); },
         "Device bootloader connection FAILED!", "Device bootloader connected..."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        takeOver();
        virtualBootloader->faults.replyCode = c.answeredWith;
        virtualBootloader->faults.replyCodeFor = c.asked;
        EXPECT_FALSE(c.command(run()));
        EXPECT_EQ(lines().last(), c.failure);
        EXPECT_FALSE(lines().contains(c.neverShown));
        EXPECT_TRUE(lines().contains("Stray bootloader reply ignored (code " +
                                     hex(c.answeredWith, 2) + ")."));
        plugFreshBoard();
    }
}

// A query reply that comes after its request timed out would end the next query's wait: the
// erase's, at once, while the erase still runs. The query waits until the link has been quiet
// for its settle period. The full periods, with the timers fired by hand.
class UpgradeSettling : public VirtualUpgrade {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        timing = Timing{1};
        wire = startOnVirtualWire();
        wire->setRestartMs(5);
        commands = std::make_unique<UpgradeCommands>(core->upgrade);
        plugFreshBoard();
    }
};

TEST_F(UpgradeSettling, ADeviceInfoReplyTooLateForItsQueryDoesNotEndTheErase) {
    handOver();
    ASSERT_TRUE(run().open(hexFixture("full-range.hex")));
    BootExchange& exchange = upgrade().bootloader.exchange();
    virtualBootloader->faults.replyDelayMs = 300;
    ++run().started; // started here and not waited for: its time-out is fired by hand
    upgrade().deviceInfo();
    ASSERT_TRUE(exchange.inFlight());
    ASSERT_TRUE(fireTimer(exchange.requestTimer())); // its 5 s are over
    EXPECT_EQ(lines().last(), "No answer from the bootloader to the device query within 5 s.");

    virtualBootloader->faults.replyDelayMs = 0;
    virtualBootloader->eraseBusyMs = 600; // the erase's own query is answered when it is done
    ++run().started;
    upgrade().programCommand(false);
    const QString stray = "Stray bootloader reply ignored (code 02).";
    ASSERT_TRUE(processEventsUntil([&] { return lines().contains(stray); }));
    EXPECT_FALSE(lines().contains("Erase Complete!"));
    EXPECT_EQ(received(sim::bootQuery), 2) << "the erase's query waits for the quiet";
    ASSERT_TRUE(exchange.settling());
    ASSERT_TRUE(fireTimer(exchange.settleTimer()));
    ASSERT_TRUE(processEventsUntil([&] { return !upgrade().busy(); }, 30000));
    EXPECT_EQ(received(sim::bootQuery), 3);
    EXPECT_TRUE(lines().contains("Program Complete!"));
    EXPECT_EQ(lines().count(stray), 1);
    EXPECT_GT(lines().indexOf("Erase Complete!"), lines().indexOf(stray));
}

} // namespace
