/*
 * Drives the link's packet dispatcher through a fixture board that is plugged in, reserved as the
 * active device and left with its poll timer stopped, so the frames each test hands over are the
 * only input. A frame is built as FF FF, a code, a length byte, the payload and FE. `receive`
 * passes one frame to the board and waits until the link's receive queue is empty. `awaitReplies`
 * puts a request on the wire when a reply must count as answered; without one, the dispatcher
 * treats the reply as a stray. Results are read from the status bar panels, the console lines, the
 * link's fields and its signals.
 */
#include "tests/core/CoreFixture.h"

#include "device/PacketDispatcher.h"

#include <QCoreApplication>

namespace {

// A connected board whose replies the test writes by hand.
class Dispatcher : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        // Every test here starts from this state, so the handshake runs only when a test calls
        // OnDeviceConnect itself.
        startWithAttachedBoard();
    }

    // Sends one report and handles events until the board's last request has been written
    // and the queue is drained.
    void receive(const QByteArray& frame) {
        board->sendReport(frame);
        // The queue empties once the dispatcher has taken the frame out. Waiting on that, rather
        // than on a fixed number of event passes, keeps the tests free of timing.
        processEventsUntil([&] { return link().rxQueue().QCount() == 0; });
        // Without this pass, the checks could run before the posted messages reach the console,
        // the panels or the prompts.
        QCoreApplication::processEvents(); // messages the dispatcher posted
    }
    QByteArray lastFrameWritten() const {
        // Each written report starts with its report ID. mid(1, 6) skips the ID and keeps the six
        // bytes of a request frame, and an empty list gives an empty array instead of a failure.
        return board->written.isEmpty() ? QByteArray() : board->written.last().mid(1, 6);
    }
};

TEST_F(Dispatcher, HandshakeRepliesFillTheIdentityAndAskForTheNext) {
    // Index 0 is the slot of the attached board here. The call writes the first handshake request,
    // the board-type query, checked on the next line.
    link().OnDeviceConnect(0);
    EXPECT_EQ(lastFrameWritten(), hexBytes("FF FF F7 01 00 FE"));
    // The length byte 0D is 13: the 00 byte and the 12 characters of "Vorel Ctrl 1".
    receive(hexBytes("FF FF F7 0D 00") + "Vorel Ctrl 1" + hexBytes("FE"));
    EXPECT_EQ(panel(0), "Board Type: Vorel Ctrl 1");
    EXPECT_EQ(link().FixtureType, ftyVorel1);
    EXPECT_TRUE(link().HIDDeviceList.initDone(link().ActiveDeviceIndex));
    // Each accepted reply writes the next request at once, in this order: board type, serial
    // number, firmware version, API level.
    EXPECT_EQ(lastFrameWritten(), hexBytes("FF FF F5 01 00 FE"));

    // Only digits and letters of the serial number are kept.
    receive(hexBytes("FF FF F5 07") + "AB-12 x" + hexBytes("FE"));
    EXPECT_EQ(link().SerialNumberStr, "S/N: AB12x");
    EXPECT_EQ(lastFrameWritten(), hexBytes("FF FF F4 01 00 FE"));

    // The payload 01 07 gives the two parts of the version, shown as "1.7".
    receive(hexBytes("FF FF F4 02 01 07 FE"));
    EXPECT_EQ(link().FirmwareVerStr, "Firmware Ver: 1.7");
    EXPECT_EQ(panel(1), "S/N: AB12x Firmware Ver: 1.7");
    EXPECT_EQ(lastFrameWritten(), hexBytes("FF FF F3 01 00 FE"));

    // An API level of 3 is accepted without a prompt and ends the handshake.
    receive(hexBytes("FF FF F3 02 03 00 FE"));
    EXPECT_EQ(panel(0), "Connection complete");
    EXPECT_FALSE(link().handshakeRunning());
    // Four reports in all: the connection request and the three requests it led to. The last reply
    // asks for nothing more.
    EXPECT_EQ(board->written.size(), 4);
}

