/*
 * Drives HidController over a FakeHidBackend and checks the signals it raises as the fake's device
 * set changes. The fixture hands the backend to the controller but keeps a raw pointer to it, so
 * tests can add, remove and notify devices. OnArrival, OnDeviceUnplug and OnDeviceChange all
 * append to one events list, so their order across signals can be compared. Scans run from the Qt
 * event loop, so tests start the controller or notify the backend and then pump events until the
 * change count rises. Other tests cover check-out and check-in, report and error delivery, writes
 * and the trace file.
 */
#include "platform/HidController.h"
#include "platform/HidTrace.h"
#include "tests/FakeHidBackend.h"
#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <string>
#include <vector>

using platform::HidController;
using platform::HidDevice;
using platform::HidInputHandlers;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

class HidControllerTest : public testing::Test {
protected:
    // The controller owns the backend. The raw pointer is taken before the move and stays usable
    // for as long as controller holds the backend.
    HidControllerTest() {
        auto owned = std::make_unique<FakeHidBackend>();
        backend = owned.get();
        controller = std::make_unique<HidController>(std::move(owned));
        // Arrival and unplug entries carry the device key, so tests can check which device each
        // signal named.
        QObject::connect(controller.get(), &HidController::OnArrival, [this](HidDevice* device) {
            events.push_back("arrival " + device->info().key.toStdString());
        });
        QObject::connect(controller.get(), &HidController::OnDeviceUnplug,
                         [this](HidDevice* device) {
                             events.push_back("unplug " + device->info().key.toStdString());
                         });
        QObject::connect(controller.get(), &HidController::OnDeviceChange, [this] {
            events.push_back("change");
            // changes counts OnDeviceChange alone, so waits need not search the events list.
            ++changes;
        });
    }

    // Starts the controller and lets the first scan run.
    void startAndScan() {
        controller->start();
        ASSERT_TRUE(processEventsUntil([this] { return changes > 0; }));
    }

    // Tells the controller about a change and waits until it has raised `expectedChanges`.
    void notifyAndScan(int expectedChanges) {
        backend->notify();
        // The total includes the first scan, so the first scan after startAndScan waits for 2.
        ASSERT_TRUE(processEventsUntil([&] { return changes >= expectedChanges; }));
    }

    HidDevice* deviceAt(int index) {
        HidDevice* found = nullptr;
        // Returning false once the device at the index is found stops the enumeration. found stays
        // nullptr when no device has that index.
        controller->Enumerate([&](HidDevice* device, int i) {
            if (i == index) found = device;
            return found == nullptr;
        });
        return found;
    }

    FakeHidBackend* backend = nullptr;
    std::unique_ptr<HidController> controller;
    std::vector<std::string> events;
    int changes = 0;
};

TEST_F(HidControllerTest, FirstScanRaisesChangeEvenWithNoDevice) {
    controller->start();
    // start alone raises nothing; the first scan is queued for the event loop.
    EXPECT_THAT(events, IsEmpty()) << "the first scan waits for the event loop";

    ASSERT_TRUE(processEventsUntil([this] { return changes > 0; }));
    EXPECT_THAT(events, ElementsAre("change"));
    // An empty first scan still raises a change, with no arrival before it.
    EXPECT_EQ(controller->deviceCount(), 0);
}

TEST_F(HidControllerTest, FirstScanRaisesArrivalForEachPresentDeviceThenChange) {
    backend->add("a");
    backend->add("b");
    startAndScan();

    // Arrivals come in the order the backend lists the devices, followed by a single change.
    EXPECT_THAT(events, ElementsAre("arrival a", "arrival b", "change"));
    std::vector<std::string> listed;
    controller->Enumerate([&](HidDevice* device, int index) {
        listed.push_back(std::to_string(index) + " " + device->info().key.toStdString());
        return true;
    });
    // Enumerate hands out indices in that same order, starting at 0.
    EXPECT_THAT(listed, ElementsAre("0 a", "1 b"));
}

TEST_F(HidControllerTest, ChangedSetRaisesUnplugsThenArrivalsThenOneChange) {
    backend->add("a");
    backend->add("b");
    startAndScan();
    events.clear();

    backend->remove("a");
    backend->add("c");
    // 2 counts the first scan plus this one.
    notifyAndScan(2);

    // Every unplug comes before every arrival, and one change covers both.
    EXPECT_THAT(events, ElementsAre("unplug a", "arrival c", "change"));
    // The remaining device moves to index 0 and the new one follows it.
    EXPECT_EQ(deviceAt(0)->info().key, "b");
    EXPECT_EQ(deviceAt(1)->info().key, "c");
}

