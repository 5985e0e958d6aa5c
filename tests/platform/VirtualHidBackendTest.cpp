/*
 * Tests the in-process HID backend that stands in for a USB board. Attach and detach change the
 * set of present devices. Open gives a channel whose write hands a 65-byte output report to the
 * attached board, and the board's replies come back later from the Qt event loop through the
 * channel's report handler. The fixture attaches one board and opens a channel before each test,
 * with report latency at zero. The last two tests drive the backend through HidController instead,
 * watching its signals as a board answers, leaves and restarts into its bootloader and back.
 */
#include "platform/VirtualHidBackend.h"

#include "platform/HidController.h"
#include "sim/VirtualBootloader.h"
#include "sim/VirtualController.h"
#include "tests/TestSupport.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using platform::HidChannel;
using platform::HidController;
using platform::HidDevice;
using platform::HidDeviceInfo;
using platform::HidInputHandlers;
using platform::VirtualHidBackend;
using sim::VirtualController;

namespace {

// Prepends report ID 0 and pads with zeros to the 65 bytes a write needs: a 6-byte frame becomes 1
// + 6 = 7 bytes, then 65. leftJustified does not cut, so a frame over 64 bytes comes out longer
// than 65.
QByteArray outputReport(const char* frameHex) {
    return (QByteArray(1, '\0') + hexBytes(frameHex)).leftJustified(65, '\0');
}

// What a reply looks like on arrival: the frame alone, without a report ID byte, zero-padded to 64
// bytes.
QByteArray inputData(const char* frameHex) {
    return hexBytes(frameHex).leftJustified(64, '\0');
}

const char* const GetBoardType = "FF FF F7 01 00 FE";
const char* const BoardTypeReply = "FF FF F7 0D 00 56 6F 72 65 6C 20 43 74 72 6C 20 31 FE";

struct Received {
    quint8 reportId;
    QByteArray data;
};

// The backend on its own, with one board plugged in and a channel open to it.
class VirtualHidBackendTest : public ::testing::Test {
protected:
    // The counter is hooked before attach, so every test starts with deviceSetChanges at 1. A
    // failed ASSERT here only ends SetUp, and gtest then skips the test body.
    void SetUp() override {
        backend.setReportLatencyMs(0);
        backend.onDeviceSetChanged = [this] { ++deviceSetChanges; };
        backend.attach(board);
        channel = openFirst(&received);
        ASSERT_NE(channel, nullptr);
    }

    // Appends each report on the first present device to the given vector; at(0) throws if nothing
    // is attached. Destroying the returned channel closes it.
    std::unique_ptr<HidChannel> openFirst(std::vector<Received>* into) {
        HidInputHandlers handlers;
        handlers.report = [into](quint8 id, const QByteArray& data) {
            into->push_back({id, data});
        };
        return backend.open(backend.presentDevices().at(0), std::move(handlers));
    }

    // Replies with latency 0 go out in the order they were scheduled, so once a later probe
    // reply is in, anything due before it has had its chance.
    void flushWithProbe() {
        // A second board gets its own entry, the last in presentDevices, so the fixture's board
        // and channel are untouched; its attach and detach each still bump deviceSetChanges.
        auto probe = std::make_shared<VirtualController>();
        backend.attach(probe);
        std::vector<Received> probeReplies;
        HidInputHandlers handlers;
        handlers.report = [&](quint8 id, const QByteArray& data) {
            probeReplies.push_back({id, data});
        };
        auto probeChannel = backend.open(backend.presentDevices().back(), std::move(handlers));
        ASSERT_TRUE(probeChannel->write(outputReport(GetBoardType)));
        ASSERT_TRUE(processEventsUntil([&] { return !probeReplies.empty(); }));
        backend.detach(probe.get());
    }

