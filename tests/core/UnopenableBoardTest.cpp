/*
 * Checks what the user learns when the system refuses to open a board: a status-bar and console
 * message naming the node and what to do, an openFailed signal with that message and the reason,
 * udev install advice only for a permission refusal, and one report per arrival rather than per
 * device change. startRefused registers the refusal before the core starts and creates the failure
 * spy before attaching the board, so the first open attempt already fails and is recorded.
 */
#include "platform/VirtualHidBackend.h"
#include "sim/VirtualController.h"
#include "tests/core/CoreFixture.h"

#include <QSignalSpy>

namespace {

using platform::HidOpenError;
using Reason = HidOpenError::Reason;

// The virtual board plugged in but refused by the system, as a hidraw node the user may not
// open or one that another program holds.
class UnopenableBoard : public CoreFixture {
protected:
    void startRefused(HidOpenError error) {
        configureBoard();
        auto owned = std::make_unique<platform::VirtualHidBackend>();
        // The raw pointer is kept for the later refusals, attaches and detaches, after ownership
        // moves into startWith.
        virtualBackend = owned.get();
        board->identity.vendorId = BoardVendorId;
        board->identity.productId = BoardProductId;
        virtualBackend->setOpenRefused(board.get(), error);
        startWith(std::move(owned));
        failures = std::make_unique<QSignalSpy>(&link(), &DeviceLink::openFailed);
        virtualBackend->attach(board);
    }
    // Lets a device change run to its end: an unrelated device arrives.
    void plugSomethingElse() {
        auto other = std::make_shared<sim::VirtualController>();
        other->identity.productId = 0x0999;
        const int before = controller->deviceCount();
        virtualBackend->attach(other);
        // Waiting for the count to rise shows the controller has handled this device change before
        // the test goes on.
        ASSERT_TRUE(processEventsUntil([&] { return controller->deviceCount() > before; }));
        others.push_back(other);
    }
    int consoleCount(const QString& line) const { return core->console.lines().count(line); }

    platform::VirtualHidBackend* virtualBackend = nullptr;
    std::shared_ptr<sim::VirtualController> board = std::make_shared<sim::VirtualController>();
    std::vector<std::shared_ptr<sim::VirtualController>> others;
    std::unique_ptr<QSignalSpy> failures;
};

TEST_F(UnopenableBoard, StatusBarAndConsoleNameTheNodeAndWhatToDo) {
    const struct {
        HidOpenError error;
        QString message;
        bool udevAdvice;
    } cases[] = {
        {{Reason::PermissionDenied, "Permission denied"},
         "Vorel Controller 1 at virtual:1: no permission - install 70-voreldesk.rules",
         true},
        {{Reason::Busy, "Device or resource busy"},
         "Vorel Controller 1 at virtual:1: in use by another program - close it, plug in again",
         false},
        {{Reason::Other, "No such device"},
         "Vorel Controller 1 at virtual:1 cannot be opened: No such device",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // A fresh board for each case, because startRefused attaches whatever board holds at that
        // moment.
        board = std::make_shared<sim::VirtualController>();
        startRefused(c.error);
        ASSERT_TRUE(processEventsUntil([&] { return failures->count() > 0; }));

        EXPECT_EQ(link().ActiveDevice, nullptr);
        EXPECT_TRUE(core->statusBar.simpleMode());
        EXPECT_EQ(simpleText(), c.message);
        EXPECT_EQ(consoleCount(c.message), 1);
        // Argument 0 of openFailed is the message shown, argument 1 the refusal reason.
        EXPECT_EQ(failures->at(0).at(0).toString(), c.message);
        EXPECT_EQ(failures->at(0).at(1).value<Reason>(), c.error.reason);
        const QString advice = "To install it: sudo cp 70-voreldesk.rules /etc/udev/rules.d/ && "
                               "sudo udevadm control --reload && sudo udevadm trigger";
        // The udev install commands appear once for a permission refusal and not at all for a busy
        // or other error.
        EXPECT_EQ(consoleCount(advice), c.udevAdvice ? 1 : 0);
        // No device is open, so the link's polling timer must stay stopped.
        EXPECT_FALSE(link().timerInterval().isActive()) << "nothing to poll";
    }
}

TEST_F(UnopenableBoard, IsReportedOncePerArrival) {
    startRefused({Reason::PermissionDenied, "Permission denied"});
    ASSERT_TRUE(processEventsUntil([&] { return failures->count() == 1; }));
    const QString message = simpleText();

    // Every device change opens the known devices again; the board stays refused, unreported.
    plugSomethingElse();
    plugSomethingElse();
    EXPECT_EQ(failures->count(), 1);
    EXPECT_EQ(consoleCount(message), 1);

    // Plugged in again it is a new arrival, and reported again.
    virtualBackend->detach(board.get());
    ASSERT_TRUE(processEventsUntil([&] { return controller->deviceCount() == 2; }));
    virtualBackend->attach(board);
    ASSERT_TRUE(processEventsUntil([&] { return failures->count() == 2; }));
    // The board and two other devices were attached before this, and the same message is expected
    // with virtual:1 replaced by virtual:4.
    EXPECT_EQ(failures->at(1).at(0).toString(), QString(message).replace("virtual:1", "virtual:4"));

    // With access granted (the rule installed), the next arrival connects as usual.
    virtualBackend->setOpenRefused(board.get(), std::nullopt);
    virtualBackend->detach(board.get());
    virtualBackend->attach(board);
    ASSERT_TRUE(processEventsUntil([&] { return link().ActiveDevice != nullptr; }));
    EXPECT_EQ(failures->count(), 2);
}

TEST_F(UnopenableBoard, AdviceNamesTheRuleWhereTheProgramShipsIt) {
    AppCore::Options options;
    options.programDir = dir.path();
    options.dataDir = "/usr/share/voreldesk";
    // A second core on its own backend, only to read the rule path, which is the rule file name
    // joined to the configured dataDir.
    platform::HidController hid(std::make_unique<platform::VirtualHidBackend>());
    AppCore withData(options, hid, prompts);
    EXPECT_EQ(withData.link.udevRulePath, "/usr/share/voreldesk/70-voreldesk.rules");
}

} // namespace
