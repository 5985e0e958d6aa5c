/*
 * Drives the program's connection handshake against a virtual board on a virtual HID wire and
 * checks what it leaves behind: console lines and their order, the request codes the board
 * received, the status bar panels, the link's fixture type and API level, and the log file. Each
 * test sets the board's identity or faults before attaching it, then pumps the event loop until a
 * console line appears. Counting requests per code tells attempts apart: a handshake makes four
 * attempts before it reports failure, and the poll timer later starts another. Some tests unplug,
 * replug or restart the board into its bootloader, and the last rebuilds the program to check
 * closing.
 */
#include "tests/core/CoreFixture.h"

#include "platform/VirtualHidBackend.h"
#include "sim/VirtualBootloader.h"
#include "sim/VirtualController.h"

#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

// The program without windows, with the virtual board on a wire without latency, configured
// as --simulate configures it. Periods run a hundred times faster, reply waits only ten times
// (200 ms): a busy machine must not turn a late reply into a lost one.
class Handshake : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        timing = Timing{100, 10};
        wire = startOnVirtualWire();
        // Created but not attached: tests change its identity or faults first, and attaching is
        // what makes the program see a board plugged in.
        virtualBoard = std::make_shared<sim::VirtualController>();
    }

    // Matches a whole console line, not part of one.
    bool consoleShows(const QString& line) const { return core->console.lines().contains(line); }
    bool waitForConsole(const QString& line) {
        return processEventsUntil([&] { return consoleShows(line); });
    }
    // Counts frames with this code among everything the board has received since it was created or
    // its list was last cleared, so retries and later handshakes add to the count.
    int requestsOf(std::uint8_t code) const {
        return int(std::count_if(virtualBoard->received.begin(), virtualBoard->received.end(),
                                 [&](const sim::Frame& f) { return f.code == code; }));
    }

    platform::VirtualHidBackend* wire = nullptr;
    std::shared_ptr<sim::VirtualController> virtualBoard;
};