    VirtualHidBackend backend;
    // The shared_ptr is what attach is given, while detach and isAttached take the raw pointer.
    std::shared_ptr<VirtualController> board = std::make_shared<VirtualController>();
    std::unique_ptr<HidChannel> channel;
    std::vector<Received> received;
    int deviceSetChanges = 0;
};

// Keys count up per attachment and are not reused: re-attaching the same board object gives
// virtual:2, and each attach and detach calls onDeviceSetChanged once, taking the counter from 1
// to 2 to 3.
TEST_F(VirtualHidBackendTest, PresentsEachAttachmentUnderAKeyOfItsOwn) {
    const std::vector<HidDeviceInfo> present = backend.presentDevices();
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].key, "virtual:1");
    EXPECT_EQ(present[0].vendorId, 0x1209);
    EXPECT_EQ(present[0].productId, 0x0036);
    EXPECT_EQ(present[0].productName, "Vorel Controller 1 (virtual)");
    EXPECT_EQ(present[0].outputReportLength, 65);
    EXPECT_EQ(deviceSetChanges, 1);

    backend.detach(board.get());
    EXPECT_FALSE(backend.isAttached(board.get()));
    EXPECT_TRUE(backend.presentDevices().empty());
    EXPECT_EQ(deviceSetChanges, 2);

    backend.attach(board);
    ASSERT_EQ(backend.presentDevices().size(), 1u);
    EXPECT_EQ(backend.presentDevices()[0].key, "virtual:2");
    EXPECT_EQ(deviceSetChanges, 3);
}

TEST_F(VirtualHidBackendTest, RepliesArriveFromTheEventLoopAsReportIdZeroAndSixtyFourBytes) {
    // Even at latency 0, write only schedules the reply, so nothing may arrive until the event
    // loop runs.
    ASSERT_TRUE(channel->write(outputReport(GetBoardType)));
    EXPECT_TRUE(received.empty()) << "delivered inside write()";
    ASSERT_TRUE(processEventsUntil([&] { return !received.empty(); }));
    EXPECT_EQ(received[0].reportId, 0);
    EXPECT_EQ(received[0].data, inputData(BoardTypeReply));
    ASSERT_EQ(board->received.size(), 1u);
    EXPECT_EQ(board->received[0].code, sim::cmdGetBoardType);
}

TEST_F(VirtualHidBackendTest, SeveralRepliesKeepTheirOrderAtFullSpeedLatency) {
    // At 1 ms several replies are in flight together; three dump replies, each preceded by the
    // fault text, must arrive as six reports alternating text and frame, with received[3] the
    // second frame.
    backend.setReportLatencyMs(1);
    board->flashDumpReplies = 3;
    board->faults.textBefore = "OK\r";
    ASSERT_TRUE(channel->write(outputReport("FF FF F9 01 00 FE")));
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 6; }));
    for (int i = 0; i < 6; i += 2) {
        EXPECT_EQ(received[i].data, inputData("4F 4B 0D"));
        EXPECT_EQ(received[i + 1].data.left(4), hexBytes("FF FF F9 10"));
    }
    EXPECT_EQ(received[3].data.mid(4, 8), QByteArray("VD000001"));
}

TEST_F(VirtualHidBackendTest, RefusedWritesReachNoDevice) {
    // Only exactly 65 bytes are taken: one byte short and one byte long are both refused before
    // the board sees them.
    EXPECT_FALSE(channel->write(outputReport(GetBoardType).left(64)));
    EXPECT_FALSE(channel->write(outputReport(GetBoardType) + '\0'));
    EXPECT_TRUE(board->received.empty());

    // A board that fails its write makes write return false, and the check at the end shows it
    // recorded nothing.
    board->faults.failWrites = true;
    EXPECT_FALSE(channel->write(outputReport(GetBoardType)));
    board->faults.failWrites = false;

    backend.detach(board.get());
    EXPECT_FALSE(channel->write(outputReport(GetBoardType)));
    EXPECT_TRUE(board->received.empty());
}

TEST_F(VirtualHidBackendTest, NothingIsDeliveredAfterDetachOrClose) {
    // The reply is scheduled, then the board is detached before the event loop runs, so that reply
    // must be dropped.
    ASSERT_TRUE(channel->write(outputReport(GetBoardType)));
    backend.detach(board.get());
    backend.attach(board); // a new attachment does not revive the old channel

    std::vector<Received> secondReceived;
    auto second = openFirst(&secondReceived);
    // Destroying a channel with a reply still pending must drop that reply too.
    ASSERT_TRUE(second->write(outputReport(GetBoardType)));
    second.reset();

    flushWithProbe();
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(secondReceived.empty());
}

