/*
 * Tests for the simulated board, sim::VirtualController, driven the way a host drives it: each
 * test writes 65-byte output reports (report ID 0 plus a frame) through receiveReport and checks
 * the returned Response, that is the 64-byte input reports, delay, detach and write-failure flags,
 * together with the board state it exposes. A frame is two FF sync bytes, a code, a length, that
 * many payload bytes and an FE end marker. The helpers build reports from spaced hex and pull
 * frames back out. Most tests start from a fresh board, and the later ones switch on a member of
 * board.faults to check one injected misbehaviour.
 */
#include "sim/VirtualController.h"

#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>

using sim::Bytes;
using sim::Frame;
using sim::VirtualController;

namespace {

// Copies Qt bytes into the simulator's byte vector so they compare directly with what
// receiveReport returns.
Bytes bytesOf(const QByteArray& bytes) {
    return Bytes(bytes.begin(), bytes.end());
}

// Turns the spaced hex used throughout into Bytes by way of the shared hexBytes helper.
Bytes wire(const char* spacedHex) {
    return bytesOf(hexBytes(spacedHex));
}

// The output report the host writes for `frameHex`: report ID 0, the frame, zeros up to 65.
Bytes outputReport(const char* frameHex) {
    // Starts with report ID 0 and then pads to 65. For the six-byte frame "FF FF F7 01 00 FE" that
    // gives 1 + 6 bytes followed by 58 zeros.
    Bytes report{0x00};
    const Bytes frame = wire(frameHex);
    report.insert(report.end(), frame.begin(), frame.end());
    report.resize(65, 0);
    return report;
}

// The frame bytes at the start of an input report, after checking that it is 64 bytes and
// zero filled behind the frame. Empty when the report does not start with a whole frame.
Bytes frameAtStart(const Bytes& report) {
    // Input reports carry no report ID, so they are one byte shorter than the 65-byte output
    // reports.
    EXPECT_EQ(report.size(), 64u);
    Frame frame;
    // A failed decode returns an empty vector, so a comparison with the expected frames fails and
    // shows the report as frameless.
    if (!sim::decodeFrame(report, &frame)) return {};
    // Re-encoding gives the frame's exact length, which marks where the zero padding must begin. A
    // flash dump line of 2 sync + code + length + 16 data + end marker comes to 21 bytes.
    const Bytes bytes = sim::encodeFrame(frame);
    EXPECT_TRUE(std::all_of(report.begin() + std::ptrdiff_t(bytes.size()), report.end(),
                            [](std::uint8_t b) { return b == 0; }))
        << "not zero filled behind the frame";
    return bytes;
}

// One entry per report, in order. A frameless report yields an empty entry, so it is never
// silently skipped.
std::vector<Bytes> replyFrames(const sim::Response& response) {
    std::vector<Bytes> frames;
    for (const Bytes& report : response.reports)
        frames.push_back(frameAtStart(report));
    return frames;
}

// The two standard replies: code F0 acknowledges and F1 refuses. Each carries one zero payload
// byte.
const char* const Ack = "FF FF F0 01 00 FE";
const char* const Nak = "FF FF F1 01 00 FE";

// A request frame in hex and the frames the board must send back, in order. An empty list means
// the request must go unanswered.
struct RequestCase {
    const char* request;
    std::vector<const char*> replies;
};

TEST(VirtualControllerTest, AnswersEachRequestWithItsFrames) {
    const RequestCase cases[] = {
        // board type: one uninterpreted byte, then "Vorel Ctrl 1"
        {"FF FF F7 01 00 FE", {"FF FF F7 0D 00 56 6F 72 65 6C 20 43 74 72 6C 20 31 FE"}},
        {"FF FF F5 01 00 FE", {"FF FF F5 08 56 44 30 30 30 30 30 31 FE"}}, // "VD000001"
        {"FF FF F4 01 00 FE", {"FF FF F4 02 01 00 FE"}},
        {"FF FF F3 01 00 FE", {"FF FF F3 02 03 00 FE"}},
        {"FF FF FA 01 00 FE", {Ack}},
        {"FF FF FB 01 00 FE", {Ack}},
        {"FF FF FC 01 00 FE", {Ack}},
        {"FF FF FD 01 00 FE", {Ack}},
        {"FF FF EF 01 00 FE", {Ack}},
        {"FF FF 24 01 00 FE", {Ack}},
        {"FF FF 23 04 12 34 56 78 FE", {Ack}},
        {"FF FF 22 01 00 FE", {}}, // nothing stored yet
        {"FF FF 25 01 00 FE", {}},
        {"FF FF 20 02 02 20 FE", {}},
        {"FF FF 21 02 02 02 FE", {}},
        {"FF FF 26 02 90 00 FE", {}},
        {"FF FF 27 02 14 00 FE", {}},
        {"FF FF 30 00 FE", {}}, // unknown code
        {"FF FF F9 01 00 FE",
         {"FF FF F9 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FE",
          // the serial number kept in flash at 0x10
          "FF FF F9 10 56 44 30 30 30 30 30 31 FF FF FF FF FF FF FF FF FE",
          "FF FF F9 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FE",
          "FF FF F9 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FE"}},
    };
    // A new board per case keeps script, flash and counters from leaking between cases, so the
    // script read (22) sees nothing stored.
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.request);
        VirtualController board;
        const sim::Response response = board.receiveReport(outputReport(c.request));
        std::vector<Bytes> expected;
        for (const char* reply : c.replies)
            expected.push_back(wire(reply));
        EXPECT_EQ(replyFrames(response), expected);
        EXPECT_EQ(response.delayMs, 0);
        EXPECT_FALSE(response.detach);
        EXPECT_FALSE(response.writeFails);
        // Every frame that decodes is logged once in received, whether or not it is answered, and
        // that includes the unknown code 30.
        ASSERT_EQ(board.received.size(), 1u);
        Frame sent;
        ASSERT_TRUE(sim::decodeFrame(wire(c.request), &sent));
        EXPECT_EQ(board.received[0], sent);
    }
}

