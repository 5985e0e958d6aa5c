/*
 * Tests the bootloader protocol helpers: command reports, the programming sequence that splits an
 * address range into packets, and the readers of query, get-data and extended-query replies.
 * Programming runs by building a ProgramSequence over a sparse Image and pulling Steps with next()
 * until it returns false, keeping only steps that carry a report. header() then reads each
 * report's code, address and size, so a whole sequence compares as a list of Written. Reply tests
 * build zero-filled ReportSize reports by hand and put each field at its fixed offset.
 */
#include "firmware/BootloaderProtocol.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <QtEndian>

#include <map>
#include <vector>

using namespace boot;

namespace {

// What one written report says: code, address and size.
struct Written {
    quint8 code;
    quint32 address;
    quint8 size;
    // The defaulted equality lets EXPECT_EQ compare whole vectors of Written, and PrintTo below
    // gives gtest a readable form for failures.
    bool operator==(const Written&) const = default;
};
void PrintTo(const Written& w, std::ostream* os) {
    *os << "{" << hex(w.code, 2).toStdString() << " @" << hex(w.address, 8).toStdString()
        << " size " << int(w.size) << "}";
}

// Byte 0 is the code, bytes 1 to 4 a little-endian address and byte 5 the size, so the report
// needs at least six bytes.
Written header(const QByteArray& report) {
    return {quint8(report[0]), qFromLittleEndian<quint32>(report.constData() + 1),
            quint8(report[5])};
}

// A sparse image: every address not set holds 0xFF.
struct Image {
    // Only addresses set by fill or assigned directly are stored, so an untouched range reads as
    // erased.
    std::map<quint32, quint8> bytes;
    // The range is [from, to), end excluded; the default 0x00 marks data in the blank-skipping
    // tests.
    void fill(quint32 from, quint32 to, quint8 value = 0x00) {
        for (quint32 a = from; a < to; ++a)
            bytes[a] = value;
    }
    quint8 at(quint32 address) const {
        const auto found = bytes.find(address);
        return found == bytes.end() ? 0xFF : found->second;
    }
};

// The last two fields are bytes per word (2) and bytes per address (1), as the cases in
// UnusableProgramParametersWriteNothing show.
ProgramParams range(quint32 start, quint32 end, int packetSize = 58) {
    return {start, end, packetSize, 2, 1};
}

// Runs a whole programming sequence and returns the reports it writes.
std::vector<QByteArray> reportsFor(const ProgramParams& params, const Image& image) {
    // The reader captures the image by reference, so the image must outlive the sequence.
    ProgramSequence sequence(params, [&image](quint32 a) { return image.at(a); });
    std::vector<QByteArray> reports;
    ProgramSequence::Step step;
    // Steps with an empty report are skipped, so only reports actually written are returned.
    while (sequence.next(step))
        if (!step.report.isEmpty()) reports.push_back(step.report);
    return reports;
}

std::vector<Written> headers(const std::vector<QByteArray>& reports) {
    std::vector<Written> out;
    for (const QByteArray& report : reports)
        out.push_back(header(report));
    return out;
}

// Offsets must lie inside the report; every byte not named stays zero.
QByteArray reply(std::initializer_list<std::pair<int, quint8>> bytes) {
    QByteArray report(ReportSize, '\0');
    for (const auto& [offset, value] : bytes)
        report[offset] = char(value);
    return report;
}

// Region k takes nine bytes from offset 3 + 9k: a type byte, then a little-endian start and
// length; for k = 1 the type is at 12, the start at 13 to 16 and the length at 17 to 20.
void putRegion(QByteArray& report, int k, quint8 type, quint32 start, quint32 length) {
    report[3 + 9 * k] = char(type);
    qToLittleEndian(start, report.data() + 4 + 9 * k);
    qToLittleEndian(length, report.data() + 8 + 9 * k);
}

} // namespace

// Each report starts with the code, a little-endian address and a size byte, so 0x00107FEC appears
// as EC 7F 10 00 and size 20 as 14.
TEST(BootloaderProtocol, CommandReportsByteForByte) {
    const struct {
        QByteArray report;
        const char* expectedStart; // the rest of the 64 bytes is zero
    } cases[] = {
        {commandReport(bootQuery), "02 00 00 00 00 00"},
        {commandReport(bootErase), "04 00 00 00 00 00"},
        {commandReport(bootReset), "08 00 00 00 00 00"},
        {commandReport(bootExtQuery), "0C 00 00 00 00 00"},
        {commandReport(bootGetData, 0x00107FEC, 20), "07 EC 7F 10 00 14"},
    };
    for (const auto& c : cases) {
        // Only the prefix is given; the expected report is padded with zeros up to ReportSize.
        const QByteArray start = hexBytes(c.expectedStart);
        EXPECT_EQ(c.report, start + QByteArray(ReportSize - start.size(), '\0'));
    }
}