TEST_F(Dispatcher, BoardTypeDecisionNeedsTheExactText) {
    const struct {
        const char* board;
        TFixtureType type;
    } cases[] = {{"Vorel Ctrl 1", ftyVorel1}, {"Vorel Ctrl 2", ftyVorel2},
                 {"Vorel Ctrl 12", ftyNONE},  {"Vorel Ctrl 23", ftyNONE},
                 {"Vorel Ctrl", ftyNONE},     {"", ftyNONE}};
    // "Vorel Ctrl 12" and "Vorel Ctrl 23" start with accepted names, yet both give ftyNONE, so the
    // match is on the whole text and not on a prefix.
    for (const auto& c : cases)
        EXPECT_EQ(dispatch::boardTypeDecision(QString("Board Type: ") + c.board), c.type)
            << c.board;
}

TEST_F(Dispatcher, UnrecognisedBoardTypeIsReportedAndNotContinued) {
    link().OnDeviceConnect(0);
    // The length byte 0E is 14: the 00 byte and the 13 characters of the name.
    receive(hexBytes("FF FF F7 0E 00") + "Vorel Ctrl 12" + hexBytes("FE"));
    EXPECT_EQ(link().FixtureType, ftyNONE);
    EXPECT_EQ(panel(1), "Unrecognized USB system");
    EXPECT_FALSE(link().HIDDeviceList.initDone(link().ActiveDeviceIndex));
    EXPECT_EQ(board->written.size(), 1); // the connection request only
}

TEST_F(Dispatcher, LowApiLevelWarnsOncePerConnectionWithoutBlocking) {
    // Five F3 replies come below (one, three repeats, then one more), so the request awaits five
    // and none of them is a stray.
    awaitReplies(link(), {cmdGetAPILevel}, 5);
    // The payload 02 05 sets the USB level to 2 and APILevel_BTLE to 5. A USB level under 3 gives
    // the warning.
    receive(hexBytes("FF FF F3 02 02 05 FE"));
    EXPECT_EQ(link().APILevel_USB(), 2);
    EXPECT_EQ(link().APILevel_BTLE, 5);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].kind, platform::Prompts::Kind::Confirmation);
    EXPECT_EQ(prompts.shown[0].text, "The USB API Level must be at least 3");
    EXPECT_FALSE(prompts.shown[0].blocking);

    // A board repeating the reply gets no further box while it stays attached.
    for (int i = 0; i < 3; ++i)
        receive(hexBytes("FF FF F3 02 02 00 FE"));
    receive(hexBytes("FF FF F3 02 03 00 FE"));
    EXPECT_EQ(link().APILevel_USB(), 3);
    EXPECT_EQ(prompts.shown.size(), 1u);

    // The next attachment is a new connection, warned again.
    backend->unplug(board);
    board = backend->plug(BoardVendorId, BoardProductId);
    // Waiting for both shows that the old connection was ended and that the new board was
    // reserved.
    ASSERT_TRUE(processEventsUntil([&] {
        return core->console.lines().contains("Vorel Controller 1 unplugged") &&
               link().ActiveDevice != nullptr;
    }));
    // Stopping the poll timer, as the fixture does, keeps the program from running a handshake of
    // its own on the new board.
    link().timerInterval().stop();
    awaitReplies(link(), {cmdGetAPILevel});
    // Level 1 is below 3, so the new connection warns again and a second prompt is recorded.
    receive(hexBytes("FF FF F3 02 01 00 FE"));
    EXPECT_EQ(prompts.shown.size(), 2u);
}

