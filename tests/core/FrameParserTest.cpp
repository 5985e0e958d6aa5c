/*
 * Tests the receive path and the matching send format. Each fixture test appends bytes to an
 * RxQueue, then calls ProcessRxData with the message size. The parser looks for an FF FF sync pair
 * and reads the code and length byte. It asks the sink how many more bytes it needs, and
 * dispatches the frame only once they are all queued. Bytes outside frames build console lines
 * through the line callback, and the other callback is counted as dumps. The RxQueue tests pin its
 * capacity, wraparound, size cap and dump text, and the BuildPacket tests pin the FF FF code
 * length payload FE layout.
 */
#include "device/SerialProcesses.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace {

// Records every frame the parser dispatches; reads payloads the way the dispatcher does:
// codes below 0x80 are unknown to it (nothing read), others read their length byte's payload.
class RecordingSink : public PacketSink {
public:
    explicit RecordingSink(RxQueue& queue) : m_queue(queue) {}

    // For a known code this counts the payload plus its end marker, so F5 with length 3 needs 4
    // more bytes. Returning 0 for codes below 0x80 leaves their payload queued for the text path.
    int bytesNeeded(quint8 cmd, quint8 len) const override { return cmd < 0x80 ? 0 : len + 1; }
    void ProcessPacket(quint8 cmd, quint8 len) override {
        QByteArray frame(1, char(cmd));
        if (cmd >= 0x80) {
            for (int i = 0; i < len; ++i)
                frame.append(char(m_queue.GetQByte()));
            // The FE is read here so that the next sync search starts just after this frame.
            m_queue.GetQByte(); // end marker
        }
        frames.append(frame);
    }
    QList<QByteArray> frames; // code followed by the payload

private:
    RxQueue& m_queue;
};

struct ParserFixture : ::testing::Test {
    RxQueue queue;
    RecordingSink sink{queue};
    QStringList lines;
    int dumps = 0;
    // The parser takes queue and sink by reference, so both are declared above it; members are
    // built in declaration order, which means they exist before it does.
    FrameParser parser{queue, sink, [this](const QString& l) { lines << l; }, [this] { ++dumps; }};

    // Sets each test's queue capacity before any bytes are appended.
    void SetUp() override { queue.InitRxQueue(4096); }

    // One input report: its bytes, zero filled to 64, then the received-data message.
    void receiveReport(const QByteArray& bytes) {
        // Reports are fixed at 64 bytes, and the zero filling has to be consumed by the parser, as
        // the QCount check of 0 in the next test shows.
        QByteArray report = bytes.leftJustified(64, '\0');
        queue.append(report);
        parser.ProcessRxData(report.size());
    }
};

TEST_F(ParserFixture, AcknowledgementInAReportIsDispatchedAndTheFillingConsumed) {
    receiveReport(hexBytes("FF FF F0 01 00 FE"));
    ASSERT_EQ(sink.frames.size(), 1);
    EXPECT_EQ(sink.frames[0], hexBytes("F0 00"));
    EXPECT_EQ(queue.QCount(), 0);
    EXPECT_TRUE(lines.isEmpty());
    EXPECT_EQ(dumps, 2);
}

TEST_F(ParserFixture, TwoFramesInOneReportAreBothDispatched) {
    // F4 has length 2, so the sink needs 3 bytes (01 07 FE), and the second sync starts right
    // after.
    receiveReport(hexBytes("FF FF F4 02 01 07 FE FF FF F5 03 41 42 43 FE"));
    ASSERT_EQ(sink.frames.size(), 2);
    EXPECT_EQ(sink.frames[0], hexBytes("F4 01 07"));
    EXPECT_EQ(sink.frames[1], hexBytes("F5 41 42 43"));
}

TEST_F(ParserFixture, TextOutsideFramesBecomesConsoleLines) {
    // "OK" is emitted at its carriage return, while "half a " stays in the parser until "line\r"
    // arrives in a later report.
    receiveReport(QByteArray("OK\r") + hexBytes("FF FF F0 01 00 FE"));
    receiveReport(QByteArray("half a "));
    EXPECT_EQ(lines, QStringList{"OK"});
    receiveReport(QByteArray("line\r"));
    EXPECT_EQ(lines, (QStringList{"OK", "half a line"}));
    EXPECT_EQ(sink.frames.size(), 1);
}

TEST_F(ParserFixture, ASingleByteMessageProcessesNothing) {
    queue.append(hexBytes("41"));
    // A one-byte message is too short to parse, so its byte stays queued.
    parser.ProcessRxData(1);
    EXPECT_EQ(queue.QCount(), 1);
    EXPECT_EQ(dumps, 2);
}