TEST_F(VirtualHidBackendTest, HandlerMayCloseItsOwnChannel) {
    // Four replies are scheduled for one channel; the handler destroys that channel on the first,
    // so the other three must not be delivered and calls stays at 1.
    board->flashDumpReplies = 4;
    HidInputHandlers handlers;
    std::unique_ptr<HidChannel> closing;
    int calls = 0;
    handlers.report = [&](quint8, const QByteArray&) {
        ++calls;
        closing.reset();
    };
    closing = backend.open(backend.presentDevices().at(0), std::move(handlers));
    ASSERT_TRUE(closing->write(outputReport("FF FF F9 01 00 FE")));
    flushWithProbe();
    EXPECT_EQ(calls, 1);
}

TEST_F(VirtualHidBackendTest, DeviceThatLeavesDoesSoAfterItsReplies) {
    // The board unplugs itself after one report, but the unplug comes after the reply: the handler
    // still sees it attached, and only then does it leave, making the second device-set change.
    board->faults.unplugAfterReports = 1;
    bool attachedAtReply = false;
    HidInputHandlers handlers;
    handlers.report = [&](quint8, const QByteArray&) {
        attachedAtReply = backend.isAttached(board.get());
    };
    auto leaving = backend.open(backend.presentDevices().at(0), std::move(handlers));
    ASSERT_TRUE(leaving->write(outputReport(GetBoardType)));
    EXPECT_TRUE(backend.isAttached(board.get()));
    ASSERT_TRUE(processEventsUntil([&] { return !backend.isAttached(board.get()); }));
    EXPECT_TRUE(attachedAtReply);
    EXPECT_EQ(deviceSetChanges, 2);
}

// Through the program's HID controller, as the device link sees the board.
TEST(VirtualHidBackendControllerTest, BoardArrivesAnswersAndLeaves) {
    // HidController takes ownership of the backend; the raw pointer is kept so the test can attach
    // and detach boards while the controller lives.
    auto owned = std::make_unique<VirtualHidBackend>();
    VirtualHidBackend* backend = owned.get();
    backend->setReportLatencyMs(0);
    HidController controller(std::move(owned));
    QSignalSpy arrivals(&controller, &HidController::OnArrival);
    QSignalSpy changes(&controller, &HidController::OnDeviceChange);
    QSignalSpy data(&controller, &HidController::OnDeviceData);
    QSignalSpy unplugs(&controller, &HidController::OnDeviceUnplug);
    // start reports the device set even when it is empty, so the first OnDeviceChange comes with
    // zero devices.
    controller.start();
    ASSERT_TRUE(processEventsUntil([&] { return changes.count() == 1; }));
    EXPECT_EQ(controller.deviceCount(), 0);

    auto board = std::make_shared<VirtualController>();
    backend->attach(board);
    ASSERT_TRUE(processEventsUntil([&] { return arrivals.count() == 1; }));
    EXPECT_EQ(changes.count(), 2);
    ASSERT_EQ(controller.deviceCount(), 1);

    HidDevice* device = controller.CheckOutByIndex(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->VendorID(), sim::VirtualControllerVendorId);
    EXPECT_EQ(device->ProductID(), sim::VirtualControllerProductId);
    ASSERT_TRUE(device->WriteFile(outputReport(GetBoardType)));
    // OnDeviceData carries the device, the report ID and the 64-byte data, in that order.
    ASSERT_TRUE(processEventsUntil([&] { return data.count() == 1; }));
    EXPECT_EQ(data[0][0].value<HidDevice*>(), device);
    EXPECT_EQ(data[0][1].value<quint8>(), 0);
    EXPECT_EQ(data[0][2].toByteArray(), inputData(BoardTypeReply));

    // The unplug names the same HidDevice pointer that was checked out, and the count drops back
    // to 0.
    backend->detach(board.get());
    ASSERT_TRUE(processEventsUntil([&] { return unplugs.count() == 1; }));
    EXPECT_EQ(unplugs[0][0].value<HidDevice*>(), device);
    EXPECT_EQ(controller.deviceCount(), 0);
}

