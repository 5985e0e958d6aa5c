// Mouse events travel through the window system layer, as a real pointer's do: the release goes
// to the widget that took the press, whatever the pointer is over.
#define QTEST_QPA_MOUSE_HANDLING

#include "core/SystemConventions.h"
#include "tests/ui/MainWindowRig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QGroupBox>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTest>

#include <functional>

namespace {

QPushButton* button(MainWindowRig& rig, const char* format, int motor) {
    QPushButton* found = rig.control<QPushButton>(QString(format).arg(motor).toLatin1());
    EXPECT_NE(found, nullptr) << QString(format).arg(motor).toStdString();
    return found;
}
QPushButton* toggle(MainWindowRig& rig, int motor) {
    return button(rig, "btnMotor%1Off", motor);
}
QPushButton* forward(MainWindowRig& rig, int motor) {
    return button(rig, "btnMotor%1FWD", motor);
}
QPushButton* reverse(MainWindowRig& rig, int motor) {
    return button(rig, "btnMotor%1RVS", motor);
}

void pressAndRelease(QPushButton* target, Qt::MouseButton mouseButton = Qt::LeftButton) {
    QTest::mousePress(target, mouseButton);
    QTest::mouseRelease(target, mouseButton);
}

// Picks an item of an LED group by clicking next to its indicator.
void chooseLED(MainWindowRig& rig, int led, int item) {
    auto* group = rig.control<QGroupBox>(QString("rzradiogrpLED%1").arg(led).toLatin1());
    ASSERT_NE(group, nullptr);
    const QList<QRadioButton*> items = group->findChildren<QRadioButton*>();
    ASSERT_LT(item, items.size());
    QRadioButton* radio = items.at(item);
    QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
}

// The console lines the LED switching writes ("2--2").
QStringList ledConsoleLines(MainWindowRig& rig) {
    static const QRegularExpression ledLine("^\\d--\\d+$");
    return rig.window->core().console.lines().filter(ledLine);
}

struct HandCase {
    const char* name;
    std::function<void(MainWindowRig&)> act;
    std::vector<std::string> frames; // code and payload of each frame the board took
    QStringList ledLines = {};
};

void PrintTo(const HandCase& handCase, std::ostream* os) {
    *os << handCase.name;
}

const HandCase handCases[] = {
    {"ToggleMotor2Twice",
     [](MainWindowRig& rig) {
         QTest::mouseClick(toggle(rig, 2), Qt::LeftButton);
         EXPECT_EQ(toggle(rig, 2)->text(), "Motor OFF");
         QTest::mouseClick(toggle(rig, 2), Qt::LeftButton);
         EXPECT_EQ(toggle(rig, 2)->text(), "Motor ON");
     },
     {"20 00 20", "20 00 00"}},
    {"Motor1ForwardPressAndRelease",
     [](MainWindowRig& rig) { pressAndRelease(forward(rig, 1)); },
     {"20 00 11", "20 00 01"}},
    {"Motor1ReverseAfterForward",
     [](MainWindowRig& rig) {
         pressAndRelease(forward(rig, 1));
         pressAndRelease(reverse(rig, 1));
     },
     {"20 00 11", "20 00 01", "20 00 10", "20 00 00"}},
    {"Motor1RunningFromToggleStopsOnDirectionRelease",
     [](MainWindowRig& rig) {
         QTest::mouseClick(toggle(rig, 1), Qt::LeftButton);
         pressAndRelease(reverse(rig, 1));
         EXPECT_EQ(toggle(rig, 1)->text(), "Motor ON");
     },
     {"20 00 10", "20 00 10", "20 00 00"}},
    {"Motor4LeftClickSendsPressClickRelease",
     [](MainWindowRig& rig) {
         QTest::mousePress(forward(rig, 4), Qt::LeftButton);
         EXPECT_EQ(toggle(rig, 4)->text(), "Motor OFF");
         QTest::mouseRelease(forward(rig, 4), Qt::LeftButton);
         EXPECT_EQ(toggle(rig, 4)->text(), "Motor ON");
     },
     {"20 00 88", "20 00 88", "20 00 08"}},
    {"Motor4LeftReleasedOutsideHasNoClick",
     [](MainWindowRig& rig) {
         QPushButton* target = forward(rig, 4);
         QTest::mousePress(target, Qt::LeftButton);
         QTest::mouseRelease(target, Qt::LeftButton, {}, QPoint(-20, target->height() / 2));
     },
     {"20 00 88", "20 00 08"}},
    {"Motor4RightButtonHasNoClick",
     [](MainWindowRig& rig) { pressAndRelease(forward(rig, 4), Qt::RightButton); },
     {"20 00 88", "20 00 08"}},
    {"Motor3KeyboardTurnsARunningMotorWithoutStopping",
     [](MainWindowRig& rig) {
         QTest::mouseClick(toggle(rig, 3), Qt::LeftButton);
         forward(rig, 3)->setFocus();
         QTest::keyClick(forward(rig, 3), Qt::Key_Space);
         EXPECT_EQ(toggle(rig, 3)->text(), "Motor OFF");
     },
     {"20 00 40", "20 00 44"}},
    {"Motor1KeyboardDoesNothing",
     [](MainWindowRig& rig) {
         forward(rig, 1)->setFocus();
         QTest::keyClick(forward(rig, 1), Qt::Key_Space);
     },
     {}},
    {"LED2OnBurstOff",
     [](MainWindowRig& rig) {
         chooseLED(rig, 2, 1);
         chooseLED(rig, 2, 2);
         EXPECT_EQ(rig.window->core().hand.LEDValue(2), 0x02);
         chooseLED(rig, 2, 0);
     },
     {"21 02 02", "26 90 00", "21 02 01"},
     {"2--2", "2--1"}},
    {"LED3Pulse", [](MainWindowRig& rig) { chooseLED(rig, 3, 4); }, {"27 14 00"}},
    {"FactoryReset",
     [](MainWindowRig& rig) { rig.control<QAction>("subOptions_FactoryReset")->trigger(); },
     {"EF 00"}},
};

class HandControlsWindow : public ::testing::TestWithParam<HandCase> {};

TEST_P(HandControlsWindow, SendsTheFramesOfEachUserAction) {
    MainWindowRig rig;
    ASSERT_TRUE(rig.waitForConnection());

    GetParam().act(rig);
    processEventsUntil([] { return false; }, 20); // let any stray frame arrive

    EXPECT_EQ(rig.framesSinceMark(), GetParam().frames);
    EXPECT_EQ(ledConsoleLines(rig), GetParam().ledLines);
}

INSTANTIATE_TEST_SUITE_P(Actions, HandControlsWindow, ::testing::ValuesIn(handCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandControlsWindowLEDs, EveryChoiceOfEveryLEDSendsItsFrame) {
    // Items: 0 OFF, 1 ON, 2 Burst, 3 Cycle, 4 Pulse (LED 3 only). The word keeps the LED's bit
    // from ON until OFF; the patterns leave it alone.
    const struct {
        int led;
        int item;
        const char* frame;
        int valueAfter;
    } cases[] = {
        {1, 1, "21 01 02", 0x01}, {1, 2, "26 09 00", 0x01}, {1, 3, "26 0A 00", 0x01},
        {1, 0, "21 01 01", 0x00}, {2, 1, "21 02 02", 0x02}, {2, 2, "26 90 00", 0x02},
        {2, 3, "26 A0 00", 0x02}, {2, 0, "21 02 01", 0x00}, {3, 1, "21 03 02", 0x04},
        {3, 2, "26 00 09", 0x04}, {3, 3, "26 00 0A", 0x04}, {3, 4, "27 14 00", 0x04},
        {3, 0, "21 03 01", 0x00}, {4, 1, "21 04 02", 0x08}, {4, 2, "26 00 90", 0x08},
        {4, 3, "26 00 A0", 0x08}, {4, 0, "21 04 01", 0x00},
    };
    MainWindowRig rig;
    ASSERT_TRUE(rig.waitForConnection());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "LED " << c.led << " item " << c.item);
        rig.mark();
        chooseLED(rig, c.led, c.item);
        ASSERT_TRUE(processEventsUntil([&] { return !rig.framesSinceMark().empty(); }));
        EXPECT_EQ(rig.framesSinceMark(), std::vector<std::string>{c.frame});
        EXPECT_EQ(rig.window->core().hand.LEDValue(c.led), c.valueAfter);
    }
    EXPECT_EQ(ledConsoleLines(rig),
              (QStringList{"1--2", "1--1", "2--2", "2--1", "3--2", "3--1", "4--2", "4--1"}));
}