TEST(VirtualControllerTest, IgnoresReportsWithoutAFrame) {
    const char* const noFrames[] = {
        "",                  // all zeros
        "4F 4B 0D",          // text
        "FF FF F7 08 00 FE", // length runs past the end marker
        "FF F7 01 00 FE",    // one sync byte
    };
    // One board handles every input, so reportsReceived below counts all five reports, while
    // received stays empty because none of them yielded a frame.
    VirtualController board;
    for (const char* bytes : noFrames) {
        SCOPED_TRACE(bytes);
        EXPECT_TRUE(board.receiveReport(outputReport(bytes)).reports.empty());
    }
    // Report ID 1 with a valid frame is ignored as well, so only report ID 0 carries frames.
    Bytes otherReportId = outputReport("FF FF F7 01 00 FE");
    otherReportId[0] = 0x01;
    EXPECT_TRUE(board.receiveReport(otherReportId).reports.empty());
    EXPECT_TRUE(board.received.empty());
    EXPECT_EQ(board.reportsReceived, 5);
}

TEST(VirtualControllerTest, TracksMotorsAndLeds) {
    // The last motor frame wins (0x08). The LED frame with payload 03 02 leaves 2 at index 2 of
    // leds. The frame for LED 9 lands in no slot and appears only in the received log.
    VirtualController board;
    for (const char* frame :
         {"FF FF 20 02 00 20 FE", "FF FF 20 02 00 88 FE", "FF FF 21 02 03 02 FE",
          "FF FF 26 02 90 00 FE", "FF FF 27 02 14 00 FE", "FF FF 21 02 09 02 FE",
          "FF FF 20 02 00 08 FE"})
        board.receiveReport(outputReport(frame));
    EXPECT_EQ(board.motorByte, 0x08);
    EXPECT_EQ(board.leds, (std::array<std::uint8_t, 4>{0, 0, 2, 0}));
    EXPECT_EQ(board.ledFlashing, (std::array<std::uint8_t, 2>{0x90, 0x00}));
    EXPECT_EQ(board.ledPulsing, (std::array<std::uint8_t, 2>{0x14, 0x00}));
    ASSERT_EQ(board.received.size(), 7u);
    EXPECT_EQ(board.received[5], (Frame{sim::cmdLED, {0x09, 0x02}})); // LED 9: logged only
}