// The board restarting into its bootloader and back, as the program's HID controller sees it:
// two USB devices that take turns, the same board object behind the first one both times.
TEST(VirtualHidBackendControllerTest, BoardHandsOverToItsBootloaderAndComesBack) {
    auto owned = std::make_unique<VirtualHidBackend>();
    VirtualHidBackend* backend = owned.get();
    backend->setReportLatencyMs(0);
    backend->setRestartMs(5);
    HidController controller(std::move(owned));
    QSignalSpy arrivals(&controller, &HidController::OnArrival);
    QSignalSpy unplugs(&controller, &HidController::OnDeviceUnplug);
    QSignalSpy data(&controller, &HidController::OnDeviceData);
    auto board = std::make_shared<VirtualController>();
    auto bootloader = std::make_shared<sim::VirtualBootloader>();
    board->bootloader = bootloader;
    // The board is attached before start, so it is found at start and is the first arrival.
    backend->attach(board);
    controller.start();
    ASSERT_TRUE(processEventsUntil([&] { return arrivals.count() == 1; }));

    // Something the board keeps, to find again after its return.
    HidDevice* device = controller.CheckOutByIndex(0);
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(device->WriteFile(outputReport("FF FF F6 08 41 42 31 32 33 34 35 36 FE")));
    ASSERT_TRUE(processEventsUntil([&] { return data.count() == 1; }));
    // This command makes the board leave: the controller sees its device unplugged, then the
    // bootloader arrive as the second arrival, one device present.
    ASSERT_TRUE(device->WriteFile(outputReport("FF FF EC 01 00 FE")));
    ASSERT_TRUE(processEventsUntil([&] { return arrivals.count() == 2; }));
    EXPECT_EQ(unplugs.count(), 1);
    EXPECT_EQ(unplugs[0][0].value<HidDevice*>(), device);
    ASSERT_EQ(controller.deviceCount(), 1);

    HidDevice* boot = controller.CheckOutByIndex(0);
    ASSERT_NE(boot, nullptr);
    EXPECT_EQ(boot->VendorID(), 0x04D8);
    EXPECT_EQ(boot->ProductID(), 0x003C);
    // Bootloader writes are built by hand: byte 0 is report ID 0, byte 1 the command, the rest
    // zero, 65 bytes in all.
    QByteArray query(65, '\0');
    query[1] = char(sim::bootQuery);
    ASSERT_TRUE(boot->WriteFile(query));
    ASSERT_TRUE(processEventsUntil([&] { return data.count() == 2; }));
    EXPECT_EQ(data[1][0].value<HidDevice*>(), boot);
    EXPECT_EQ(data[1][2].toByteArray().left(12), hexBytes("02 3A 01 01 00 10 00 00 00 70 00 00"));

    QByteArray reset(65, '\0');
    reset[1] = char(sim::bootReset);
    // Resetting the bootloader brings the board back: the bootloader device unplugs and the
    // board's device is the third arrival.
    ASSERT_TRUE(boot->WriteFile(reset));
    ASSERT_TRUE(processEventsUntil([&] { return arrivals.count() == 3; }));
    EXPECT_EQ(unplugs.count(), 2);
    EXPECT_EQ(unplugs[1][0].value<HidDevice*>(), boot);
    ASSERT_EQ(controller.deviceCount(), 1);
    device = controller.CheckOutByIndex(0);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->VendorID(), sim::VirtualControllerVendorId);
    // The reply payload equals what was written before the restart, so the same board object
    // answered both times.
    ASSERT_TRUE(device->WriteFile(outputReport("FF FF F5 01 00 FE")));
    ASSERT_TRUE(processEventsUntil([&] { return data.count() == 3; }));
    EXPECT_EQ(data[2][2].toByteArray(), inputData("FF FF F5 08 41 42 31 32 33 34 35 36 FE"));
    // Ready to go round again, with nobody holding on to anybody else.
    EXPECT_EQ(board->bootloader, bootloader);
    EXPECT_EQ(bootloader->application, nullptr);
}

} // namespace