TEST_F(HidControllerTest, NoticeWithoutChangeRaisesNothing) {
    backend->add("a");
    startAndScan();
    events.clear();

    // A notice and an explicit rescan over an unchanged set, plus one event pass, must still raise
    // no event.
    backend->notify();
    controller->rescan();
    QCoreApplication::processEvents();

    EXPECT_THAT(events, IsEmpty());
}

TEST_F(HidControllerTest, UnpluggedDeviceStaysValidDuringItsEventThenIsClosedAndDeleted) {
    const auto board = backend->add("a", "Board");
    startAndScan();
    // Checking out opens the device, so it is open when it is removed.
    HidDevice* device = controller->CheckOutByIndex(0);
    ASSERT_NE(device, nullptr);
    // The QPointer turns null once the device object is deleted.
    const QPointer<HidDevice> watch(device);
    QString nameSeenInEvent;
    bool openDuringEvent = false;
    QObject::connect(controller.get(), &HidController::OnDeviceUnplug, [&](HidDevice* gone) {
        nameSeenInEvent = gone->productName();
        // Reading the fake's open flag inside the handler shows that the device is still open
        // while the unplug signal runs.
        openDuringEvent = board->open;
    });

    backend->remove("a");
    notifyAndScan(2);

    EXPECT_EQ(nameSeenInEvent, "Board");
    EXPECT_TRUE(openDuringEvent);
    EXPECT_FALSE(board->open);
    EXPECT_EQ(controller->deviceCount(), 0);
    EXPECT_FALSE(watch.isNull()) << "deleted before the event loop ran";
    // Delivers the pending deferred deletes, after which the device object is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
}

TEST_F(HidControllerTest, ScanAskedForByAHandlerRunsAfterTheCurrentOne) {
    backend->add("a");
    bool asked = false;
    QObject::connect(controller.get(), &HidController::OnArrival, [&](HidDevice*) {
        // asked limits the handler to the first arrival, so only one extra device and one extra
        // rescan are requested.
        if (asked) return;
        asked = true;
        backend->add("b");
        controller->rescan();
    });

    startAndScan();

    // The second scan's events follow the first scan's change and are not nested inside it.
    EXPECT_THAT(events, ElementsAre("arrival a", "change", "arrival b", "change"));
}

TEST_F(HidControllerTest, BackendNoticeInsideAHandlerIsHandledLater) {
    std::size_t eventsWhenHandlerReturned = 0;
    QObject::connect(controller.get(), &HidController::OnDeviceChange, [&] {
        // The fixture's handler was connected first, so changes is already 1 on the first call;
        // only that call acts.
        if (changes > 1) return;
        backend->add("a");
        backend->notify();
        eventsWhenHandlerReturned = events.size();
    });

    controller->start();
    ASSERT_TRUE(processEventsUntil([this] { return changes >= 2; }));

    // 1 means only the first change had been recorded when the handler returned, so the notice
    // raised inside it did not scan at once.
    EXPECT_EQ(eventsWhenHandlerReturned, 1u);
    EXPECT_THAT(events, ElementsAre("change", "arrival a", "change"));
}

TEST_F(HidControllerTest, EnumerateStopsWhenTheHandlerSaysSo) {
    backend->add("a");
    backend->add("b");
    backend->add("c");
    startAndScan();

    std::vector<int> visited;
    controller->Enumerate([&](HidDevice*, int index) {
        visited.push_back(index);
        // Returning false at index 1 stops the walk, so the device at index 2 is never visited.
        return index < 1;
    });

    EXPECT_THAT(visited, ElementsAre(0, 1));
}

TEST_F(HidControllerTest, CheckOutRefusesBadIndexAndFailedOpen) {
    backend->add("a");
    startAndScan();

    // With one device, -1 and 1 both lie outside the valid index 0.
    EXPECT_EQ(controller->CheckOutByIndex(-1), nullptr);
    EXPECT_EQ(controller->CheckOutByIndex(1), nullptr);
    backend->failOpen = true;
    EXPECT_EQ(controller->CheckOutByIndex(0), nullptr);
    // A failed open leaves the device not checked out.
    EXPECT_FALSE(deviceAt(0)->isCheckedOut());
}