// The range holds 0x7000 = 28672 bytes; 494 packets of 58 make 28652, leaving 20 bytes for a 495th
// packet at 0x1000 + 28652 = 0x7FEC.
TEST(BootloaderProtocol, FullRangeTakes495PacketsWithAShortLastOne) {
    Image image;
    image.fill(0x1000, 0x8000, 0x5A);
    const std::vector<QByteArray> reports = reportsFor(range(0x1000, 0x8000), image);

    // A second sequence only reads packetCount(), which counts packets and not the closing report.
    ProgramSequence sequence(range(0x1000, 0x8000), [](quint32) { return quint8(0); });
    EXPECT_EQ(sequence.packetCount(), 495);
    ASSERT_EQ(reports.size(), 496u); // 495 bootProgram and the final bootProgramComplete
    for (int i = 0; i < 494; ++i)
        ASSERT_EQ(header(reports[i]), (Written{bootProgram, 0x1000u + 58u * i, 58})) << i;
    EXPECT_EQ(header(reports[494]), (Written{bootProgram, 0x7FEC, 20}));
    // The closing report carries the last packet's address with size 0.
    EXPECT_EQ(header(reports[495]), (Written{bootProgramComplete, 0x7FEC, 0}));
}

// The data field runs from offset 6 to 63, and a short packet is right-aligned in it: the 20-byte
// last packet fills 44 to 63.
TEST(BootloaderProtocol, PacketDataSitsAtTheEndOfTheField) {
    Image image;
    // The pattern differs from byte to byte, so data shifted by any offset would fail the
    // comparison.
    for (quint32 a = 0x1000; a < 0x8000; ++a)
        image.bytes[a] = quint8(a * 7 + (a >> 8));
    // Bytes beyond the range must not leak into the last packet.
    image.fill(0x8000, 0x8080, 0x11);
    const std::vector<QByteArray> reports = reportsFor(range(0x1000, 0x8000), image);

    for (int i = 0; i < 494; ++i)
        for (int j = 0; j < 58; ++j)
            ASSERT_EQ(quint8(reports[i][6 + j]), image.at(0x1000 + 58 * i + j)) << i << " " << j;
    const QByteArray& last = reports[494];
    // The 38 unused bytes before the short packet's data are 0xFF, not zero.
    EXPECT_EQ(last.mid(6, 38), QByteArray(38, char(0xFF)));
    for (int j = 0; j < 20; ++j)
        EXPECT_EQ(quint8(last[44 + j]), image.at(0x7FEC + j)) << j;
}

// Packets whose bytes are all 0xFF are not written. Each run of written packets is closed by
// bootProgramComplete at the first blank packet after it, or at the last packet when the run
// reaches the range's end. An erased image still gets one closing report, at the last packet, and
// an empty range gets none.
TEST(BootloaderProtocol, BlankPacketsAreSkippedAndRunsClosed) {
    const struct {
        const char* name;
        ProgramParams params;
        // Each pair is a [from, to) range of 0x00; every other address reads 0xFF.
        std::vector<std::pair<quint32, quint32>> data; // ranges holding 0x00
        std::vector<Written> expected;
    } cases[] = {
        {"data only at 0x1000 to 0x1073",
         range(0x1000, 0x8000),
         {{0x1000, 0x1074}},
         {{bootProgram, 0x1000, 58}, {bootProgram, 0x103A, 58}, {bootProgramComplete, 0x1074, 0}}},
        {"an erased image", range(0x1000, 0x8000), {}, {{bootProgramComplete, 0x7FEC, 0}}},
        {"data in the last packet of a range of whole packets",
         range(0x1000, 0x1000 + 58 * 4),
         {{0x1000 + 58 * 3 + 57, 0x1000 + 58 * 4}},
         {{bootProgram, 0x10AE, 58}, {bootProgramComplete, 0x10AE, 0}}},
        {"two runs, range ending blank",
         range(0x1000, 0x1000 + 58 * 6),
         {{0x1000, 0x1001}, {0x1000 + 58 * 3, 0x1000 + 58 * 3 + 1}},
         {{bootProgram, 0x1000, 58},
          {bootProgramComplete, 0x103A, 0},
          {bootProgram, 0x10AE, 58},
          {bootProgramComplete, 0x10E8, 0}}},
        {"an empty range", range(0x1000, 0x1000), {{0x1000, 0x1010}}, {}},
        {"a packet size above the field is clamped to it",
         range(0x1000, 0x1000 + 60, 200),
         {{0x1000, 0x1000 + 60}},
         {{bootProgram, 0x1000, 58}, {bootProgram, 0x103A, 2}, {bootProgramComplete, 0x103A, 0}}},
        {"an odd packet size drops to whole words",
         range(0x1000, 0x1000 + 60, 57),
         {{0x1000, 0x1000 + 60}},
         {{bootProgram, 0x1000, 56}, {bootProgram, 0x1038, 4}, {bootProgramComplete, 0x1038, 0}}},
    };
    // Each case starts from a fresh image, so data from one case never reaches the next.
    for (const auto& c : cases) {
        Image image;
        for (const auto& [from, to] : c.data)
            image.fill(from, to);
        EXPECT_EQ(headers(reportsFor(c.params, image)), c.expected) << c.name;
    }
}