TEST(VirtualControllerTest, SetSerialNumberIsReportedAndKeptInFlash) {
    // The serial number set here is reported by the serial query (F5) and written to the second
    // flash dump line, behind which the line reads as FF.
    VirtualController board;
    EXPECT_EQ(
        replyFrames(board.receiveReport(outputReport("FF FF F6 08 41 42 31 32 33 34 35 36 FE"))),
        std::vector<Bytes>{wire(Ack)});
    EXPECT_EQ(replyFrames(board.receiveReport(outputReport("FF FF F5 01 00 FE"))),
              std::vector<Bytes>{wire("FF FF F5 08 41 42 31 32 33 34 35 36 FE")});
    const std::vector<Bytes> dump =
        replyFrames(board.receiveReport(outputReport("FF FF F9 01 00 FE")));
    ASSERT_EQ(dump.size(), 4u);
    EXPECT_EQ(dump[1], wire("FF FF F9 10 41 42 31 32 33 34 35 36 FF FF FF FF FF FF FF FF FE"));

    // Anything but eight characters is refused and changes nothing.
    EXPECT_EQ(replyFrames(board.receiveReport(outputReport("FF FF F6 03 41 42 43 FE"))),
              std::vector<Bytes>{wire(Nak)});
    EXPECT_EQ(board.identity.serialNumber, "AB123456");
}

TEST(VirtualControllerTest, ScriptMemoryStoresRetrievesAndFillsUp) {
    VirtualController board;
    // Two slots make the overflow easy to reach. Values are assembled big-endian: 01 02 03 04
    // becomes 0x01020304.
    board.scriptCapacity = 2;
    const auto send = [&board](const char* frame) {
        return replyFrames(board.receiveReport(outputReport(frame)));
    };
    EXPECT_EQ(send("FF FF 23 04 01 02 03 04 FE"), std::vector<Bytes>{wire(Ack)});
    EXPECT_EQ(send("FF FF 23 04 FF FE 00 80 FE"), std::vector<Bytes>{wire(Ack)});
    EXPECT_EQ(send("FF FF 23 04 AA AA AA AA FE"), std::vector<Bytes>{wire(Nak)}); // full
    // A payload shorter than four bytes is refused and stores nothing.
    EXPECT_EQ(send("FF FF 23 02 01 02 FE"), std::vector<Bytes>{wire(Nak)});       // short value
    EXPECT_EQ(board.script, (std::vector<std::uint32_t>{0x01020304, 0xFFFE0080}));
    // Reading the script back gives one frame per stored value, in store order.
    EXPECT_EQ(send("FF FF 22 01 00 FE"), (std::vector<Bytes>{wire("FF FF 22 04 01 02 03 04 FE"),
                                                             wire("FF FF 22 04 FF FE 00 80 FE")}));

    // Code 24 clears the script, after which storing starts again from an empty list.
    EXPECT_EQ(send("FF FF 24 01 00 FE"), std::vector<Bytes>{wire(Ack)});
    EXPECT_TRUE(board.script.empty());
    EXPECT_EQ(send("FF FF 23 04 00 00 00 07 FE"), std::vector<Bytes>{wire(Ack)});
    EXPECT_EQ(send("FF FF 22 01 00 FE"), std::vector<Bytes>{wire("FF FF 22 04 00 00 00 07 FE")});
}

TEST(VirtualControllerTest, ScriptMemoryHoldsSixtyValuesAndRecordsTheStart) {
    VirtualController board;
    const auto send = [&board](const char* frame) {
        return replyFrames(board.receiveReport(outputReport(frame)));
    };
    // With the default capacity the 61st value is refused.
    for (int i = 0; i < 60; ++i)
        ASSERT_EQ(send("FF FF 23 04 90 00 00 00 FE"), std::vector<Bytes>{wire(Ack)}) << i;
    EXPECT_EQ(send("FF FF 23 04 90 00 00 00 FE"), std::vector<Bytes>{wire(Nak)});
    EXPECT_EQ(board.script.size(), 60u);

    // Code 25 only sets scriptStarted, and code 24 clears that flag along with the script.
    EXPECT_TRUE(send("FF FF 25 01 00 FE").empty()); // the start gets no reply
    EXPECT_TRUE(board.scriptStarted);
    send("FF FF 24 01 00 FE");
    EXPECT_FALSE(board.scriptStarted);
}

TEST(VirtualControllerTest, FlashDumpSendsTheConfiguredNumberOfLines) {
    VirtualController board;
    // By default a dump sends four lines, as in the first test. Here there are twenty, and the
    // lines past the modelled flash come back as all FF.
    board.flashDumpReplies = 20; // runs past the modelled flash, which reads as erased
    const std::vector<Bytes> dump =
        replyFrames(board.receiveReport(outputReport("FF FF F9 01 00 FE")));
    ASSERT_EQ(dump.size(), 20u);
    EXPECT_EQ(dump[19], wire("FF FF F9 10 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FE"));
}

