/*
 * Exercises sim::VirtualBootloader, a simulated USB bootloader. It takes 65-byte output reports
 * through receiveReport and returns a Response holding its 64-byte reply reports, a reply delay,
 * and flags for a failed write, a detach and a replacement device. The helpers build command
 * reports and byte runs. Tests set identity fields or faults before sending, then check the
 * replies, the simulated flash through preload and read, and the counters erases, programCompletes
 * and received. The last test swaps a VirtualController and the bootloader in and out as the same
 * shared objects.
 */
#include "sim/VirtualBootloader.h"

#include "sim/VirtualController.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <numeric>

using sim::Bytes;
using sim::VirtualBootloader;

namespace {

using Phase = VirtualBootloader::Phase;

// Turns spaced hex into the Bytes vector the simulator works on.
Bytes wire(const char* spacedHex) {
    const QByteArray bytes = hexBytes(spacedHex);
    return Bytes(bytes.begin(), bytes.end());
}

// The 65-byte output report of a command: report ID 0, command, little-endian address, size,
// and `data` in the last positions of the 58-byte data field, zeros elsewhere.
Bytes command(std::uint8_t code, std::uint32_t address = 0, std::uint8_t size = 0,
              const Bytes& data = {}) {
    // The report is 65 bytes: report ID at 0, command at 1, address in 2 to 5, size at 6, and the
    // data field in 7 to 64.
    Bytes report(65, 0);
    report[1] = code;
    for (int i = 0; i < 4; ++i)
        report[2 + i] = std::uint8_t(address >> (8 * i));
    report[6] = size;
    // Data is right-aligned in the field; 20 bytes land in positions 45 to 64.
    std::copy(data.begin(), data.end(), report.end() - std::ptrdiff_t(data.size()));
    return report;
}

Bytes counting(std::size_t count, std::uint8_t first) {
    Bytes bytes(count);
    // iota on std::uint8_t wraps after 0xFF, so counting(0x7000, 0) repeats 0 to 0xFF.
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The only report of a response, checked to be a whole 64-byte report.
Bytes onlyReport(const sim::Response& response) {
    EXPECT_EQ(response.reports.size(), 1u);
    // Returning empty on a wrong count keeps callers from indexing a missing report.
    if (response.reports.size() != 1) return {};
    EXPECT_EQ(response.reports[0].size(), 64u);
    return response.reports[0];
}

Bytes zeros(std::size_t count) {
    return Bytes(count, 0);
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct QueryCase {
    const char* name;
    void (*configure)(VirtualBootloader&);
    Bytes expected;
};

TEST(VirtualBootloaderTest, QueryReplyListsPacketSizeWidthRegionsAndVersion) {
    // A query reply is three header bytes (reply code, packet size, bytes per address) followed by
    // six 9-byte region slots. Each slot holds a type, a little-endian start and a little-endian
    // length, and unused slots are zero. The version flag and six zero bytes come last: 3 + 54 + 1
    // + 6 = 64.
    const QueryCase cases[] = {
        {"default: program 0x1000 + 0x7000, configuration 0x300000 + 14", [](VirtualBootloader&) {},
         concat({wire("02 3A 01"), wire("01 00 10 00 00 00 70 00 00"),
                 wire("03 00 00 30 00 0E 00 00 00"), zeros(36), wire("02"), zeros(6)})},
        {"configured: two bytes per address, four regions, another packet size",
         [](VirtualBootloader& b) {
             // The configured values show in the reply: packet size 56 = 0x38, two bytes per
             // address and version flag 01. Four regions fill four slots, so zeros(18) pads the
             // other two.
             b.identity.packetSize = 56;
             b.identity.bytesPerAddress = 2;
             b.identity.versionFlag = 0x01;
             b.identity.regions = {{sim::regionProgram, 0x400, 0x2A800},
                                   {sim::regionEEPROM, 0x7FF000, 0x400},
                                   {sim::regionUserID, 0x200000, 8},
                                   {sim::regionConfig, 0xF80000, 0x24}};
         },
         concat({wire("02 38 02"), wire("01 00 04 00 00 00 A8 02 00"),
                 wire("02 00 F0 7F 00 00 04 00 00"), wire("04 00 00 20 00 08 00 00 00"),
                 wire("03 00 00 F8 00 24 00 00 00"), zeros(18), wire("01"), zeros(6)})},
        // Bad shapes a host has to survive: a type above 5, a region whose end passes 2^32,
        // more regions than the six slots (the seventh is not reported).
        {"region type 9, an overflowing region and a seventh region",
         [](VirtualBootloader& b) {
             // Type 9 and the EEPROM region whose end passes 2^32 are reported as configured, and
             // the regionNone entry encodes as nine zeros. With only six slots, the seventh region
             // is left out.
             b.identity.regions = {{9, 0x1000, 0x10},
                                   {sim::regionProgram, 0x1000, 0x10},
                                   {sim::regionEEPROM, 0xFFFFFF00, 0x200},
                                   {sim::regionOther, 0, 1},
                                   {sim::regionNone, 0, 0},
                                   {sim::regionConfig, 5, 5},
                                   {sim::regionProgram, 7, 7}};
         },
         concat({wire("02 3A 01"), wire("09 00 10 00 00 10 00 00 00"),
                 wire("01 00 10 00 00 10 00 00 00"), wire("02 00 FF FF FF 00 02 00 00"),
                 wire("05 00 00 00 00 01 00 00 00"), zeros(9), wire("03 05 00 00 00 05 00 00 00"),
                 wire("02"), zeros(6)})},
        {"absurd program length reported",
         [](VirtualBootloader& b) { b.faults.programLengthSaid = 0xFFFFFFF0; },
         concat({wire("02 3A 01"), wire("01 00 10 00 00 F0 FF FF FF"),
                 wire("03 00 00 30 00 0E 00 00 00"), zeros(36), wire("02"), zeros(6)})},
    };
    for (const QueryCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto bootloader = std::make_shared<VirtualBootloader>();
        c.configure(*bootloader);
        bootloader->resetFlash();
        const sim::Response response = bootloader->receiveReport(command(sim::bootQuery));
        EXPECT_EQ(onlyReport(response), c.expected);
        // A query is answered at once, with no detach and no delay.
        EXPECT_FALSE(response.detach);
        EXPECT_EQ(response.delayMs, 0);
    }
}

TEST(VirtualBootloaderTest, ExtendedQueryReplyCarriesItsFieldsLittleEndian) {
    VirtualBootloader bootloader;
    bootloader.identity.bootloaderSize = 0x1234;
    bootloader.identity.applicationVersion = 0x0203;
    bootloader.identity.signatureAddress = 0x00011006;
    bootloader.identity.signatureValue = 0x600D;
    bootloader.identity.erasePageSize = 0x40;
    // Seven mask words of two bytes each: 0x10 plus the word index, then 0xA0 plus it.
    for (std::uint8_t word = 0; word < 7; ++word)
        bootloader.identity.configMasks[word] = {std::uint8_t(0x10 + word),
                                                 std::uint8_t(0xA0 + word)};
    // The reply holds the code, a 2-byte bootloader size, a 2-byte application version, a 4-byte
    // signature address and a 2-byte signature value. Erase page size 0x40 and three zero bytes
    // follow, then the seven mask pairs and zero padding: 15 + 14 + 35 = 64.
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootExtQuery))),
              concat({wire("0C 34 12 03 02 06 10 01 00 0D 60 40 00 00 00"),
                      wire("10 A0 11 A1 12 A2 13 A3 14 A4 15 A5 16 A6"), zeros(35)}));
}

