// Every window on the screen the test is started with (CTest starts it on a 1920x1080 screen at
// 200 %, a 1600x1000 and a 1024x768 screen at 100 %, through the offscreen platform's screen
// configuration): it fits in the screen's available area with room for a title bar, and
// every control in it can be brought into view. A picture of each window is written to the
// folder WINDOW_FIT_PICTURES names, for a person to look at.
#include "tests/ui/MainWindowRig.h"
#include "ui/ScreenFit.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <utility>
#include <vector>

namespace {

// The logical size the screen's configuration promises, "WIDTHxHEIGHT" in WINDOW_FIT_SCREEN.
QSize promisedScreen() {
    const QStringList parts = qEnvironmentVariable("WINDOW_FIT_SCREEN").split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

// Scrolls every scroll area on the way from `control` up to `window` so that the control shows.
// Returns the innermost one, or none.
QScrollArea* bringIntoView(QWidget* control, QWidget* window) {
    QScrollArea* innermost = nullptr;
    for (QWidget* inner = control; inner != window; inner = inner->parentWidget()) {
        QWidget* viewport = inner->parentWidget();
        auto* area = viewport ? qobject_cast<QScrollArea*>(viewport->parentWidget()) : nullptr;
        if (area == nullptr || area->widget() != inner) continue;
        area->ensureWidgetVisible(control, 0, 0);
        if (innermost == nullptr) innermost = area;
    }
    return innermost;
}

// The controls of `window` that cannot be brought into its client area by name and where they
// lie: a control shows whole, or, when it is larger than the scroll area it lies in, fills it.
QStringList controlsOutOfReach(QWidget* window) {
    QStringList out;
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (control->focusPolicy() == Qt::NoFocus || !control->isVisibleTo(window)) continue;
        const QScrollArea* area = bringIntoView(control, window);
        const QRect shown(control->mapTo(window, QPoint(0, 0)), control->size());
        const QSize room = area ? area->viewport()->size() : window->size();
        const QRect visible = shown & window->rect();
        if (visible.width() < qMin(shown.width(), room.width()) ||
            visible.height() < qMin(shown.height(), room.height()))
            out << QStringLiteral("%1 at %2,%3 %4x%5")
                       .arg(control->objectName(), QString::number(shown.x()),
                            QString::number(shown.y()), QString::number(shown.width()),
                            QString::number(shown.height()));
    }
    return out;
}

// The scroll areas of `window` that show a scroll bar, by name and which bar.
QStringList scrollBarsShown(QWidget* window) {
    QStringList shown;
    for (const QScrollArea* area : window->findChildren<QScrollArea*>()) {
        if (area->horizontalScrollBar()->isVisible())
            shown << area->objectName() + QStringLiteral(": horizontal");
        if (area->verticalScrollBar()->isVisible())
            shown << area->objectName() + QStringLiteral(": vertical");
    }
    return shown;
}

class WindowFitTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The help page and its pictures beside the "program", so its window shows them.
        for (const char* name :
             {"Help.html", "VorelLogo.png", "CloseButton.png", "ScriptTimeline.png"})
            QFile::copy(QStringLiteral(RESOURCES_DIR "/") + QLatin1String(name),
                        rig.dir.filePath(QLatin1String(name)));
        rig.createWindows();
        ASSERT_TRUE(rig.waitForConnection());
    }

    // Shows the window, writes its picture, and checks that it fits and every control can be
    // reached.
    void check(QWidget* window, const char* picture) {
        SCOPED_TRACE(picture);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // As it opens, before the check below scrolls it.
        const QString folder = qEnvironmentVariable("WINDOW_FIT_PICTURES");
        if (!folder.isEmpty() && QDir().mkpath(folder)) {
            EXPECT_TRUE(window->grab().save(QDir(folder).filePath(QLatin1String(picture))));
        }
        const QRect available = window->screen()->availableGeometry();
        const QSize room = available.size() - screen_fit::WindowFrameAllowance;
        EXPECT_LE(window->width(), room.width()) << "screen " << available.width();
        EXPECT_LE(window->height(), room.height()) << "screen " << available.height();
        EXPECT_LE(window->minimumWidth(), room.width());
        EXPECT_LE(window->minimumHeight(), room.height());
        // Where its designed (largest) size fits, the window opens at that size.
        // Where its designed (largest) size fits, the window opens at that size, and nothing in it
        // scrolls.
        if (room.expandedTo(window->maximumSize()) == room) {
            EXPECT_EQ(window->width(), window->maximumWidth());
            EXPECT_EQ(window->height(), window->maximumHeight());
            EXPECT_EQ(scrollBarsShown(window), QStringList());
        }
        const QRect frame = window->frameGeometry();
        EXPECT_TRUE(available.contains(frame)) << "frame at " << frame.x() << "," << frame.y()
                                               << " " << frame.width() << "x" << frame.height();
        EXPECT_EQ(controlsOutOfReach(window), QStringList());
    }

    MainWindowRig rig;
};

TEST_F(WindowFitTest, TheScreenIsTheOneConfigured) {
    const QSize promised = promisedScreen();
    ASSERT_TRUE(promised.isValid()) << "WINDOW_FIT_SCREEN is not set";
    EXPECT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), promised);
}

TEST_F(WindowFitTest, EveryWindowFitsAndEveryControlCanBeReached) {
    const std::vector<std::pair<QWidget*, const char*>> windows = {
        {rig.window.get(), "main.png"},   {rig.debug.get(), "command.png"},
        {rig.script.get(), "script.png"}, {rig.upgrade.get(), "upgrade.png"},
        {rig.help.get(), "help.png"},
    };
    for (const auto& [window, picture] : windows)
        check(window, picture);
}

} // namespace