TEST_F(HidControllerTest, CheckedOutDeviceDeliversReportsAndErrors) {
    backend->add("a");
    startAndScan();
    HidDevice* device = controller->CheckOutByIndex(0);
    ASSERT_NE(device, nullptr);
    // A second check-out returns the same device, and the fake still counts a single open.
    EXPECT_EQ(controller->CheckOutByIndex(0), device);
    EXPECT_EQ(backend->device("a")->opens, 1) << "checking out an open device opens it again";

    std::vector<std::string> received;
    QObject::connect(controller.get(), &HidController::OnDeviceData,
                     [&](HidDevice* from, quint8 reportId, const QByteArray& data) {
                         EXPECT_EQ(from, device);
                         received.push_back(std::to_string(reportId) + ": " +
                                            data.toHex(' ').toStdString());
                     });
    QObject::connect(controller.get(), &HidController::OnDeviceDataError,
                     [&](HidDevice* from, int code) {
                         EXPECT_EQ(from, device);
                         received.push_back("error " + std::to_string(code));
                     });

    // These are the callbacks the controller gave the fake when it opened the device; calling them
    // plays the device's part.
    const HidInputHandlers& handlers = backend->device("a")->handlers;
    handlers.report(0, hexBytes("FF FF F0 01 00 FE"));
    handlers.report(7, hexBytes("01"));
    handlers.error(19);

    // Report ID, bytes and error code pass through unchanged, in call order.
    EXPECT_THAT(received, ElementsAre("0: ff ff f0 01 00 fe", "7: 01", "error 19"));
}

TEST_F(HidControllerTest, CheckInClosesTheDeviceAndClearsTheReference) {
    backend->add("a");
    startAndScan();
    HidDevice* device = controller->CheckOutByIndex(0);
    ASSERT_NE(device, nullptr);
    HidDevice* kept = device;

    // CheckIn takes the pointer by reference and sets the caller's copy to nullptr.
    controller->CheckIn(device);

    EXPECT_EQ(device, nullptr);
    EXPECT_FALSE(backend->device("a")->open);
    EXPECT_FALSE(kept->isCheckedOut());
    EXPECT_EQ(controller->deviceCount(), 1) << "checking in does not forget the device";
}

TEST_F(HidControllerTest, WriteFileNeedsACheckedOutDeviceAndReportsTheOutcome) {
    backend->add("a");
    startAndScan();
    HidDevice* device = deviceAt(0);
    const QByteArray report = hexBytes("00 FF FF F7 01 00 FE");
    int written = -1;

    // A device that is not checked out refuses the write and sets written to 0.
    EXPECT_FALSE(device->WriteFile(report, &written));
    EXPECT_EQ(written, 0);

    ASSERT_EQ(controller->CheckOutByIndex(0), device);
    EXPECT_TRUE(device->WriteFile(report, &written));
    EXPECT_EQ(written, report.size());
    // The whole report, its leading report ID byte included, reaches the fake exactly once.
    EXPECT_THAT(backend->device("a")->written, ElementsAre(report));

    backend->device("a")->failWrites = true;
    // A failing backend write gives false and a written count of 0.
    EXPECT_FALSE(device->WriteFile(report, &written));
    EXPECT_EQ(written, 0);

    controller->CheckIn(device);
    HidDevice* checkedIn = deviceAt(0);
    // After check-in the write is refused again, and the fake still holds only the one earlier
    // report.
    EXPECT_FALSE(checkedIn->WriteFile(report, &written));
    EXPECT_EQ(backend->device("a")->written.size(), 1);
}

TEST_F(HidControllerTest, TraceRecordsReportsWrittenAndReceivedWithTimeAndDeviceName) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("trace.txt");
    platform::HidTrace trace(path);
    ASSERT_TRUE(trace.isOpen());
    controller->setTrace(&trace);
    backend->add("a", "Vorel Controller 1");
    backend->add("b"); // no product name
    startAndScan();
    HidDevice* board = controller->CheckOutByIndex(0);
    HidDevice* unnamed = controller->CheckOutByIndex(1);
    ASSERT_TRUE(board && unnamed);

    ASSERT_TRUE(board->WriteFile(hexBytes("00 FF FF F7 01 00 FE")));
    backend->device("a")->handlers.report(0, hexBytes("ff ff 20 02 0a 1b fe"));
    ASSERT_TRUE(unnamed->WriteFile(hexBytes("00 01")));
    backend->device("a")->failWrites = true;
    EXPECT_FALSE(board->WriteFile(hexBytes("00 02")));

    // Read while the trace is still open: every line must already be in the file.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    // The stamp is a date, T and a time with milliseconds: 23 characters plus a space, which
    // mid(24) strips.
    const QRegularExpression stamp(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3} )");
    std::vector<std::string> entries;
    for (const QString& line : lines) {
        EXPECT_TRUE(stamp.match(line).hasMatch()) << line.toStdString();
        entries.push_back(line.mid(24).toStdString());
    }
    // Only three lines appear, because the failed write leaves none. The received report is shown
    // with its report ID 00 in front and in upper-case hex, and the device without a product name
    // is labelled in another form.
    EXPECT_THAT(entries, ElementsAre("OUT Vorel Controller 1: 00 FF FF F7 01 00 FE",
                                     "IN Vorel Controller 1: 00 FF FF 20 02 0A 1B FE",
                                     "OUT 04D8:003C: 00 01"));
}

} // namespace