TEST(VirtualControllerTest, BootloaderModeDetachesWithoutAnswer) {
    VirtualController board;
    const sim::Response response = board.receiveReport(outputReport("FF FF EC 01 00 FE"));
    EXPECT_TRUE(response.detach);
    EXPECT_TRUE(response.reports.empty());
    EXPECT_TRUE(board.bootloaderModeRequested);
}

TEST(VirtualControllerTest, SplitFramesPutTheHeadAtTheEndOfTheFirstReport) {
    VirtualController board;
    // The frame is split after its first three bytes. The first report has 61 zeros followed by FF
    // FF F4 (64 bytes), and the second starts with the remaining 4 bytes followed by zeros up to
    // 64.
    board.faults.splitFrames = true;
    const sim::Response response = board.receiveReport(outputReport("FF FF F4 01 00 FE"));
    ASSERT_EQ(response.reports.size(), 2u);
    Bytes first(61, 0);
    for (std::uint8_t b : wire("FF FF F4"))
        first.push_back(b);
    Bytes second = wire("02 01 00 FE");
    second.resize(64, 0);
    EXPECT_EQ(response.reports[0], first);
    EXPECT_EQ(response.reports[1], second);
}

TEST(VirtualControllerTest, TextLineGoesInAReportOfItsOwnBeforeEachReply) {
    VirtualController board;
    // The text line gets a padded report of its own ahead of every reply frame, so two dump lines
    // turn into four reports.
    board.faults.textBefore = "OK\r";
    board.flashDumpReplies = 2;
    const sim::Response response = board.receiveReport(outputReport("FF FF F9 01 00 FE"));
    ASSERT_EQ(response.reports.size(), 4u);
    Bytes text = wire("4F 4B 0D");
    text.resize(64, 0);
    EXPECT_EQ(response.reports[0], text);
    EXPECT_EQ(frameAtStart(response.reports[1]).size(), 21u);
    EXPECT_EQ(response.reports[2], text);
    EXPECT_EQ(frameAtStart(response.reports[3]).size(), 21u);
}

TEST(VirtualControllerTest, NakAllRefusesWhatWouldBeAcknowledged) {
    VirtualController board;
    // Only replies that would be an Ack are turned into a Nak. A query with data (F4) is still
    // answered normally.
    board.faults.nakAll = true;
    for (const char* request :
         {"FF FF FB 01 00 FE", "FF FF 24 01 00 FE", "FF FF 23 04 00 00 00 01 FE"})
        EXPECT_EQ(replyFrames(board.receiveReport(outputReport(request))),
                  std::vector<Bytes>{wire(Nak)})
            << request;
    EXPECT_EQ(replyFrames(board.receiveReport(outputReport("FF FF F4 01 00 FE"))),
              std::vector<Bytes>{wire("FF FF F4 02 01 00 FE")});
}

TEST(VirtualControllerTest, SilentBoardTakesCommandsButNeverAnswers) {
    VirtualController board;
    // Commands still take effect, being logged and stored, but no reports come back.
    board.faults.silent = true;
    EXPECT_TRUE(board.receiveReport(outputReport("FF FF F7 01 00 FE")).reports.empty());
    EXPECT_TRUE(board.receiveReport(outputReport("FF FF 23 04 00 00 00 01 FE")).reports.empty());
    EXPECT_EQ(board.received.size(), 2u);
    EXPECT_EQ(board.script.size(), 1u);
}

TEST(VirtualControllerTest, DropCountsOnlyRequestsThatCallForAnAnswer) {
    VirtualController board;
    // The motor frame gets no reply and so leaves the counter alone. The first board-type query
    // then uses the single drop, and the second query is answered.
    board.faults.dropNextReplies = 1;
    EXPECT_TRUE(board.receiveReport(outputReport("FF FF 20 02 01 10 FE")).reports.empty());
    EXPECT_TRUE(board.receiveReport(outputReport("FF FF F7 01 00 FE")).reports.empty());
    EXPECT_EQ(board.receiveReport(outputReport("FF FF F7 01 00 FE")).reports.size(), 1u);
    EXPECT_EQ(board.faults.dropNextReplies, 0);
}

TEST(VirtualControllerTest, DelayedRepliesCarryTheirDelay) {
    VirtualController board;
    board.faults.replyDelayMs = 250;
    const sim::Response response = board.receiveReport(outputReport("FF FF F7 01 00 FE"));
    EXPECT_EQ(response.delayMs, 250);
    EXPECT_EQ(response.reports.size(), 1u);
}