// In every case problem() names the fault, and the first next() already returns false, so no
// report is written.
TEST(BootloaderProtocol, UnusableProgramParametersWriteNothing) {
    const struct {
        const char* name;
        ProgramParams params;
    } cases[] = {
        {"packet size 0", range(0x1000, 0x8000, 0)},
        {"packet size below one word", range(0x1000, 0x8000, 1)},
        {"start after end", range(0x2000, 0x1000)},
        {"no bytes per word", {0x1000, 0x8000, 58, 0, 1}},
        {"no bytes per address", {0x1000, 0x8000, 58, 2, 0}},
    };
    for (const auto& c : cases) {
        ProgramSequence sequence(c.params, [](quint32) { return quint8(0); });
        ProgramSequence::Step step;
        EXPECT_FALSE(sequence.problem().isEmpty()) << c.name;
        EXPECT_FALSE(sequence.next(step)) << c.name;
    }
}

// The range is 63 bytes, 58 then 5 at 0xFFFFFFC0 + 58 = 0xFFFFFFFA; the sequence must stop there
// instead of stepping past the top address.
TEST(BootloaderProtocol, ARangeAtTheTopOfTheAddressSpaceEnds) {
    Image image;
    image.fill(0xFFFFFFC0, 0xFFFFFFFF);
    const std::vector<Written> written = headers(reportsFor(range(0xFFFFFFC0, 0xFFFFFFFF), image));
    EXPECT_EQ(written, (std::vector<Written>{{bootProgram, 0xFFFFFFC0, 58},
                                             {bootProgram, 0xFFFFFFFA, 5},
                                             {bootProgramComplete, 0xFFFFFFFA, 0}}));
}

TEST(BootloaderProtocol, RepliesAreReadWithinTheReport) {
    // A query reply holds the packet size at byte 1, bytes per address at 2, the version flag at
    // 57 and regions from offset 3.
    QByteArray query = reply({{0, 0x02}, {1, 58}, {2, 1}, {57, 0x5C}});
    putRegion(query, 0, 1, 0x1000, 0x7000);
    putRegion(query, 1, 3, 0x300000, 0x0E);
    const QueryFields fields = readQueryReply(query);
    EXPECT_EQ(fields.packetSize, 58);
    EXPECT_EQ(fields.bytesPerAddress, 1);
    EXPECT_EQ(fields.versionFlag, 0x5C);
    EXPECT_EQ(fields.regions[0].type, 1);
    EXPECT_EQ(fields.regions[0].start, 0x1000u);
    EXPECT_EQ(fields.regions[0].length, 0x7000u);
    EXPECT_EQ(fields.regions[1].start, 0x300000u);
    // A truncated reply reads as zero filled.
    EXPECT_EQ(readQueryReply(query.left(3)).regions[0].start, 0u);

    QByteArray getData = reply({{0, 0x07}, {5, 20}});
    // Bytes 6 to 63 hold their own offset, so each mid() comparison shows exactly where the data
    // was taken from.
    for (int i = 0; i < 64; ++i)
        getData[i] = i < 6 ? getData[i] : char(i);
    // Size 20 puts the data at 64 − 20 = 44, the same right alignment as in programming.
    EXPECT_EQ(getDataBytes(getData), getData.mid(44, 20));
    getData[5] = char(58);
    EXPECT_EQ(getDataBytes(getData), getData.mid(6, 58));
    getData[5] = char(200); // more than the field holds: the whole field, never before it
    EXPECT_EQ(getDataBytes(getData), getData.mid(6, 58));
    getData[5] = 0;
    EXPECT_TRUE(getDataBytes(getData).isEmpty());

    // The size is clamped to the 58-byte field: 0 stays 0, 20 stays 20, 255 becomes 58.
    EXPECT_EQ(usablePacketSize(0), 0);
    EXPECT_EQ(usablePacketSize(20), 20);
    EXPECT_EQ(usablePacketSize(255), 58);
}