TEST_F(ParserFixture, HeaderSplitAcrossReportsCompletesWithTheNextReport) {
    // 61 zeros plus FF FF F7 fill exactly 64 bytes, so the length byte only arrives in the next
    // report and the parser must keep its found-sync state across calls.
    QByteArray first(61, '\0');
    first += hexBytes("FF FF F7");
    queue.append(first);
    parser.ProcessRxData(64);
    EXPECT_TRUE(sink.frames.isEmpty());
    EXPECT_TRUE(parser.SyncFound());

    receiveReport(hexBytes("04 00 41 42 43 FE"));
    ASSERT_EQ(sink.frames.size(), 1);
    EXPECT_EQ(sink.frames[0], hexBytes("F7 00 41 42 43"));
    EXPECT_EQ(queue.QCount(), 0);
}

TEST_F(ParserFixture, PayloadSplitAcrossReportsIsNotReadPastTheUnreadBytes) {
    // 54 + 4 + 6 = 64 bytes. Length 8 needs 9 more bytes, but only 6 are queued, so the parser
    // keeps the header read and leaves those 6 bytes unread.
    QByteArray first(54, '\0');
    first += hexBytes("FF FF F5 08") + QByteArray("ABCDEF"); // 6 of 8 payload bytes
    queue.append(first);
    parser.ProcessRxData(64);
    EXPECT_TRUE(sink.frames.isEmpty());
    EXPECT_TRUE(parser.HeaderRead());
    EXPECT_EQ(queue.QCount(), 6);

    receiveReport(QByteArray("GH") + hexBytes("FE"));
    ASSERT_EQ(sink.frames.size(), 1);
    EXPECT_EQ(sink.frames[0], hexBytes("F5") + QByteArray("ABCDEFGH"));
    EXPECT_EQ(queue.QCount(), 0);
}

TEST_F(ParserFixture, LoneSyncByteWaitsForItsPartner) {
    queue.append(hexBytes("41 42 43 FF"));
    parser.ProcessRxData(4);
    EXPECT_EQ(queue.QCount(), 1);
    receiveReport(hexBytes("FF F0 01 00 FE"));
    ASSERT_EQ(sink.frames.size(), 1);
    EXPECT_EQ(sink.frames[0], hexBytes("F0 00"));
}

TEST_F(ParserFixture, UnknownCodeLeavesItsPayloadToTheTextPath) {
    // Code 0x30 is below 0x80, so the sink reads nothing, and 4F 4B 0D becomes the console line
    // "OK".
    receiveReport(hexBytes("FF FF 30 03 4F 4B 0D FE"));
    ASSERT_EQ(sink.frames.size(), 1);
    EXPECT_EQ(sink.frames[0], hexBytes("30"));
    // The length byte is consumed with the header; the payload reads as text.
    EXPECT_EQ(lines, QStringList{"OK"});
}

TEST_F(ParserFixture, DamagedLengthDoesNotSwallowTheNextFrame) {
    // The bytes after the dropped header are searched for the next frame: text among them is
    // skipped as the sync search skips it, never shown as a console line.
    const char* reports[] = {"FF FF F5 FA 00 00 FF FF F0 01 00 FE",
                             "FF FF F5 FA 4F 4B 0D FF FF F0 01 00 FE"};
    for (const char* report : reports) {
        sink.frames.clear();
        receiveReport(hexBytes(report));
        ASSERT_EQ(sink.frames.size(), 1) << report;
        EXPECT_EQ(sink.frames[0], hexBytes("F0 00"));
        EXPECT_TRUE(lines.isEmpty()) << report;
        EXPECT_EQ(queue.QCount(), 0);
    }
}

TEST_F(ParserFixture, ReportsOfASingleByteNeverFillTheQueue) {
    // Each message on its own is too short to parse; together they are parsed.
    for (int i = 0; i < 2 * 4096; ++i) {
        queue.append(QByteArray(1, 'A'));
        parser.ProcessRxData(1);
    }
    EXPECT_LE(queue.QCount(), 1);
    receiveReport(hexBytes("FF FF F0 01 00 FE"));
    ASSERT_EQ(sink.frames.size(), 1);
    EXPECT_EQ(sink.frames[0], hexBytes("F0 00"));
}

