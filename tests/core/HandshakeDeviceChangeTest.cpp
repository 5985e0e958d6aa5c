#include "tests/core/CoreFixture.h"

#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

using Device = FakeHidBackend::Device;

int requestsOf(const Device& device, quint8 code) {
    return int(
        std::count_if(device.written.begin(), device.written.end(),
                      [code](const QByteArray& report) { return quint8(report[3]) == code; }));
}

// The handshake while devices come and go, boxes open and requests cross: the board is
// attached and reserved, and the test starts the handshake.
class HandshakeAndDeviceChanges : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        startWithAttachedBoard();
        QObject::connect(&link(), &DeviceLink::connectionComplete, [this] { ++completions; });
    }
    int consoleCount(const QString& line) const { return int(core->console.lines().count(line)); }
    // Another device arrives; in the device change the board is checked in and its re-open
    // fails once.
    void plugOtherDeviceWhileReopenFails() {
        backend->failNextOpens = 1;
        backend->plug(0x1234, 0x5678);
    }

    int completions = 0;
};

TEST_F(HandshakeAndDeviceChanges, ReplugWhileTheApiLevelBoxIsOpenConnectsTheNewBoard) {
    actAsBoard(board, "FF FF F3 02 02 00 FE");
    std::shared_ptr<Device> replugged;
    // While the box is open the board is unplugged and plugged in again within one scan of the
    // HID layer, and its handshake completes; then the box is closed.
    prompts.whileOpen = [&] {
        const int before = completions;
        backend->remove(board->info.key);
        replugged = backend->add("replugged", {}, BoardVendorId, BoardProductId);
        actAsBoard(replugged, "FF FF F3 02 03 00 FE");
        backend->notify();
        EXPECT_TRUE(processEventsUntil([&] { return completions > before; }));
    };
    link().post(link_message::DeviceConnect, 0);
    ASSERT_TRUE(processEventsUntil([&] { return completions >= 1 && !prompts.shown.empty(); }));
    // A box that did not block is still open now.
    if (prompts.whileOpen) std::exchange(prompts.whileOpen, nullptr)();

    ASSERT_TRUE(processEventsUntil([&] { return replugged && completions == 2; }));
    processEventsUntil([] { return false; }, 50); // anything still pending
    EXPECT_EQ(completions, 2);
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, "The USB API Level must be at least 3");
    EXPECT_FALSE(prompts.shown[0].blocking);
    EXPECT_EQ(link().APILevel_USB(), 3);
    EXPECT_EQ(link().FixtureType, ftyVorel1);
    EXPECT_TRUE(link().HIDDeviceList.initDone(link().ActiveDeviceIndex));
    EXPECT_EQ(panel(0), "Connection complete");
}

TEST_F(HandshakeAndDeviceChanges, OnlyOneHandshakeRunsAtATime) {
    // While the first handshake waits for its reply, a second one is asked for, as the poll
    // tick after a device change asks.
    actAsBoard(board, "FF FF F3 02 03 00 FE", [&](quint8 code) {
        if (code == cmdGetBoardType && requestsOf(*board, code) == 1)
            link().post(link_message::DeviceConnect, 0);
        return true;
    });
    link().post(link_message::DeviceConnect, 0);
    ASSERT_TRUE(processEventsUntil([&] { return completions >= 1; }));
    processEventsUntil([] { return false; }, 50);
    EXPECT_EQ(requestsOf(*board, cmdGetBoardType), 1);
    EXPECT_EQ(consoleCount("Sent connection request"), 1);
    EXPECT_EQ(consoleCount("Connection complete"), 1);
    EXPECT_EQ(completions, 1);
}

TEST_F(HandshakeAndDeviceChanges, LostReferenceWithTheBoardStillThereIsReportedAndRetried) {
    actAsBoard(board, "FF FF F3 02 03 00 FE", [&](quint8 code) {
        if (code != cmdGetBoardType || requestsOf(*board, code) > 1) return true;
        plugOtherDeviceWhileReopenFails(); // and the first request goes unanswered
        return false;
    });
    link().post(link_message::DeviceConnect, 0);
    ASSERT_TRUE(processEventsUntil([&] { return completions == 1; }));
    EXPECT_EQ(consoleCount("Unable to connect to device!"), 1);
    EXPECT_EQ(consoleCount("Sent connection request"), 2);
    EXPECT_EQ(consoleCount("Vorel Controller 1 unplugged"), 0);
    EXPECT_EQ(requestsOf(*board, cmdGetBoardType), 2);
}

TEST_F(HandshakeAndDeviceChanges, DocumentedPeriodsAtFullLength) {
    timing = Timing{1};
    startWithAttachedBoard();
    EXPECT_EQ(link().timerInterval().interval(), 1000);

    // A board that never answers: four connection requests, each given 2000 ms (the timers are
    // fired by hand rather than waited for), then the failure and polling again every second.
    actAsBoard(board, "FF FF F3 02 03 00 FE", [](quint8) { return false; });
    link().post(link_message::DeviceConnect, 0);
    ASSERT_TRUE(processEventsUntil([&] { return requestsOf(*board, cmdGetBoardType) == 1; }));
    QTimer& replyTimeOut = link().exchange().timer();
    for (int request = 1; request <= 4; ++request) {
        SCOPED_TRACE(request);
        EXPECT_EQ(requestsOf(*board, cmdGetBoardType), request);
        EXPECT_FALSE(link().timerInterval().isActive()) << "no poll during the handshake";
        ASSERT_TRUE(replyTimeOut.isActive());
        EXPECT_EQ(replyTimeOut.interval(), 2000);
        fireTimer(replyTimeOut);
    }
    EXPECT_EQ(consoleCount("Unable to connect to device!"), 1);
    EXPECT_EQ(requestsOf(*board, cmdGetBoardType), 4);
    EXPECT_TRUE(link().timerInterval().isActive());
    EXPECT_EQ(link().timerInterval().interval(), 1000);
}

} // namespace