TEST(VirtualBootloaderTest, EraseProgramAndReadBackThroughTheFlash) {
    VirtualBootloader bootloader;
    // Both regions are filled before the erase, so its effect on each can be told apart.
    bootloader.preload(0x1000, counting(0x7000, 0));
    bootloader.preload(0x300000, Bytes(14, 0x5A));

    // Erase empties the program memory only; it has no reply of its own.
    EXPECT_TRUE(bootloader.receiveReport(command(sim::bootErase)).reports.empty());
    EXPECT_EQ(bootloader.read(0x1000, 0x7000), Bytes(0x7000, 0xFF));
    EXPECT_EQ(bootloader.read(0x300000, 14), Bytes(14, 0x5A));

    // A full packet and a short one whose 20 bytes sit at the end of the field.
    bootloader.receiveReport(command(sim::bootProgram, 0x1000, 58, counting(58, 1)));
    // 0x7FEC + 20 = 0x8000, so the short packet ends exactly at the program region's end.
    bootloader.receiveReport(command(sim::bootProgram, 0x7FEC, 20, counting(20, 0x80)));
    // Nothing reaches the flash until the sequence is completed.
    EXPECT_EQ(bootloader.read(0x1000, 58), Bytes(58, 0xFF));
    bootloader.receiveReport(command(sim::bootProgramComplete, 0x8000));
    // Completing applies both buffered packets at once.
    EXPECT_EQ(bootloader.read(0x1000, 58), counting(58, 1));
    EXPECT_EQ(bootloader.read(0x7FEC, 20), counting(20, 0x80));
    // 0x1000 + 58 = 0x103A, the first byte after the full packet, so it stays erased.
    EXPECT_EQ(bootloader.read(0x103A, 1), Bytes{0xFF});

    // Get-data puts the bytes asked for at the end of the field, the address in the header.
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootGetData, 0x7FEC, 20))),
              concat({wire("07 EC 7F 00 00 14"), zeros(38), counting(20, 0x80)}));
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootGetData, 0x1000, 58))),
              concat({wire("07 00 10 00 00 3A"), counting(58, 1)}));
    // More than the field holds gives a full field; outside every region reads as erased.
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootGetData, 0x0FF0, 200))),
              concat({wire("07 F0 0F 00 00 3A"), Bytes(16, 0xFF), counting(42, 1)}));

    EXPECT_EQ(bootloader.erases, 1);
    EXPECT_EQ(bootloader.programCompletes, 1);
    // Seven commands are recorded: erase, two program packets, complete and three get-data;
    // received[2] is the short packet.
    EXPECT_EQ(bootloader.received.size(), 7u);
    EXPECT_EQ(bootloader.received[2], (VirtualBootloader::Command{sim::bootProgram, 0x7FEC, 20}));
}