// Without a board the hand controls stay usable: their held values and captions change, and
// nothing is sent, nor an LED console line written. Nothing about the board changes them, and
// the status bar shows its own texts only.
TEST(HandControlsWindowWithoutBoard, ValuesAndCaptionsChangeButNothingIsSent) {
    MainWindowRig rig(MainWindowRig::Board::Absent);
    rig.window->show();
    processEventsUntil([] { return false; }, 50); // the first device scan finds nothing
    const HandControls& hand = rig.window->core().hand;
    auto* handControls = rig.control<QWidget>("panelHandControls");
    EXPECT_TRUE(handControls->isEnabled());

    QTest::mouseClick(toggle(rig, 2), Qt::LeftButton);
    EXPECT_EQ(toggle(rig, 2)->text(), "Motor OFF");
    EXPECT_EQ(hand.MotorValue(2), 0x20);
    QTest::mousePress(forward(rig, 4), Qt::LeftButton);
    EXPECT_EQ(toggle(rig, 4)->text(), "Motor OFF");
    QTest::mouseRelease(forward(rig, 4), Qt::LeftButton);
    EXPECT_EQ(toggle(rig, 4)->text(), "Motor ON");
    EXPECT_EQ(hand.MotorValue(4), 0x08);
    chooseLED(rig, 2, 1);
    EXPECT_EQ(hand.LEDValue(2), 0x02);
    chooseLED(rig, 3, 4);
    rig.control<QAction>("subOptions_FactoryReset")->trigger();
    processEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(rig.board->received.empty());
    EXPECT_TRUE(ledConsoleLines(rig).isEmpty());
    EXPECT_EQ(rig.statusBarTexts(), (QStringList{"sbarInfoSimpleText 2-500", "bar 500"}));

    // A board comes and goes: the held values stay, and so do the controls.
    rig.backend->attach(rig.board);
    ASSERT_TRUE(rig.waitForConnection());
    EXPECT_EQ(rig.statusBarTexts(), MainWindowRig::twoStatusPanels());
    rig.mark();
    QTest::mouseClick(toggle(rig, 2), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !rig.framesSinceMark().empty(); }));
    EXPECT_EQ(rig.framesSinceMark(), std::vector<std::string>{"20 00 00"});
    rig.backend->detach(rig.board.get());
    EXPECT_TRUE(processEventsUntil([&] { return rig.window->core().statusBar.simpleMode(); }));
    EXPECT_TRUE(handControls->isEnabled());
    EXPECT_EQ(hand.LEDValue(2), 0x02);
    EXPECT_EQ(hand.MotorValue(4), 0x08);
}