TEST_F(Dispatcher, ARepliesNoRequestAwaitsIsAStrayThatChangesNothing) {
    const struct {
        const char* name;
        std::vector<quint8> awaited; // empty: nothing on the wire
        QByteArray reply;
        const char* line;
    } cases[] = {
        {"low API level",
         {},
         hexBytes("FF FF F3 02 01 00 FE"),
         "Stray reply F3 ignored (no request awaits a reply)"},
        {"board type",
         {cmdACK, cmdNAK},
         hexBytes("FF FF F7 0D 00") + "Vorel Ctrl 1" + hexBytes("FE"),
         "Stray reply F7 ignored (awaiting a reply to F0)"},
        {"serial number",
         {},
         hexBytes("FF FF F5 02 41 42 FE"),
         "Stray reply F5 ignored (no request awaits a reply)"},
        {"script value",
         {},
         hexBytes("FF FF 22 04 90 01 00 00 FE"),
         "Stray reply 22 ignored (no request awaits a reply)"},
    };
    // Collects every control value that is signalled, so the end of the test can show that no
    // stray reply was turned into one.
    QList<quint32> values;
    QObject::connect(&link(), &DeviceLink::controlValueReceived,
                     [&](quint32 value) { values << value; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<ControllerExchange::Id> request;
        // The "board type" case awaits ACK or NAK, so the first code of its request, F0, appears
        // in the logged reason.
        if (!c.awaited.empty()) request = awaitReplies(link(), c.awaited);
        const QString panel0 = panel(0);
        const QString serialNumber = link().SerialNumberStr;
        receive(c.reply + hexBytes("4F 4B 0D")); // and a text line after it
        EXPECT_EQ(core->console.lines().mid(core->console.lines().size() - 2),
                  (QStringList{c.line, "OK"}));
        EXPECT_EQ(panel(0), panel0);
        EXPECT_EQ(link().FixtureType, ftyNONE);
        EXPECT_FALSE(link().HIDDeviceList.initDone(link().ActiveDeviceIndex));
        EXPECT_EQ(link().APILevel_USB(), 1);
        EXPECT_EQ(link().SerialNumberStr, serialNumber);
        EXPECT_TRUE(prompts.shown.empty());
        // A stray must not end the request that is on the wire. When nothing is awaited, both
        // sides are empty.
        EXPECT_EQ(link().exchange().currentId(), request) << "the awaited request is still on";
        // Cancelling frees the wire, so the next case starts with no request.
        if (request) link().exchange().cancel(*request);
    }
    EXPECT_TRUE(values.isEmpty());
}

// The answer to a command that waits for nothing (Test #1, Set S/N): shown where the user looks,
// handed to nobody, whatever request is on the wire.
TEST_F(Dispatcher, AckOrNakThatNoRequestAwaitsIsShownAndChangesNothingElse) {
    const struct {
        const char* name;
        std::vector<quint8> awaited; // empty: nothing on the wire
        QByteArray reply;
        const char* text;
        bool acknowledged;
    } cases[] = {
        {"ACK", {}, hexBytes("FF FF F0 01 00 FE"), "ACK Received", true},
        {"NAK", {}, hexBytes("FF FF F1 01 00 FE"), "NAK Received", false},
        {"ACK during a handshake request",
         {cmdGetAPILevel},
         hexBytes("FF FF F0 01 00 FE"),
         "ACK Received",
         true},
        {"NAK during a handshake request",
         {cmdGetSerialNumber},
         hexBytes("FF FF F1 01 00 FE"),
         "NAK Received",
         false},
    };
    QList<bool> signalled;
    QObject::connect(&link(), &DeviceLink::acknowledgementReceived,
                     [&](bool acknowledged) { signalled << acknowledged; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so each case must signal exactly once.
        signalled.clear();
        // A known text in panel 0 lets the check below show that the ACK or NAK text replaced it.
        core->statusBar.setPanelText(0, "before");
        std::optional<ControllerExchange::Id> request;
        // The handshake codes awaited here are neither ACK nor NAK, so the request must outlive
        // the reply.
        if (!c.awaited.empty()) request = awaitReplies(link(), c.awaited);
        receive(c.reply + hexBytes("4F 4B 0D")); // and a text line after it
        EXPECT_EQ(core->console.lines().mid(core->console.lines().size() - 2),
                  (QStringList{c.text, "OK"}));
        EXPECT_EQ(panel(0), c.text);
        EXPECT_EQ(signalled, QList<bool>{c.acknowledged});
        EXPECT_EQ(link().exchange().currentId(), request) << "the awaited request is still on";
        EXPECT_EQ(link().FixtureType, ftyNONE);
        if (request) link().exchange().cancel(*request);
    }
}

// Should a box ever run an event loop from the dispatcher, data handled there must not dispatch
// the frame that opened the box a second time. These boxes handle events before they return,
// whichever way they are asked for.
class ModalPrompts : public RecordingPrompts {
public:
    void showMessage(Kind kind, const QString& text) override {
        RecordingPrompts::showMessage(kind, text);
        handleEventsWhileOpen();
    }
    void postMessage(Kind kind, const QString& text) override {
        RecordingPrompts::postMessage(kind, text);
        handleEventsWhileOpen();
    }
    std::function<void()> duringBox;

private:
    // The hook runs before the event pass, so the frame it queues is handled inside the box, as a
    // nested event loop would handle it.
    void handleEventsWhileOpen() {
        if (duringBox) duringBox();
        QCoreApplication::processEvents();
    }
};

TEST_F(Dispatcher, DataHandledInsideAMessageBoxStartsANewFrame) {
    ModalPrompts modal;
    LinkServices services{core->status, core->logs, modal, Timing{100}};
    // A second link with its own queue and the modal prompts. It shares the controller and the
    // board that the fixture's link already reserved.
    DeviceLink nested(services, *controller);
    // The queue must exist before frames are appended to it below.
    nested.InitRxQueue(4096);
    nested.ActiveDevice = link().ActiveDevice;
    awaitReplies(nested, {cmdGetAPILevel});
    modal.duringBox = [&] {
        // Cleared first, so the hook fires only for the first box. A later box would otherwise
        // queue yet another ACK.
        modal.duringBox = nullptr;
        // Padded to 64 bytes, the size of one input report, as FakeHidBackend::Device::sendReport
        // pads.
        nested.rxQueue().append(hexBytes("FF FF F0 01 00 FE").leftJustified(64, '\0'));
        nested.post(link_message::PacketRx, 64);
    };
    // The API level reply of 2 opens the low-level warning box, and that box runs the hook.
    nested.rxQueue().append(hexBytes("FF FF F3 02 02 00 FE").leftJustified(64, '\0'));
    nested.post(link_message::PacketRx, 64);
    // The acknowledgement comes while the API level reply is still being handled: it answers
    // nothing, and is shown once.
    const QString shown = "ACK Received";
    ASSERT_TRUE(processEventsUntil([&] { return core->console.lines().contains(shown); }));
    // One console line and one box show that no frame was dispatched twice.
    EXPECT_EQ(core->console.lines().count(shown), 1);
    EXPECT_EQ(modal.shown.size(), 1u);
    EXPECT_EQ(nested.APILevel_USB(), 2);
    EXPECT_EQ(nested.rxQueue().QCount(), 0);
}

TEST_F(Dispatcher, AckAndNakBothAnswerARequestWithTheirCode) {
    const struct {
        QByteArray frame;
        quint8 code;
        const char* text;
    } cases[] = {{hexBytes("FF FF F0 01 00 FE"), cmdACK, "ACK Received"},
                 {hexBytes("FF FF F1 01 00 FE"), cmdNAK, "NAK Received"}};
    for (const auto& c : cases) {
        std::optional<quint8> reply;
        // A fresh request for each case, answered by either code. `done` checks the outcome and
        // keeps the code.
        awaitReplies(link(), {cmdACK, cmdNAK}, 1,
                     [&](ControllerExchange::Outcome outcome, quint8 code) {
                         EXPECT_EQ(outcome, ControllerExchange::Outcome::Replied);
                         reply = code;
                     });
        receive(c.frame);
        EXPECT_EQ(reply, c.code);
        EXPECT_EQ(panel(0), c.text);
    }
}

TEST_F(Dispatcher, FlashDumpRepliesAreNumberedLinesInTheLogAndConsole) {
    link().FlashDumpAddr = 0x20;
    receive(hexBytes("FF FF F9 10") + QByteArray(16, char(0xFF)) + hexBytes("FE"));
    QByteArray programmed(16, char(0xFF));
    programmed[3] = 0x12;
    // Byte 3 of this block is 12, not FF. The test expects a line holding such a byte to end with
    // the arrow marker.
    receive(hexBytes("FF FF F9 10") + programmed + hexBytes("FE"));

    const QString erased = "0020:" + QString("FF ").repeated(16);
    const QString marked = "0030:FF FF FF 12 " + QString("FF ").repeated(12) + " <----------";
    EXPECT_EQ(link().FlashDumpAddr, 0x40u);
    EXPECT_TRUE(core->console.lines().contains(erased));
    EXPECT_TRUE(core->console.lines().contains(marked));
    // The log file name carries the board's product ID, 54, and each logged line ends with CR LF.
    const QString log = fileText("LogFile-54.TXT");
    EXPECT_TRUE(log.contains(erased + "\r\n"));
    EXPECT_TRUE(log.contains(marked + "\r\n"));
    // Addresses have at least four hex digits and grow beyond that: 0x20 prints as 0020, and
    // 0x12340 prints all five digits.
    EXPECT_EQ(dispatch::flashDumpLine(0x12340, programmed).left(6), "12340:");

    // The address is 32 bits wide and wraps round after its last value.
    link().FlashDumpAddr = 0xFFFFFFF0u;
    // 0xFFFFFFF0 plus 16 is 0x100000000, which is 0 in 32 bits.
    receive(hexBytes("FF FF F9 10") + programmed + hexBytes("FE"));
    EXPECT_TRUE(core->console.lines().last().startsWith("FFFFFFF0:FF FF FF 12 "));
    EXPECT_EQ(link().FlashDumpAddr, 0u);
}

TEST_F(Dispatcher, ScriptValueIsPassedOnMostSignificantByteFirst) {
    // Two replies arrive in one report, so the request awaits two.
    awaitReplies(link(), {cmdScriptRetrieve}, 2);
    QList<quint32> values;
    QObject::connect(&link(), &DeviceLink::controlValueReceived,
                     [&](quint32 value) { values << value; });
    // 12 34 56 78 becomes 0x12345678, with the first byte the most significant, and 00 00 00 01
    // becomes 1.
    receive(hexBytes("FF FF 22 04 12 34 56 78 FE FF FF 22 04 00 00 00 01 FE"));
    EXPECT_EQ(values, (QList<quint32>{0x12345678u, 1u}));
}

TEST_F(Dispatcher, UnknownCodeIsReportedWithItsCode) {
    // Code 30 matches no handler, and the panel names it in hex.
    receive(hexBytes("FF FF 30 02 4F 4B FE"));
    EXPECT_EQ(panel(0), "Unknown Packet Processed (UPP) 30");
}

TEST_F(Dispatcher, FixedSizeRepliesIgnoreTheirLengthByte) {
    // An acknowledgement claiming three payload bytes: one is read, the rest is text.
    bool answered = false;
    // The hook sets `answered`, which shows that the ACK ended the request despite its length
    // byte.
    awaitReplies(link(), {cmdACK}, 1, [&](auto, quint8) { answered = true; });
    receive(hexBytes("FF FF F0 03 00 4F 4B FE 0D"));
    EXPECT_TRUE(answered);
    EXPECT_EQ(core->console.lines().last(), "K");
}

TEST_F(Dispatcher, ConnectMessageForAnotherSlotDoesNothing) {
    // Neither index is the attached board's. Only index 0, as in the handshake test, sends for it,
    // so nothing is written or logged.
    link().OnDeviceConnect(2);
    link().OnDeviceConnect(1);
    EXPECT_TRUE(board->written.isEmpty());
    EXPECT_FALSE(core->console.lines().contains("Sent connection request"));
}

} // namespace