TEST(VirtualBootloaderTest, ProgrammingOnlyClearsBitsAndStaysInsideTheRegions) {
    VirtualBootloader bootloader;
    bootloader.preload(0x2000, {0xF0, 0x0F});
    // Programming ANDs the new byte into the old one: 0xF0 & 0x3C = 0x30 and 0x0F & 0x3C = 0x0C.
    bootloader.receiveReport(command(sim::bootProgram, 0x2000, 2, {0x3C, 0x3C}));
    // Straddles the end of the program region: only the bytes inside it are kept.
    bootloader.receiveReport(command(sim::bootProgram, 0x7FFE, 4, {0x11, 0x22, 0x33, 0x44}));
    // 0x9000 lies past the program region's end at 0x8000, so the whole packet is dropped.
    bootloader.receiveReport(command(sim::bootProgram, 0x9000, 58, counting(58, 0)));
    // Size 59 exceeds the 58-byte field, so this packet is dropped whole.
    bootloader.receiveReport(command(sim::bootProgram, 0x3000, 59, counting(58, 0))); // too big
    bootloader.receiveReport(command(sim::bootProgramComplete, 0x8000));
    EXPECT_EQ(bootloader.read(0x2000, 2), (Bytes{0x30, 0x0C}));
    // 0x7FFE and 0x7FFF take the data; 0x8000 and 0x8001 lie outside the region and still read
    // erased.
    EXPECT_EQ(bootloader.read(0x7FFE, 4), (Bytes{0x11, 0x22, 0xFF, 0xFF}));
    EXPECT_EQ(bootloader.read(0x9000, 58), Bytes(58, 0xFF));
    EXPECT_EQ(bootloader.read(0x3000, 58), Bytes(58, 0xFF));
}