TEST(MainWindowFrame, StatusBarShowsTheVersionUntilABoardIsFoundThenItsPanels) {
    MainWindowRig rig(MainWindowRig::Board::Absent);
    auto* pages = rig.window->findChild<QStackedWidget*>();
    auto* simpleText = rig.control<QLabel>("sbarInfoSimpleText");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentWidget(), simpleText);
    EXPECT_EQ(simpleText->text(), rig.window->core().versionStatusText());

    rig.backend->attach(rig.board);
    ASSERT_TRUE(rig.waitForConnection());
    auto* panel0 = rig.control<QLabel>("sbarInfoPanel0");
    EXPECT_TRUE(panel0->isVisible());
    EXPECT_EQ(panel0->text(), "Connection complete");
    EXPECT_FALSE(rig.control<QLabel>("sbarInfoPanel1")->text().isEmpty()); // serial, firmware
}

TEST(MainWindowFrame, ClientAreaEndsAtTheLED3GroupAboveTheStatusBar) {
    MainWindowRig rig(MainWindowRig::Board::Absent);
    const QWidget* led3 = rig.control<QWidget>("rzradiogrpLED3");
    const QWidget* bar = rig.control<QWidget>("sbarInfo");
    EXPECT_EQ(led3->mapTo(rig.window.get(), QPoint(0, led3->height())).y(), bar->y());
    EXPECT_EQ(rig.window->centralWidget()->height() + bar->height(), 313);
    EXPECT_EQ(bar->geometry().bottom() + 1, rig.window->height());
}

