#include "platform/HidapiBackend.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

using platform::HidapiBackend;

namespace {

// Usually no HID device is attached where the tests run; these cover what works without one,
// and the listing test says it was skipped when there is nothing to list.

TEST(HidapiBackendTest, ListsEachPresentDeviceOnceWithAnOutputLength) {
    HidapiBackend backend;
    const std::vector<platform::HidDeviceInfo> present = backend.presentDevices();
    if (present.empty()) GTEST_SKIP() << "no HID device here to list; the VM test lists a real one";
    std::set<QString> keys;
    for (const platform::HidDeviceInfo& info : present) {
        EXPECT_TRUE(keys.insert(info.key).second) << info.key.toStdString();
        EXPECT_GE(info.outputReportLength, 2);
    }
}

TEST(HidapiBackendTest, UnchangedDeviceSetGivesNoNotice) {
    // The scan that stands in where the system gives no notices, at its fastest.
    HidapiBackend backend(HidapiBackend::ChangeSource::Scan, /*scanMs=*/1);
    ASSERT_EQ(backend.changeSource(), HidapiBackend::ChangeSource::Scan);
    int notices = 0;
    backend.onDeviceSetChanged = [&notices] { ++notices; };

    // Several checks run meanwhile; none of them may see a change.
    processEventsUntil([] { return false; }, 50);

    EXPECT_EQ(notices, 0);
}

TEST(HidapiBackendTest, OpeningAMissingDeviceFails) {
    HidapiBackend backend;
    platform::HidDeviceInfo info;
    info.key = "/dev/hidraw-that-does-not-exist";
    platform::HidInputHandlers handlers;
    handlers.report = [](quint8, const QByteArray&) { ADD_FAILURE() << "report from nowhere"; };
    handlers.error = [](int) { ADD_FAILURE() << "error from nowhere"; };

    EXPECT_EQ(backend.open(info, handlers), nullptr);
}

} // namespace