TEST(VirtualControllerTest, UnplugsAfterTheConfiguredReportStillAnsweringIt) {
    VirtualController board;
    // The second report is still answered, and its response also asks the host to detach.
    board.faults.unplugAfterReports = 2;
    EXPECT_FALSE(board.receiveReport(outputReport("FF FF F7 01 00 FE")).detach);
    const sim::Response second = board.receiveReport(outputReport("FF FF F5 01 00 FE"));
    EXPECT_TRUE(second.detach);
    EXPECT_EQ(second.reports.size(), 1u);
}

TEST(VirtualControllerTest, ChosenFramesHaveTheirRepliesHeldOrLostOrTheirWritesFail) {
    const char* const store = "FF FF 23 04 00 00 00 01 FE";
    const struct {
        const char* name;
        // Applied to a fresh board's faults before any store frame is offered.
        std::function<void(VirtualController::Faults&)> fault;
        // Per offer of the store frame: write fails, replies sent, delay of the reply.
        std::vector<std::tuple<bool, std::size_t, int>> offers;
        std::size_t stored;
    } cases[] = {
        {"second reply held",
         [](auto& f) {
             // The second member picks which offer of that code is affected: here the second store
             // waits 300 ms, while the first and third are answered at once.
             f.heldReply = {sim::cmdScriptStoreLine, 2};
             f.heldReplyMs = 300;
         },
         {{false, 1, 0}, {false, 1, 300}, {false, 1, 0}},
         3},
        {"first two replies lost",
         [](auto& f) {
             // Offers 1 through 2 lose their Ack, but their values are still stored, which is why
             // stored is 3.
             f.lostReply = {sim::cmdScriptStoreLine, 1, 2};
         },
         {{false, 0, 0}, {false, 0, 0}, {false, 1, 0}},
         3},
        {"second write fails",
         [](auto& f) {
             // The failing second write is not taken at all, so only two values are stored.
             f.failedWrite = {sim::cmdScriptStoreLine, 2};
         },
         {{false, 1, 0}, {true, 0, 0}, {false, 1, 0}},
         2},
        {"another code picked",
         [](auto& f) {
             // A fault aimed at a different code leaves the store frame untouched.
             f.lostReply = {sim::cmdScriptInit, 1};
         },
         {{false, 1, 0}},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualController board;
        c.fault(board.faults);
        // Each tuple checks one offer of the store frame, in order.
        for (const auto& [fails, replies, delay] : c.offers) {
            const sim::Response response = board.receiveReport(outputReport(store));
            EXPECT_EQ(response.writeFails, fails);
            EXPECT_EQ(response.reports.size(), replies);
            EXPECT_EQ(response.delayMs, delay);
        }
        EXPECT_EQ(board.script.size(), c.stored);
    }
}

TEST(VirtualControllerTest, RefusedValueAndDoubleStore) {
    VirtualController board;
    // The refused value gets a Nak and is not stored. storesTwice puts each accepted value in
    // twice, which gives 1, 1, 3, 3.
    board.faults.refusedValue = 0x00000002;
    board.faults.storesTwice = true;
    const auto send = [&board](const char* frame) {
        return replyFrames(board.receiveReport(outputReport(frame)));
    };
    EXPECT_EQ(send("FF FF 23 04 00 00 00 01 FE"), std::vector<Bytes>{wire(Ack)});
    EXPECT_EQ(send("FF FF 23 04 00 00 00 02 FE"), std::vector<Bytes>{wire(Nak)});
    EXPECT_EQ(send("FF FF 23 04 00 00 00 03 FE"), std::vector<Bytes>{wire(Ack)});
    EXPECT_EQ(board.script, (std::vector<std::uint32_t>{1, 1, 3, 3}));
}

TEST(VirtualControllerTest, FailingWriteTakesNothing) {
    VirtualController board;
    board.faults.failWrites = true;
    // A failing write never reaches the board: no frame is logged, no value is stored and the
    // report is not counted.
    const sim::Response response = board.receiveReport(outputReport("FF FF 23 04 00 00 00 01 FE"));
    EXPECT_TRUE(response.writeFails);
    EXPECT_TRUE(response.reports.empty());
    EXPECT_TRUE(board.received.empty());
    EXPECT_TRUE(board.script.empty());
    EXPECT_EQ(board.reportsReceived, 0);
}

} // namespace
