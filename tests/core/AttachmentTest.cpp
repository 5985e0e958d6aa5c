/*
 * Drives the core DeviceLink through a simulated HID backend: boards are plugged in and unplugged,
 * and reports are sent. The tests check status bar texts, device checkout, the receive queue and
 * the bytes written out. Attaching and parsing run on the event loop, not inside plug() or
 * sendReport(), so the tests wait with processEventsUntil before checking. The last test uses
 * HIDDeviceTable on its own, without the fixture.
 */
#include "tests/core/CoreFixture.h"

namespace {

using Attachment = CoreFixture;

// The result of processEventsUntil is ignored, so a null return means no device became active;
// callers assert against that.
platform::HidDevice* waitForActiveDevice(DeviceLink& link) {
    processEventsUntil([&] { return link.ActiveDevice != nullptr; });
    return link.ActiveDevice;
}

TEST_F(Attachment, ConfiguredBoardIsAnnouncedReservedAndPolled) {
    configureBoard();
    start();
    QStringList simpleTexts;
    // Every text is collected as it changes, because later changes can replace the plugged-in
    // message before the check runs.
    QObject::connect(&core->statusBar, &StatusBarModel::changed,
                     [&] { simpleTexts << simpleText(); });
    backend->plug(BoardVendorId, BoardProductId);
    ASSERT_NE(waitForActiveDevice(link()), nullptr);
    EXPECT_TRUE(simpleTexts.contains("Vorel Controller 1 plugged in"));
    EXPECT_TRUE(link().ActiveDevice->isCheckedOut());
    EXPECT_TRUE(link().timerInterval().isActive());
    EXPECT_FALSE(core->statusBar.simpleMode());
}

// Without configureBoard the board's IDs are counted as a device but never made active. The second
// plug uses IDs that the link takes as its bootloader.
TEST_F(Attachment, WithoutConfiguredBoardOnlyTheBootloaderIsRecognised) {
    start();
    backend->plug(BoardVendorId, BoardProductId);
    processEventsUntil([&] { return controller->deviceCount() == 1; });
    EXPECT_EQ(simpleText(), "Version: 1.0.1.1");
    EXPECT_EQ(link().ActiveDevice, nullptr);

    backend->plug(0x04D8, 0x003C);
    ASSERT_TRUE(processEventsUntil([&] { return link().BootloaderDevice != nullptr; }));
    EXPECT_EQ(simpleText(), "Bootloader plugged in");
    EXPECT_TRUE(link().BootloaderDevice->isCheckedOut());
}

TEST_F(Attachment, UnplugForgetsTheBoardSoTheNextAttachmentConnectsAgain) {
    configureBoard();
    start();
    auto board = backend->plug(BoardVendorId, BoardProductId);
    ASSERT_NE(waitForActiveDevice(link()), nullptr);
    // Marks init as done and sets a fixture type, so that the unplug has state to clear.
    link().HIDDeviceList.markInitDone(link().ActiveDeviceIndex, true);
    link().FixtureType = ftyVorel1;

    backend->unplug(board);
    ASSERT_TRUE(processEventsUntil([&] { return link().ActiveDevice == nullptr; }));
    EXPECT_TRUE(core->statusBar.simpleMode());
    EXPECT_EQ(simpleText(), "Vorel Controller 1 unplugged");
    EXPECT_FALSE(link().HIDDeviceList.initDone(link().ActiveDeviceIndex));
    EXPECT_EQ(link().FixtureType, ftyNONE);
    EXPECT_TRUE(link().timerInterval().isActive());
}

TEST_F(Attachment, ReportOfTheBoardIsQueuedWholeAndParsedFromTheEventLoop) {
    configureBoard();
    start();
    auto board = backend->plug(BoardVendorId, BoardProductId);
    ASSERT_NE(waitForActiveDevice(link()), nullptr);
    bool answered = false;
    awaitReplies(link(), {cmdACK}, 1, [&](auto, quint8) { answered = true; });
    board->sendReport(hexBytes("FF FF F0 01 00 FE"));
    // The data event only appends and posts; parsing waits for the message.
    EXPECT_EQ(link().rxQueue().QCount(), 64);
    EXPECT_FALSE(answered);
    ASSERT_TRUE(processEventsUntil([&] { return answered; }));
    EXPECT_EQ(link().rxQueue().QCount(), 0);
    EXPECT_EQ(panel(0), "ACK Received");
}

// Seventy 64-byte reports are 4480 bytes. The first 64 reports fill the 4096 bytes and the last 6
// are dropped under a single console line. Once the queue is drained, the next overflow logs a
// second line.
TEST_F(Attachment, FullQueueDropsNewDataAndSaysSoOncePerOverflow) {
    startWithAttachedBoard();
    const auto overflowLines = [&] {
        return core->console.lines().filter("Receive queue full").size();
    };
    // Reports arrive faster than the messages are handled: 4096 bytes fit, the rest is dropped.
    for (int i = 0; i < 70; ++i)
        board->sendReport(QByteArray(64, 'A'));
    EXPECT_EQ(link().rxQueue().QCount(), 4096);
    EXPECT_EQ(overflowLines(), 1);

    processEventsUntil([&] { return link().rxQueue().QCount() == 0; });
    for (int i = 0; i < 70; ++i)
        board->sendReport(QByteArray(64, 'A'));
    EXPECT_EQ(overflowLines(), 2);
}

TEST_F(Attachment, DataOfUnknownDevicesIsDropped) {
    configureBoard();
    start();
    auto other = backend->plug(0x1234, 0x5678);
    processEventsUntil([&] { return controller->deviceCount() == 1; });
    platform::HidDevice* device = nullptr;
    // The callback stores the device it is given and returns false once that device is non-null.
    controller->Enumerate([&](platform::HidDevice* d, int) { return !(device = d); });
    ASSERT_NE(device, nullptr);
    // Data is fed straight in from a device the link does not know; it must be neither queued nor
    // checked out.
    link().OnDeviceData(device, 0, QByteArray(64, 'x'));
    EXPECT_EQ(link().rxQueue().QCount(), 0);
    EXPECT_FALSE(device->isCheckedOut());
}

TEST_F(Attachment, ReportWriterPadsToTheOutputReportAndClearsTheTarget) {
    configureBoard();
    start();
    auto board = backend->plug(BoardVendorId, BoardProductId);
    ASSERT_NE(waitForActiveDevice(link()), nullptr);

    // A one-byte payload is written as 65 bytes: a leading zero, the 6-byte frame, then 58 zeros.
    // The link clears WriteTarget afterwards.
    EXPECT_TRUE(link().SendToActiveDevice(cmdGetBoardType, QByteArray(1, '\0')));
    ASSERT_EQ(board->written.size(), 1);
    EXPECT_EQ(board->written[0], (hexBytes("00 FF FF F7 01 00 FE") + QByteArray(58, '\0')));
    EXPECT_EQ(link().WriteTarget, nullptr);

    // 70 bytes written to a 64-byte report: only the first 64 follow the leading zero.
    link().WriteTarget = link().ActiveDevice;
    QByteArray raw(70, '\x5A');
    EXPECT_TRUE(link().WriteHIDReport(raw, 0));
    EXPECT_EQ(board->written.last(), QByteArray(1, '\0') + QByteArray(64, '\x5A'));

    // The previous write cleared WriteTarget, so this one sends nothing and returns false.
    EXPECT_FALSE(link().WriteHIDReport(raw, 0)); // no target: nothing sent
    EXPECT_EQ(board->written.size(), 2);

    // A write that fails also leaves WriteTarget cleared.
    board->failWrites = true;
    EXPECT_FALSE(link().SendToActiveDevice(cmdTest1, QByteArray(1, '\0')));
    EXPECT_EQ(link().WriteTarget, nullptr);
}

TEST_F(Attachment, ShortOutputReportCarriesOnlyWhatFits) {
    configureBoard();
    start();
    // With an output report of 5 bytes, the leading zero and the first four frame bytes fit, and
    // the payload 00 11 is cut off.
    auto board = backend->plug(BoardVendorId, BoardProductId, 5);
    ASSERT_NE(waitForActiveDevice(link()), nullptr);
    link().SendToActiveDevice(cmdMotor, hexBytes("00 11"));
    ASSERT_EQ(board->written.size(), 1);
    EXPECT_EQ(board->written[0], hexBytes("00 FF FF 20 02"));
}

// Both entries share the IDs 4617 and 54. FindHIDInfo returns the one added first, and
// UpdateHIDInfo changes only that entry.
TEST(KnownDevices, DuplicateIdsFindAndUpdateTheLowerEntry) {
    HIDDeviceTable table;
    table.InitDeviceTable();
    const int first = table.AddHIDDevice("4617", "54", "Vorel Controller 1");
    const int second = table.AddHIDDevice("4617", "54", "Vorel Controller 2");
    THIDInfo found;
    ASSERT_TRUE(table.FindHIDInfo(4617, 54, found));
    EXPECT_EQ(found.Info, "Vorel Controller 1");
    found.InitDone = true;
    table.UpdateHIDInfo(found);
    EXPECT_TRUE(table.initDone(first));
    EXPECT_FALSE(table.initDone(second));
    EXPECT_FALSE(table.FindHIDInfo(4617, 55, found));
}

} // namespace
