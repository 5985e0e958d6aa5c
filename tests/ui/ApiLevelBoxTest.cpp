#include "tests/core/CoreFixture.h"
#include "ui/QtPrompts.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The program without windows but with the real message boxes, the board attached. A box that
// blocks (runs its own event loop) is noted and closed at once, so a test of a box that must
// not block fails instead of waiting for a click that never comes.
class RealMessageBoxes : public CoreFixture {
protected:
    void SetUp() override {
        CoreFixture::SetUp();
        otherPrompts = &qtPrompts;
        startWithAttachedBoard();
        QObject::connect(&link(), &DeviceLink::connectionComplete, [this] { ++completions; });
        QObject::connect(&modalWatch, &QTimer::timeout, [this] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                blocked = true;
                box->done(QMessageBox::Ok);
            }
        });
        modalWatch.start(10);
    }
    void TearDown() override {
        modalWatch.stop();
        for (QMessageBox* box : openBoxes())
            delete box;
        CoreFixture::TearDown();
    }
    static QList<QMessageBox*> openBoxes() {
        QList<QMessageBox*> boxes;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                boxes << box;
        return boxes;
    }
    void receiveAndDispatch(const char* frame) {
        link().rxQueue().append(hexBytes(frame).leftJustified(64, '\0'));
        link().OnPacketRx(64);
    }

    platform::QtPrompts qtPrompts;
    QTimer modalWatch;
    bool blocked = false;
    int completions = 0;
};

TEST_F(RealMessageBoxes, DispatcherReturnsWhileTheApiLevelBoxIsOpen) {
    awaitReplies(link(), {cmdGetAPILevel}, 21);
    receiveAndDispatch("FF FF F3 02 02 00 FE");
    EXPECT_FALSE(blocked);
    EXPECT_EQ(link().APILevel_USB(), 2);
    EXPECT_EQ(link().rxQueue().QCount(), 0);
    ASSERT_EQ(openBoxes().size(), 1);
    EXPECT_EQ(openBoxes()[0]->text(), "The USB API Level must be at least 3");
    EXPECT_EQ(openBoxes()[0]->standardButtons(), QMessageBox::Ok);

    // A board repeating the reply while the box is open opens no further box.
    for (int i = 0; i < 20; ++i)
        receiveAndDispatch("FF FF F3 02 02 00 FE");
    processEventsUntil([] { return false; }, 30);
    EXPECT_FALSE(blocked);
    EXPECT_EQ(openBoxes().size(), 1);
}

TEST_F(RealMessageBoxes, ReplugWhileTheApiLevelBoxIsOpenThenOk) {
    actAsBoard(board, "FF FF F3 02 02 00 FE");
    link().post(link_message::DeviceConnect, 0);
    ASSERT_TRUE(processEventsUntil([&] { return !openBoxes().isEmpty() && completions == 1; }));

    // Unplugged and plugged in again within one scan; the new board reports API level 3.
    backend->remove(board->info.key);
    const auto replugged = backend->add("replugged", {}, BoardVendorId, BoardProductId);
    actAsBoard(replugged, "FF FF F3 02 03 00 FE");
    backend->notify();
    ASSERT_TRUE(processEventsUntil([&] { return completions == 2; }));

    ASSERT_EQ(openBoxes().size(), 1);
    openBoxes()[0]->button(QMessageBox::Ok)->click();
    processEventsUntil([] { return false; }, 50);
    EXPECT_FALSE(blocked);
    EXPECT_TRUE(openBoxes().isEmpty());
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(link().APILevel_USB(), 3);
    EXPECT_TRUE(link().HIDDeviceList.initDone(link().ActiveDeviceIndex));
    EXPECT_EQ(panel(0), "Connection complete");
}

} // namespace