TEST(VirtualBootloaderTest, RegionsItCannotHoldAreReportedButNotModelled) {
    VirtualBootloader bootloader;
    // The program region is too long to model, the EEPROM region ends past 2^32 and type 7 is
    // unknown, so none of them is given flash.
    bootloader.identity.regions = {{sim::regionProgram, 0x1000, 0x7FFFF000},
                                   {sim::regionEEPROM, 0xFFFFFF00, 0x200},
                                   {7, 0x100, 0x10}};
    bootloader.resetFlash();
    bootloader.receiveReport(command(sim::bootProgram, 0x1000, 2, {0x01, 0x02}));
    bootloader.receiveReport(command(sim::bootProgramComplete, 0x1002));
    // The write into the unmodelled program region leaves no trace.
    EXPECT_EQ(bootloader.read(0x1000, 2), (Bytes{0xFF, 0xFF}));
    // Byte 3 is the first slot's type, so the query still lists the program region.
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootQuery)))[3], sim::regionProgram);
}

TEST(VirtualBootloaderTest, AnswersNothingToUnknownCommandsAndForeignReportIds) {
    VirtualBootloader bootloader;
    Bytes foreign = command(sim::bootQuery);
    foreign[0] = 0x01;
    // Codes 0x00, 0x03 and 0xFF are unknown commands, and foreign carries report ID 1.
    for (const Bytes& report : {command(0x00), command(0x03), command(0xFF), foreign})
        EXPECT_TRUE(bootloader.receiveReport(report).reports.empty());
    // The three unknown commands are recorded; the report with a foreign ID is not.
    EXPECT_EQ(bootloader.received.size(), 3u);
}

struct FaultCase {
    const char* name;
    void (*configure)(VirtualBootloader&);
    Bytes request;
    std::size_t replies;
    int delayMs;
    bool writeFails;
    bool detach;
};

TEST(VirtualBootloaderTest, FaultSwitchesShapeTheResponse) {
    const FaultCase cases[] = {
        {"silent", [](VirtualBootloader& b) { b.faults.silent = true; }, command(sim::bootQuery), 0,
         0, false, false},
        {"late", [](VirtualBootloader& b) { b.faults.replyDelayMs = 1500; },
         command(sim::bootExtQuery), 1, 1500, false, false},
        {"failing write of every query",
         [](VirtualBootloader& b) { b.faults.failCommand = sim::bootQuery; },
         command(sim::bootQuery), 0, 0, true, false},
        {"failing write at another address",
         [](VirtualBootloader& b) {
             b.faults.failCommand = sim::bootProgram;
             // failAddress 0x103A differs from the packet's 0x1000, so this write goes through.
             b.faults.failAddress = 0x103A;
         },
         command(sim::bootProgram, 0x1000, 58), 0, 0, false, false},
        {"unplug on erase", [](VirtualBootloader& b) { b.faults.unplugIn = Phase::Erase; },
         command(sim::bootErase), 0, 0, false, true},
        {"unplug on the first read",
         [](VirtualBootloader& b) { b.faults.unplugIn = Phase::Reading; },
         command(sim::bootGetData, 0x1000, 58), 0, 0, false, true},
        {"reset without a board to return to", [](VirtualBootloader&) {}, command(sim::bootReset),
         0, 0, false, true},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto bootloader = std::make_shared<VirtualBootloader>();
        c.configure(*bootloader);
        const sim::Response response = bootloader->receiveReport(c.request);
        EXPECT_EQ(response.reports.size(), c.replies);
        EXPECT_EQ(response.delayMs, c.delayMs);
        EXPECT_EQ(response.writeFails, c.writeFails);
        EXPECT_EQ(response.detach, c.detach);
        EXPECT_EQ(response.replacement, nullptr);
        // A failed write is not recorded in received, while every other request in these cases is.
        EXPECT_EQ(bootloader->received.size(), c.writeFails ? 0u : 1u);
    }
}