// An empty string means the region is acceptable; any text names why it is not.
TEST(BootloaderProtocol, RegionsThatWouldMakeTheImageAbsurdAreNamed) {
    EXPECT_EQ(regionProblem({1, 0x1000, 0x7000}), "");
    // A region ending exactly at MaxImageEnd is accepted, and one byte more is rejected.
    EXPECT_EQ(regionProblem({1, 0, MaxImageEnd}), "");
    EXPECT_NE(regionProblem({1, 0, MaxImageEnd + 1}), "");
    EXPECT_NE(regionProblem({1, 0xFFFFF000, 0x2000}), ""); // overflows 32 bits
    EXPECT_NE(regionProblem({1, 0x1000, 0xFFFFFFFF}), "");
}

// Only known memory types get lines; each region shown adds type, start and length lines before
// the closing " ".
TEST(BootloaderProtocol, DeviceInfoLines) {
    QByteArray query = reply({{0, 0x02}, {1, 58}, {2, 1}, {57, 0x01}});
    putRegion(query, 0, 1, 0x1000, 0x7000);
    putRegion(query, 2, 5, 0x2000, 0x10); // "Other" is not shown
    putRegion(query, 3, 9, 0x2000, 0x10); // nor an unknown type
    const QStringList expected{"-----> DEVICE INFO <-----",       "Packet Data Field Size:3A",
                               "Bytes Per Address:     01",       "Version Flag:          01",
                               "Memory Type:           Program",  "Address start:         00001000",
                               "Address length:        00007000", " "};
    EXPECT_EQ(deviceInfoLines(query), expected);

    putRegion(query, 1, 3, 0x300000, 0x0E);
    const QStringList lines = deviceInfoLines(query);
    // Eight lines plus three for the Configuration region; it is region 1, so its lines follow
    // region 0's at 7 to 9.
    ASSERT_EQ(lines.size(), 11);
    EXPECT_EQ(lines[7], "Memory Type:           Configuration");
    EXPECT_EQ(lines[8], "Address start:         00300000");
}

// Little-endian fields of 16 bits at 1, 3 and 9 and of 32 bits at 5 and 11, then seven pairs of
// mask bytes from offset 15.
TEST(BootloaderProtocol, ExtendedDeviceInfoLines) {
    QByteArray ext = reply({{0, 0x0C}});
    qToLittleEndian<quint16>(0x1000, ext.data() + 1);
    qToLittleEndian<quint16>(0x0102, ext.data() + 3);
    qToLittleEndian<quint32>(0x1006, ext.data() + 5);
    qToLittleEndian<quint16>(0x600D, ext.data() + 9);
    qToLittleEndian<quint32>(64, ext.data() + 11);
    // Pair n holds 0xF0 + n then n, so Config7H at offset 28 reads 06; byte 15 is then overwritten
    // with 0xFF.
    for (int n = 0; n < 7; ++n) {
        ext[15 + 2 * n] = char(0xF0 + n);
        ext[16 + 2 * n] = char(n);
    }
    ext[15] = char(0xFF);
    const QStringList lines = extDeviceInfoLines(ext);
    ASSERT_EQ(lines.size(), 6 + 14);
    EXPECT_EQ(lines.mid(0, 7),
              (QStringList{"-----> Extended DEVICE INFO <-----", "Bootloader Size:       1000",
                           "Application Version:   0102", "Signature Address:     00001006",
                           "Signature Value:       600D", "Erase Page Size:       00000040",
                           "Config1L Mask:         FF"}));
    EXPECT_EQ(lines[7], "Config1H Mask:         00");
    EXPECT_EQ(lines[19], "Config7H Mask:         06");
}

// Counts round up and clamp the packet size: 0x7000 bytes at 58 give 495, and 174 bytes at 200
// (clamped to 58) give 3.
TEST(BootloaderProtocol, ReadPacketCount) {
    EXPECT_EQ(readPacketCount(0x1000, 0x8000, 58, 1), 495);
    EXPECT_EQ(readPacketCount(0x1000, 0x1000, 58, 1), 0);
    EXPECT_EQ(readPacketCount(0x1000, 0x8000, 0, 1), 0);
    EXPECT_EQ(readPacketCount(0x1000, 0x1000 + 58 * 3, 200, 1), 3);
}