TEST_F(ParserFixture, TextWithoutCarriageReturnIsCutIntoLines) {
    const int max = FrameParser::MaxDebugLineLength;
    // 64-byte reports are sent until at least 2 × max + 100 bytes have gone out, so two full lines
    // are cut and a shorter remainder waits.
    for (int sent = 0; sent < 2 * max + 100; sent += 64)
        receiveReport(QByteArray(64, 'A'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QString(max, 'A'));
    EXPECT_EQ(lines[1], QString(max, 'A'));
    EXPECT_LT(parser.DebugLine().size(), max);
    receiveReport(QByteArray("\r"));
    EXPECT_EQ(lines.size(), 3);
    EXPECT_TRUE(parser.DebugLine().isEmpty());
}

TEST_F(ParserFixture, GarbageAndSyncRunsNeverHang) {
    // A report made only of sync bytes, then mixed sync and end markers, must not leave the parser
    // stuck.
    receiveReport(QByteArray(64, char(0xFF)));
    receiveReport(hexBytes("FF 00 FF 13 FE FE 81 90 FF FF"));
    receiveReport(hexBytes("FF FF F0 01 00 FE"));
    // Whatever the garbage did, the parser is back in step and the frame gets through.
    ASSERT_FALSE(sink.frames.isEmpty());
    EXPECT_EQ(sink.frames.back(), hexBytes("F0 00"));
}

TEST(RxQueue, NeverOverwritesUnreadBytes) {
    RxQueue queue;
    queue.InitRxQueue(8);
    // append returns how many bytes it accepted: with capacity 8, all 6 go in, then only 2 of the
    // next 4.
    EXPECT_EQ(queue.append("ABCDEF"), 6);
    EXPECT_EQ(queue.append("GHIJ"), 2);
    EXPECT_EQ(queue.QCount(), 8);
    EXPECT_EQ(queue.GetQByte(), 'A');
    // Reading one byte frees exactly one place, so only X of "XYZ" is taken.
    EXPECT_EQ(queue.append("XYZ"), 1);
    QByteArray read;
    while (queue.QCount() > 0)
        read.append(char(queue.GetQByte()));
    EXPECT_EQ(read, QByteArray("BCDEFGHX"));
}

TEST(RxQueue, WrapsAroundAndCountsAcrossTheEnd) {
    RxQueue queue;
    // abcd fills places 0–3 and three reads leave only d. Then e, f and g go to places 4, 0 and 1,
    // so the write place is 2, below the read place 3. That leaves 4 bytes unread, and
    // PeekQByte(0) would be d.
    queue.InitRxQueue(4); // five positions
    queue.append("abcd");
    queue.GetQByte();
    queue.GetQByte();
    queue.GetQByte();
    queue.append("efg");
    EXPECT_LT(queue.RxTailPtr(), queue.RxHeadPtr());
    EXPECT_EQ(queue.QCount(), 4);
    EXPECT_EQ(queue.PeekQByte(1), 'e');
    EXPECT_EQ(queue.PeekQByte(3), 'g');
}

TEST(RxQueue, RequestedSizeIsCapped) {
    RxQueue queue;
    queue.InitRxQueue(10000);
    // A request of 10000 is capped at 8192.
    EXPECT_EQ(queue.RxQueueSize(), 8192);
}

TEST(RxQueue, DumpShowsUnreadBytesInTheLogFormat) {
    RxQueue queue;
    queue.InitRxQueue(4096);
    queue.append(QByteArray(14, '\0'));
    for (int i = 0; i < 14; ++i)
        queue.GetQByte();
    queue.append(QByteArray("AB") + hexBytes("FF 0D"));
    // After 14 bytes are read, the head is 14 and the tail is 18. Each unread byte is listed as
    // hex, @ and the raw character, and then the characters alone are joined by dashes.
    const QByteArray expected = "RxHeadPtr=14  RxTailPtr=18\r\n"
                                "41@A -42@B -\r\n"
                                "FF@\xFF -0D@\r -"
                                "---------------------------------\r\n"
                                "A-B-\r\n"
                                "=================================\r\n\r\n";
    EXPECT_EQ(queue.DumpQ(), expected);
}

TEST(RxQueue, DumpOfWrappedBytesHasNoEntries) {
    RxQueue queue;
    queue.InitRxQueue(4);
    queue.append("abcd");
    for (int i = 0; i < 4; ++i)
        queue.GetQByte();
    queue.append("xy");
    // After wrapping, x sits at place 4 and y at place 0, so the tail (1) is below the head (4).
    // The dump then lists no entries between its separators.
    EXPECT_EQ(queue.DumpQ(), QByteArray("RxHeadPtr=4  RxTailPtr=1\r\n"
                                        "---------------------------------\r\n"
                                        "\r\n"
                                        "=================================\r\n\r\n"));
}

TEST(BuildPacket, FramesCodeLengthPayloadAndEndMarker) {
    // An empty payload still gets a length byte of 00 and the end marker.
    EXPECT_EQ(BuildPacket(0xF7, QByteArray(1, '\0')), hexBytes("FF FF F7 01 00 FE"));
    EXPECT_EQ(BuildPacket(0x20, hexBytes("00 11")), hexBytes("FF FF 20 02 00 11 FE"));
    EXPECT_EQ(BuildPacket(0x30, QByteArray()), hexBytes("FF FF 30 00 FE"));
}

} // namespace