TEST(VirtualBootloaderTest, FailingWriteAtAnAddressTakesNothingOfThatPacket) {
    VirtualBootloader bootloader;
    bootloader.faults.failCommand = sim::bootProgram;
    bootloader.faults.failAddress = 0x103A;
    EXPECT_FALSE(bootloader.receiveReport(command(sim::bootProgram, 0x1000, 2, {1, 2})).writeFails);
    // The write fails only for the packet at the matching address.
    EXPECT_TRUE(bootloader.receiveReport(command(sim::bootProgram, 0x103A, 2, {3, 4})).writeFails);
    bootloader.receiveReport(command(sim::bootProgramComplete, 0x1074));
    EXPECT_EQ(bootloader.read(0x1000, 2), (Bytes{1, 2}));
    // The failed packet contributes no byte, even after completion.
    EXPECT_EQ(bootloader.read(0x103A, 2), (Bytes{0xFF, 0xFF}));
}

TEST(VirtualBootloaderTest, UnplugDuringEraseLeavesHalfTheProgramMemoryErased) {
    VirtualBootloader bootloader;
    bootloader.preload(0x1000, Bytes(0x7000, 0x00));
    bootloader.faults.unplugIn = Phase::Erase;
    EXPECT_TRUE(bootloader.receiveReport(command(sim::bootErase)).detach);
    // 0x7000 / 2 = 0x3800, so 0x1000 to 0x47FF are erased and 0x4800 to 0x7FFF keep 0x00.
    EXPECT_EQ(bootloader.read(0x1000, 0x3800), Bytes(0x3800, 0xFF));
    EXPECT_EQ(bootloader.read(0x4800, 0x3800), Bytes(0x3800, 0x00));
}

TEST(VirtualBootloaderTest, UnplugDuringProgrammingLosesTheUncompletedPackets) {
    VirtualBootloader bootloader;
    bootloader.faults.unplugIn = Phase::Programming;
    bootloader.faults.unplugAfterReports = 3;
    bootloader.receiveReport(command(sim::bootQuery)); // does not count
    EXPECT_FALSE(bootloader.receiveReport(command(sim::bootProgram, 0x1000, 2, {1, 2})).detach);
    EXPECT_FALSE(bootloader.receiveReport(command(sim::bootProgram, 0x103A, 2, {3, 4})).detach);
    // This makes the third counted report the complete command, which detaches before the packets
    // are applied.
    const sim::Response third = bootloader.receiveReport(command(sim::bootProgramComplete, 0x1074));
    EXPECT_TRUE(third.detach);
    EXPECT_TRUE(third.reports.empty());
    EXPECT_EQ(bootloader.programCompletes, 0);
    // The packets that were never completed leave the flash erased.
    EXPECT_EQ(bootloader.read(0x1000, 2), (Bytes{0xFF, 0xFF}));
}

TEST(VirtualBootloaderTest, UnplugDuringReadingAnswersTheReadsBeforeIt) {
    VirtualBootloader bootloader;
    bootloader.faults.unplugIn = Phase::Reading;
    bootloader.faults.unplugAfterReports = 2;
    EXPECT_EQ(bootloader.receiveReport(command(sim::bootGetData, 0x1000, 58)).reports.size(), 1u);
    const sim::Response second = bootloader.receiveReport(command(sim::bootGetData, 0x103A, 58));
    // The second read reaches the unplug count and detaches without a reply.
    EXPECT_TRUE(second.detach);
    EXPECT_TRUE(second.reports.empty());
}