TEST(MainWindowFrame, APILevelReportsOneUntilTheBoardAnswers) {
    MainWindowRig rig(MainWindowRig::Board::Absent);
    rig.control<QAction>("subOptions_APILevel")->trigger();
    rig.backend->attach(rig.board);
    ASSERT_TRUE(rig.waitForConnection());
    rig.control<QAction>("subOptions_APILevel")->trigger();

    ASSERT_EQ(rig.prompts.shown.size(), 2u);
    EXPECT_EQ(rig.prompts.shown[0].kind, platform::Prompts::Kind::Information);
    EXPECT_EQ(rig.prompts.shown[0].text, "USB Interface API Level is 1");
    EXPECT_EQ(rig.prompts.shown[1].text,
              QString("USB Interface API Level is %1").arg(rig.board->identity.apiLevelUsb));
    EXPECT_TRUE(rig.framesSinceMark().empty());
}

} // namespace

namespace {

// A message longer than the status bar is cut at the window's edge, kept whole in the tool tip,
// and never widens the window, whose size is fixed to its contents.
TEST(MainWindowStatusBar, LongMessageNeitherWidensTheWindowNorGetsLost) {
    MainWindowRig rig(MainWindowRig::Board::Absent);
    rig.window->show();
    QCoreApplication::processEvents();
    const int width = rig.window->width();

    const QString message = "Vorel Controller 1 at /dev/hidraw12: " + QString(200, 'x');
    rig.window->core().status.SbarInfoMsg(message, -1);
    // Layout requests travel up one widget per round.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();

    const auto* simple = rig.control<QLabel>("sbarInfoSimpleText");
    ASSERT_NE(simple, nullptr);
    EXPECT_EQ(simple->text(), message);
    EXPECT_EQ(simple->toolTip(), message);
    EXPECT_EQ(rig.window->width(), width);
}

// Every menu of the main window has a mnemonic, and its first menu holds Quit (Exit on Windows)
// on the system's key, which closes the program as the close box does.
TEST(MainWindowKeys, MenusHaveMnemonicsAndQuitIsInTheFirstMenu) {
    MainWindowRig rig(MainWindowRig::Board::Absent);
    rig.createWindows();
    const QList<QAction*> menus = rig.window->menuBar()->actions();
    ASSERT_FALSE(menus.isEmpty());
    for (QAction* top : menus) {
        EXPECT_TRUE(top->text().contains('&')) << top->text().toStdString();
        if (top->menu() == nullptr) continue;
        for (QAction* item : top->menu()->actions())
            EXPECT_TRUE(item->isSeparator() || item->text().contains('&'))
                << item->text().toStdString();
    }
    ASSERT_NE(menus.first()->menu(), nullptr);
    QAction* quit = rig.control<QAction>("menuQuit");
    ASSERT_NE(quit, nullptr);
    EXPECT_TRUE(menus.first()->menu()->actions().contains(quit));
    // "Quit" and Ctrl+Q on Linux, "Exit" and Alt+F4 on Windows; Ctrl+Q works on both.
    EXPECT_EQ(quit->text(), system_conventions::quitCaption());
    EXPECT_EQ(quit->shortcut(), QKeySequence(system_conventions::quitShortcut()));
    EXPECT_TRUE(quit->shortcuts().contains(QKeySequence("Ctrl+Q")));
    rig.window->show();
    quit->trigger();
    EXPECT_FALSE(rig.window->isVisible());
    QCoreApplication::processEvents(); // the quit the close asked for, with no loop to end
}

} // namespace