TEST_F(Handshake, PluggedBoardConnectsByItself) {
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Connection complete"));

    const QStringList& lines = core->console.lines();
    const QStringList expectedOrder{"Vorel Controller 1 plugged in", "Sent connection request",
                                    "Board Type: Vorel Ctrl 1", "Connection complete"};
    // Checks order, not adjacency: each search starts where the previous line was found, so other
    // lines may sit between, but a line that is missing or appears only before its predecessor
    // gives -1 and fails.
    qsizetype from = 0;
    for (const QString& line : expectedOrder) {
        from = lines.indexOf(line, from);
        ASSERT_GE(from, 0) << line.toStdString();
    }
    // Exactly one request of each of the four codes, in sending order; a resent request would make
    // the received list longer.
    const std::vector<std::uint8_t> expectedRequests{0xF7, 0xF5, 0xF4, 0xF3};
    std::vector<std::uint8_t> requests;
    for (const sim::Frame& frame : virtualBoard->received)
        requests.push_back(frame.code);
    EXPECT_EQ(requests, expectedRequests);

    DeviceLink& link = core->link;
    EXPECT_EQ(link.FixtureType, ftyVorel1);
    EXPECT_EQ(core->statusBar.panelText(1), "S/N: VD000001 Firmware Ver: 1.0");
    EXPECT_FALSE(core->statusBar.simpleMode());
    EXPECT_EQ(core->statusBar.panelText(0), "Connection complete");
    EXPECT_TRUE(link.HIDDeviceList.initDone(link.ActiveDeviceIndex));
    EXPECT_EQ(link.APILevel_USB(), 3);
    // No prompt at API level 3; the low-level test below shows one at 2.
    EXPECT_TRUE(prompts.shown.empty());
    // The next poll tick finds the board taken over and stops polling.
    EXPECT_TRUE(processEventsUntil([&] { return !link.timerInterval().isActive(); }));

    // The log goes into the fixture's folder with CRLF line ends, as the search below for the line
    // ending in \r\n requires.
    QFile log(dir.filePath("LogFile-54.TXT"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Sent connection request\r\n"));
}

TEST_F(Handshake, BoardsThatMisbehaveOnTheWireStillConnect) {
    const struct {
        const char* name;
        void (*apply)(sim::VirtualController::Faults&);
    } cases[] = {
        {"split frames", [](auto& f) { f.splitFrames = true; }},
        {"text between frames", [](auto& f) { f.textBefore = "OK\r"; }},
        {"late answers", [](auto& f) { f.replyDelayMs = 5; }},
        {"first request lost", [](auto& f) { f.dropNextReplies = 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh board for each case, so faults and received frames do not carry over, and the
        // console is cleared so the wait sees only this case's completion line.
        virtualBoard = std::make_shared<sim::VirtualController>();
        c.apply(virtualBoard->faults);
        core->console.clear();
        wire->attach(virtualBoard);
        EXPECT_TRUE(waitForConsole("Connection complete"));
        EXPECT_EQ(core->statusBar.panelText(1), "S/N: VD000001 Firmware Ver: 1.0");
        // Unplugging and waiting for the unplug line leaves the program with no board, so the next
        // case's attach is seen as a new plug-in.
        wire->detach(virtualBoard.get());
        ASSERT_TRUE(waitForConsole("Vorel Controller 1 unplugged"));
    }
}

TEST_F(Handshake, OtherBoardTypeIsRefusedAndRetried) {
    // A type that begins with the expected one is still refused.
    virtualBoard->identity.boardType = "Vorel Ctrl 12";
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Unable to connect to device!"));
    EXPECT_TRUE(consoleShows("Unrecognized USB system"));
    EXPECT_EQ(core->link.FixtureType, ftyNONE);
    // Four attempts, each stopped at the board type, and none goes on to the serial number.
    EXPECT_EQ(requestsOf(sim::cmdGetBoardType), 4);
    EXPECT_EQ(requestsOf(sim::cmdGetSerialNumber), 0);
    // A second later the poll timer starts the next handshake.
    EXPECT_TRUE(processEventsUntil([&] { return requestsOf(sim::cmdGetBoardType) > 4; }));
}

TEST_F(Handshake, SilentBoardGetsFourRequestsThenTheFailure) {
    // With no replies at all, each attempt times out on its first request, so the failure comes
    // after four board-type requests.
    virtualBoard->faults.silent = true;
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Unable to connect to device!"));
    EXPECT_EQ(requestsOf(sim::cmdGetBoardType), 4);
    EXPECT_EQ(core->statusBar.panelText(0), "Unable to connect to device!");
    EXPECT_TRUE(processEventsUntil([&] { return requestsOf(sim::cmdGetBoardType) > 4; }));
}

// A board that answers the board type and nothing after it has said what it is, but it is not
// connected: the failed handshake leaves it to the poll timer, which tries again.
TEST_F(Handshake, BoardThatAnswersOnlyTheBoardTypeIsTriedAgain) {
    // Only the serial number reply goes missing, so every attempt gets past the board type and
    // stalls on the next request.
    virtualBoard->faults.lostReply = {sim::cmdGetSerialNumber, 1, 1000};
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Unable to connect to device!"));
    EXPECT_EQ(requestsOf(sim::cmdGetBoardType), 4);
    // One serial number request per attempt: four attempts, four requests.
    EXPECT_EQ(requestsOf(sim::cmdGetSerialNumber), 4);
    DeviceLink& link = core->link;
    EXPECT_FALSE(link.HIDDeviceList.initDone(link.ActiveDeviceIndex));
    EXPECT_TRUE(processEventsUntil([&] {
        // The connection request line is logged once per handshake, not per attempt, so a second
        // one marks the new handshake the poll timer started.
        return core->console.lines().count("Sent connection request") == 2 &&
               requestsOf(sim::cmdGetBoardType) > 4;
    }));
}

// The four requests of an attempt share its one time-out: a board that takes 60 % of it for
// each answer never gets past the serial number request, and fails after four attempts.
TEST_F(Handshake, OneAttemptGetsOneTimeOutForAllItsRequests) {
    // With a reply wait W, each answer arrives after 0.6 W: the board type answer lands at 0.6 W,
    // but the serial number answer would land at 1.2 W, past the attempt's single wait, so every
    // attempt ends there.
    virtualBoard->faults.replyDelayMs = timing.replyMs(periods::ReplyTimeOutMs) * 6 / 10;
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Unable to connect to device!"));
    EXPECT_EQ(requestsOf(sim::cmdGetBoardType), 4);
    // Neither of the two requests that follow the serial number is ever sent.
    EXPECT_EQ(requestsOf(sim::cmdGetFirmwareVer), 0);
    EXPECT_EQ(requestsOf(sim::cmdGetAPILevel), 0);
    EXPECT_FALSE(consoleShows("Connection complete"));
}

// Test #1 and Test #2 clicked while the handshake waits for a reply: each goes out at once,
// neither waits for an answer, and the handshake runs on as if they had not been sent. The
// board acknowledges Test #1 and says nothing to Test #2.
TEST_F(Handshake, ServiceCommandsDuringTheHandshakeGoOutAtOnceAndDelayNothing) {
    // The board never replies to Test #2, and that must neither hold up the handshake nor be
    // reported.
    virtualBoard->faults.lostReply = {sim::cmdTest2, 1, 1000};
    DeviceLink& link = core->link;
    std::vector<ControllerExchange::Outcome> outcomes;
    QObject::connect(
        &link.exchange(), &ControllerExchange::requestEnded,
        [&](quint8, ControllerExchange::Outcome outcome, quint8) { outcomes.push_back(outcome); });
    // Captures what the click saw: whether a handshake request was awaiting its reply, and the
    // code of the board's last received frame right after each command call.
    struct Click {
        bool requestOnWire = false;
        std::vector<std::uint8_t> writtenAtOnce;
    };
    std::optional<Click> click;
    QObject::connect(&core->console, &Console::lineAppended, [&](const QString& line) {
        if (line != "Sent connection request") return;
        // Deferred to the next event-loop turn, so the click runs after the handshake's request
        // has been written and while its reply is awaited, not inside the console signal.
        QTimer::singleShot(0, [&] {
            click = Click{link.exchange().onWire(), {}};
            for (int test : {1, 2}) {
                core->service.test(test);
                // Read straight after the call returns, so finding the command here shows it was
                // written synchronously.
                click->writtenAtOnce.push_back(virtualBoard->received.back().code);
            }
        });
    });
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Connection complete"));
    ASSERT_TRUE(click.has_value());
    EXPECT_TRUE(click->requestOnWire) << "clicked while the handshake waited";
    EXPECT_EQ(click->writtenAtOnce, (std::vector<std::uint8_t>{sim::cmdTest1, sim::cmdTest2}));
    // One outcome per handshake request, four in all, each Replied.
    EXPECT_EQ(outcomes,
              std::vector<ControllerExchange::Outcome>(4, ControllerExchange::Outcome::Replied))
        << "every request of the handshake answered in its time, none resent";
    // A single board-type request: the commands did not make the first attempt time out and start
    // over.
    EXPECT_EQ(requestsOf(sim::cmdGetBoardType), 1);
    // Only Test #1's acknowledgement is shown.
    EXPECT_EQ(core->console.lines().count("ACK Received"), 1);
    // The acknowledgement is not taken as stray, and the unanswered Test #2 produces no
    // missing-reply line.
    EXPECT_TRUE(core->console.lines().filter("Stray").isEmpty());
    EXPECT_TRUE(core->console.lines().filter("No reply").isEmpty());
}

TEST_F(Handshake, UnplugAndReplugRunsTheWholeHandshakeAgain) {
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Connection complete"));
    // After the unplug the link holds no device and no fixture type, so the replug must start from
    // nothing.
    wire->detach(virtualBoard.get());
    ASSERT_TRUE(waitForConsole("Vorel Controller 1 unplugged"));
    EXPECT_EQ(core->link.FixtureType, ftyNONE);
    EXPECT_EQ(core->link.ActiveDevice, nullptr);

    core->console.clear();
    // Cleared so the count below covers only the replug; one board-type request means the new
    // handshake succeeded on its first attempt.
    virtualBoard->received.clear();
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Connection complete"));
    EXPECT_EQ(requestsOf(sim::cmdGetBoardType), 1);
    EXPECT_EQ(core->link.FixtureType, ftyVorel1);
}

TEST_F(Handshake, UnplugDuringTheHandshakeEndsItQuietly) {
    virtualBoard->faults.silent = true;
    // Unplugs on the event-loop turn after the first connection request, while the silent board
    // leaves that request unanswered.
    QObject::connect(&core->console, &Console::lineAppended, [&](const QString& line) {
        if (line == "Sent connection request")
            QTimer::singleShot(0, [&] { wire->detach(virtualBoard.get()); });
    });
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Vorel Controller 1 unplugged"));
    // Pumps events for 200 ms, long enough for a time-out still running to fire and show up in the
    // checks below.
    processEventsUntil([] { return false; }, 200);
    EXPECT_EQ(core->console.lines().filter("Sent connection request").size(), 1);
    EXPECT_FALSE(consoleShows("Unable to connect to device!"));
    EXPECT_EQ(core->statusBar.simpleText(), "Vorel Controller 1 unplugged");
    EXPECT_EQ(requestsOf(sim::cmdGetBoardType), 1);
}

TEST_F(Handshake, LowApiLevelWarnsButStillConnects) {
    // Below level 3, the program shows exactly one prompt but carries on and keeps the level the
    // board reported.
    virtualBoard->identity.apiLevelUsb = 2;
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Connection complete"));
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "The USB API Level must be at least 3");
    EXPECT_EQ(core->link.APILevel_USB(), 2);
}

TEST_F(Handshake, SerialNumberSetOnTheBoardShowsAtTheNextConnection) {
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Connection complete"));
    // A typed number, not one from the database, is sent to the connected board, which keeps it
    // across the unplug.
    ASSERT_EQ(core->service.setSerialNumber(false, "MM090001").sent, DeviceLink::CommandSent::Sent);
    ASSERT_TRUE(waitForConsole("ACK Received"));
    wire->detach(virtualBoard.get());
    ASSERT_TRUE(waitForConsole("Vorel Controller 1 unplugged"));
    core->console.clear();
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Connection complete"));
    // The replug's handshake reads the number back from the board, so the status bar shows the new
    // one.
    EXPECT_EQ(core->statusBar.panelText(1), "S/N: MM090001 Firmware Ver: 1.0");
}

TEST_F(Handshake, BoardRestartsAsItsBootloaderAndComesBackConnected) {
    auto bootloader = std::make_shared<sim::VirtualBootloader>();
    // The board carries a bootloader that the wire can switch it to.
    virtualBoard->bootloader = bootloader;
    wire->setRestartMs(0);
    wire->attach(virtualBoard);
    ASSERT_TRUE(waitForConsole("Connection complete"));
    ASSERT_EQ(core->service.setSerialNumber(false, "MM090002").sent, DeviceLink::CommandSent::Sent);
    ASSERT_TRUE(waitForConsole("ACK Received"));

    // Sends the bootloader-mode command with a one-byte zero payload; the board then leaves the
    // wire as the controller and reappears as its bootloader.
    ASSERT_TRUE(core->link.SendToActiveDevice(cmdBootloaderMode, QByteArray(1, '\0')));
    DeviceLink& link = core->link;
    ASSERT_TRUE(processEventsUntil([&] { return link.BootloaderDevice != nullptr; }));
    EXPECT_EQ(link.ActiveDevice, nullptr);
    EXPECT_TRUE(consoleShows("Vorel Controller 1 unplugged"));
    EXPECT_TRUE(consoleShows("Bootloader plugged in"));

    core->console.clear();
    // A 64-byte report whose first byte is the bootloader's reset code; the link's write target is
    // pointed at the bootloader so that WriteHIDReport goes there rather than to the active
    // device.
    QByteArray reset(64, '\0');
    reset[0] = char(sim::bootReset);
    link.WriteTarget = link.BootloaderDevice;
    ASSERT_TRUE(link.WriteHIDReport(reset, 0));
    ASSERT_TRUE(waitForConsole("Connection complete"));
    EXPECT_TRUE(consoleShows("Bootloader unplugged"));
    EXPECT_EQ(link.BootloaderDevice, nullptr);
    // The number set before the restart survives it.
    EXPECT_EQ(core->statusBar.panelText(1), "S/N: MM090002 Firmware Ver: 1.0");
    EXPECT_TRUE(bootloader->resetRequested);
}

// A request that cannot be written counts as one unanswered: the attempt still takes its
// 2000 ms (200 here) before the next connection request.
TEST_F(Handshake, FailedWritesWaitOutEachAttempt) {
    // Every write to the board fails, so no request reaches it and each attempt can only end on
    // its timer.
    virtualBoard->faults.failWrites = true;
    wire->attach(virtualBoard);
    ConnectionHandshake& handshake = core->link.handshake();
    for (int attempt = 1; attempt <= 4; ++attempt) {
        SCOPED_TRACE(attempt);
        ASSERT_TRUE(processEventsUntil([&] {
            return handshake.attemptTimer().isActive() ||
                   consoleShows("Unable to connect to device!");
        }));
        EXPECT_FALSE(consoleShows("Unable to connect to device!"));
        // What is left of the attempt's 200 ms, however long the failed write took.
        EXPECT_GT(handshake.attemptTimer().interval(), 0);
        EXPECT_LE(handshake.attemptTimer().interval(), 200);
        // Fires the attempt timer at once instead of waiting it out; the loop then waits for the
        // next attempt to start its timer, or for the failure.
        ASSERT_TRUE(fireTimer(handshake.attemptTimer()));
    }
    EXPECT_TRUE(consoleShows("Unable to connect to device!"));
    // All four attempts share one connection request line.
    EXPECT_EQ(core->console.lines().count("Sent connection request"), 1);
}

// Closing ends everything, and what a poll tick asked for just before does not start after.
TEST_F(Handshake, NothingStartsAfterTheProgramBeganClosing) {
    // Discards the fixture's program and starts a new one with Timing{1}; as the assertion after
    // the plug-in checks, no handshake has started yet when the test fires the tick by hand.
    core.reset();
    timing = Timing{1};
    wire = startOnVirtualWire();
    wire->attach(virtualBoard);
    DeviceLink& link = core->link;
    ASSERT_TRUE(processEventsUntil([&] { return link.ActiveDevice != nullptr; }));
    ASSERT_FALSE(consoleShows("Sent connection request"));
    ASSERT_TRUE(fireTimer(link.timerInterval())); // the tick asks for the handshake
    // Closes before the event loop runs again, so whatever the tick queued must be dropped.
    core->close();
    // Pumps 50 ms of events, so anything still queued has its chance to run.
    processEventsUntil([] { return false; }, 50);
    EXPECT_FALSE(consoleShows("Sent connection request"));
    EXPECT_TRUE(virtualBoard->received.empty());
    EXPECT_FALSE(link.handshakeRunning());
    EXPECT_FALSE(link.timerInterval().isActive());
}

} // namespace