TEST(VirtualBootloaderTest, EmptyGetDataAndForeignReplyCodes) {
    VirtualBootloader bootloader;
    // With getDataBytes at 0 the reply's size byte is 0 and the data field is all zeros.
    bootloader.faults.getDataBytes = 0;
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootGetData, 0x1000, 58))),
              concat({wire("07 00 10 00 00 00"), zeros(58)}));
    // replyCode overwrites byte 0 of both query and extended query replies.
    bootloader.faults.replyCode = 0x55;
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootQuery)))[0], 0x55);
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootExtQuery)))[0], 0x55);
}

TEST(VirtualBootloaderTest, RepliesOutOfTurnFewerBytesAndCorruptCells) {
    VirtualBootloader bootloader;
    bootloader.preload(0x1000, counting(0x80, 0x10));
    const auto codes = [](const sim::Response& response) {
        std::vector<std::uint8_t> first;
        for (const Bytes& report : response.reports)
            first.push_back(report[0]);
        return first;
    };

    // Replies to one command only take another code.
    bootloader.faults.replyCode = sim::bootQuery;
    // replyCodeFor limits the swap to extended query replies, and the plain query keeps its own
    // code.
    bootloader.faults.replyCodeFor = sim::bootExtQuery;
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootQuery)))[0], sim::bootQuery);
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootExtQuery)))[0], sim::bootQuery);
    // The faults are reset between scenarios so that each one stands alone.
    bootloader.faults = {};

    // A query reply nobody asked for goes out ahead of the second read's reply.
    bootloader.faults.strayQueryDuringRead = {{2, 0x10}};
    EXPECT_EQ(codes(bootloader.receiveReport(command(sim::bootGetData, 0x1000, 58))),
              (std::vector<std::uint8_t>{sim::bootGetData}));
    const sim::Response second = bootloader.receiveReport(command(sim::bootGetData, 0x103A, 58));
    ASSERT_EQ(codes(second), (std::vector<std::uint8_t>{sim::bootQuery, sim::bootGetData}));
    EXPECT_EQ(Bytes(second.reports[0].begin() + 8, second.reports[0].begin() + 12),
              (Bytes{0x10, 0, 0, 0}));
    bootloader.faults = {};

    // A read's reply held back goes out ahead of the next reply, once.
    bootloader.faults.holdGetDataAt = 0x1000;
    // The held read gets no reply of its own.
    EXPECT_TRUE(bootloader.receiveReport(command(sim::bootGetData, 0x1000, 4)).reports.empty());
    const sim::Response next = bootloader.receiveReport(command(sim::bootGetData, 0x1004, 4));
    // The next reply carries the held 0x1000 reply first and its own 0x1004 reply second; bytes 1
    // to 4 hold each address.
    ASSERT_EQ(next.reports.size(), 2u);
    EXPECT_EQ(Bytes(next.reports[0].begin() + 1, next.reports[0].begin() + 5),
              (Bytes{0x00, 0x10, 0, 0}));
    EXPECT_EQ(Bytes(next.reports[1].begin() + 1, next.reports[1].begin() + 5),
              (Bytes{0x04, 0x10, 0, 0}));
    // A later query gets only its own reply, so the held reply was released once.
    EXPECT_EQ(bootloader.receiveReport(command(sim::bootQuery)).reports.size(), 1u);

    // Fewer bytes than asked for, and a cell that reads back wrong; the flash is as it was.
    bootloader.faults.getDataBytes = 3;
    bootloader.faults.corruptAddresses = {0x1001};
    // Three data bytes follow 55 zeros. The flash holds 0x10, 0x11, 0x12 there, but 0x1001 reads
    // back as 0x10.
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootGetData, 0x1000, 58))),
              concat({wire("07 00 10 00 00 03"), zeros(55), Bytes{0x10, 0x10, 0x12}}));
    // The corruption is only in the reply; the stored bytes are unchanged.
    EXPECT_EQ(bootloader.read(0x1000, 3), (Bytes{0x10, 0x11, 0x12}));

    // ...or only from an address on.
    bootloader.faults = {};
    bootloader.faults.getDataBytes = 0;
    // The byte limit applies only from 0x1040 on, so 0x103F returns its one byte and 0x1040
    // returns none; byte 5 is the size.
    bootloader.faults.getDataBytesFrom = 0x1040;
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootGetData, 0x103F, 1)))[5], 1);
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootGetData, 0x1040, 1)))[5], 0);
}

// Reads go through the table pointer: program memory, user ID and configuration words answer,
// a listed EEPROM region answers with no bytes.
TEST(VirtualBootloaderTest, GetDataAnswersNoBytesInTheEeprom) {
    VirtualBootloader bootloader;
    bootloader.identity.regions = {{sim::regionProgram, 0x1000, 0x7000},
                                   {sim::regionEEPROM, 0xF00000, 0x100},
                                   {sim::regionUserID, 0x200000, 8},
                                   {sim::regionConfig, 0x300000, 14}};
    bootloader.resetFlash();
    // Byte 5 reports all 8 requested bytes for program, user ID and configuration addresses.
    for (const std::uint32_t address : {0x1000u, 0x200000u, 0x300000u})
        EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootGetData, address, 8)))[5], 8)
            << address;
    // Only the EEPROM address answers with size 0 and an empty field.
    EXPECT_EQ(onlyReport(bootloader.receiveReport(command(sim::bootGetData, 0xF00000, 58))),
              concat({wire("07 00 00 F0 00 00"), zeros(58)}));
}

TEST(VirtualBootloaderTest, TheFirstReplyAfterAnEraseWaitsForTheErase) {
    VirtualBootloader bootloader;
    bootloader.eraseBusyMs = 3000;
    bootloader.faults.replyDelayMs = 5;
    EXPECT_EQ(bootloader.receiveReport(command(sim::bootQuery)).delayMs, 5);
    bootloader.receiveReport(command(sim::bootErase));
    // The first reply after an erase waits eraseBusyMs + replyDelayMs = 3000 + 5 = 3005; later
    // replies drop back to 5.
    EXPECT_EQ(bootloader.receiveReport(command(sim::bootQuery)).delayMs, 3005);
    EXPECT_EQ(bootloader.receiveReport(command(sim::bootQuery)).delayMs, 5);
}

TEST(VirtualBootloaderTest, BoardAndBootloaderTakeTurnsAsTheSameObjects) {
    auto board = std::make_shared<sim::VirtualController>();
    auto bootloader = std::make_shared<VirtualBootloader>();
    board->bootloader = bootloader;
    const Bytes bootloaderMode = wire("00 FF FF EC 01 00 FE");
    // Two rounds show that the swap can repeat with the same two objects.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Bytes report = bootloaderMode;
        // Padded to the 65-byte output report size.
        report.resize(65, 0);
        // The board detaches and names the bootloader as its replacement, linking the bootloader
        // back to it.
        const sim::Response away = board->receiveReport(report);
        EXPECT_TRUE(away.detach);
        EXPECT_EQ(away.replacement, bootloader);
        EXPECT_EQ(bootloader->application, board);
        EXPECT_EQ(board->bootloader, nullptr); // no cycle while the bootloader stands in

        // Reset detaches without a reply, returns the board as the replacement and restores the
        // board's link while clearing the bootloader's.
        const sim::Response back = bootloader->receiveReport(command(sim::bootReset));
        EXPECT_TRUE(back.detach);
        EXPECT_TRUE(back.reports.empty());
        EXPECT_EQ(back.replacement, board);
        EXPECT_EQ(board->bootloader, bootloader);
        EXPECT_EQ(bootloader->application, nullptr);
    }
    // resetRequested stays set after the reset command.
    EXPECT_TRUE(bootloader->resetRequested);
}

} // namespace
