/*
 * Tests the command window by building every window through MainWindowRig, with a settings text
 * that holds the Debug Window unlock value, then driving it with QTest keys and mouse clicks. The
 * checks cover visibility, prompts, frames the simulated board received, the console and its view,
 * fonts and closing. The fixture has no SetUp, so each test calls start() before anything else;
 * until then the debug, script and help pointers are null and every helper that uses them would
 * fail.
 */
#define QTEST_QPA_MOUSE_HANDLING

#include "core/Console.h"
#include "core/Settings.h"
#include "firmware/PICUpgrade.h"
#include "help/HelpScreen.h"
#include "script/ScriptForm.h"
#include "service/DebugWindow.h"
#include "tests/ui/MainWindowRig.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>

#include <memory>

namespace {

// The five windows as the program creates them, the command window unlocked unless a test
// says otherwise.
class CommandWindowTest : public ::testing::Test {
protected:
    // The default argument passes the exact unlock value, so the window opens unlocked; any other
    // text, even the same letters in lower case, keeps F12 from showing it.
    void start(const QString& debugWindowSetting = debugWindowUnlockValue()) {
        // The settings arrive as ini text with one [Setup] section, e.g. "[Setup]\nDebug
        // Window=<value>\n", and a board is attached from the start.
        rig = std::make_unique<MainWindowRig>(
            MainWindowRig::Board::Attached,
            QString("[Setup]\nDebug Window=%1\n").arg(debugWindowSetting).toUtf8());
        rig->createWindows();
        debug = rig->debug.get();
        script = rig->script.get();
        help = rig->help.get();
    }
    void TearDown() override { rig.reset(); }

    AppCore& core() { return rig->window->core(); }
    // Looks up the command window's children by object name only, so a control of another window
    // is never found here and a wrong name gives null.
    template <typename Widget> Widget* control(const char* name) {
        return debug->findChild<Widget*>(QString::fromLatin1(name));
    }
    void showActive(QWidget* window) {
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }
    void click(QAbstractButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void clickCheckBox() {
        auto* box = control<QCheckBox>("cboxGetSNfmDB");
        // The point sits six pixels in from the left edge, halfway down, so the press lands at the
        // box's indicator end rather than in the middle of its caption.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    // Moves the focus from the edit box to another control of the window.
    void leaveEditBox(const QString& text) {
        auto* edit = control<QLineEdit>("editSetSN");
        edit->setFocus();
        edit->setText(text);
        // Giving focus to another control is what ends editing and triggers the length check.
        control<QPushButton>("btnTest1")->setFocus();
    }
    // The main window acts on the release alone: a press sent here must change nothing.
    void pressKeyInMainWindow(Qt::Key key) {
        QTest::keyPress(rig->control<QPushButton>("btnMotor1FWD"), key);
    }
    void releaseKeyInMainWindow(Qt::Key key) {
        QTest::keyRelease(rig->control<QPushButton>("btnMotor1FWD"), key);
    }
    QStringList memoLines() {
        const QString text = control<QPlainTextEdit>("memoConsole")->toPlainText();
        // An empty text gives an empty list, because splitting "" would give one empty line and
        // never match an empty console.
        return text.isEmpty() ? QStringList() : text.split('\n');
    }

    std::unique_ptr<MainWindowRig> rig;
    TformDebug* debug = nullptr;
    TformScript* script = nullptr;
    TformHelp* help = nullptr;
};

TEST_F(CommandWindowTest, F12ShowsAndHidesTheUnlockedWindowAndF1ShowsHelp) {
    start();
    pressKeyInMainWindow(Qt::Key_F12);
    EXPECT_FALSE(debug->isVisible());
    releaseKeyInMainWindow(Qt::Key_F12);
    EXPECT_TRUE(debug->isVisible());
    pressKeyInMainWindow(Qt::Key_F12);
    EXPECT_TRUE(debug->isVisible());
    releaseKeyInMainWindow(Qt::Key_F12);
    EXPECT_FALSE(debug->isVisible());

    pressKeyInMainWindow(Qt::Key_F1);
    EXPECT_FALSE(help->isVisible());
    releaseKeyInMainWindow(Qt::Key_F1);
    EXPECT_TRUE(help->isVisible());
}

TEST_F(CommandWindowTest, F12DoesNothingWhenTheUnlockValueDiffersInCase) {
    start(debugWindowUnlockValue().toLower());
    releaseKeyInMainWindow(Qt::Key_F12);
    EXPECT_FALSE(debug->isVisible());
}

TEST_F(CommandWindowTest, LeavingTheSerialNumberBoxChecksItsLength) {
    start();
    showActive(debug);
    auto* setSN = control<QPushButton>("btnSetSN");

    // Seven characters fail the check and disable Set SN; the eight of the next call pass and
    // enable it again.
    leaveEditBox("1234567");
    ASSERT_EQ(rig->prompts.shown.size(), 1u);
    EXPECT_EQ(rig->prompts.shown[0].kind, platform::Prompts::Kind::Error);
    EXPECT_EQ(rig->prompts.shown[0].text, "Serial Number is not correct format");
    EXPECT_FALSE(setSN->isEnabled());

    leaveEditBox("12345678");
    EXPECT_TRUE(setSN->isEnabled());

    // The window losing activation is not leaving the box.
    auto* edit = control<QLineEdit>("editSetSN");
    edit->setFocus();
    edit->setText("123");
    // Focus leaves the window here, not the box within it, so no new prompt appears and the button
    // keeps the state the eight-character text gave it.
    showActive(rig->window.get());
    EXPECT_EQ(rig->prompts.shown.size(), 1u);
    EXPECT_TRUE(setSN->isEnabled());
}

TEST_F(CommandWindowTest, DatabaseCheckBoxEnablesSetSNWhichSendsTheNumberItTook) {
    start();
    ASSERT_TRUE(rig->waitForConnection());
    showActive(debug);
    auto* setSN = control<QPushButton>("btnSetSN");
    // The window opens with the focus on the console, so the first click goes where it is
    // aimed instead of leaving the empty edit box and raising its format error.
    ASSERT_EQ(QApplication::focusWidget(), control<QPlainTextEdit>("memoConsole"));

    // The check box fills the edit box from the database. Set SN then sends that number as one
    // frame: F6 followed by the eight ASCII bytes.
    clickCheckBox();
    EXPECT_TRUE(setSN->isEnabled());
    click(setSN);
    EXPECT_EQ(control<QLineEdit>("editSetSN")->text(), "MM090001");
    EXPECT_EQ(rig->framesSinceMark(),
              std::vector<std::string>{"F6 4D 4D 30 39 30 30 30 31"}); // "MM090001"

    // Unchecking disables the button although the box holds a well-formed number.
    clickCheckBox();
    EXPECT_FALSE(setSN->isEnabled());
    EXPECT_TRUE(rig->prompts.shown.empty());
}

TEST_F(CommandWindowTest, FlashDumpAndTestCommandsAndTheConsoleView) {
    start();
    ASSERT_TRUE(rig->waitForConnection());
    showActive(debug);
    // A console view made now shows what was gathered so far.
    ASSERT_FALSE(core().console.lines().isEmpty());
    // A second view is built on the same console after lines already exist, to show it loads the
    // history instead of only later appends.
    const TformDebug late(core().service, core().console, core().prompts());
    EXPECT_EQ(late.findChild<QPlainTextEdit*>("memoConsole")->toPlainText().split('\n'),
              core().console.lines());

    control<QSpinBox>("speditFlash")->setValue(5);
    click(control<QPushButton>("btnFlashDump"));
    // The simulated board answers a dump with a known number of replies, and each one adds a
    // console line, so the wait ends once the console has grown by that count.
    const std::size_t dumpLines = std::size_t(rig->board->flashDumpReplies);
    const qsizetype before = core().console.lines().size();
    processEventsUntil(
        [&] { return core().console.lines().size() >= before + qsizetype(dumpLines); });
    click(control<QPushButton>("btnTest2"));
    // The board acknowledges the test command; its line must be in before the console is cleared.
    ASSERT_TRUE(
        processEventsUntil([&] { return core().console.lines().last() == "ACK Received"; }));

    // One frame per click, in click order: the dump, then test 2.
    EXPECT_EQ(rig->framesSinceMark(), (std::vector<std::string>{"F9 00", "FC 00"}));
    EXPECT_TRUE(core().console.lines().contains("FlashIndex = 5"));
    EXPECT_EQ(memoLines(), core().console.lines());

    // A double-click on the viewport clears the console itself, not only the view, as the next two
    // checks show.
    QTest::mouseDClick(control<QPlainTextEdit>("memoConsole")->viewport(), Qt::LeftButton);
    EXPECT_TRUE(core().console.lines().isEmpty());
    EXPECT_TRUE(memoLines().isEmpty());

    click(control<QPushButton>("btnFlashDump"));
    ASSERT_FALSE(memoLines().isEmpty());
    // The spin box still holds 5 after the clear, so the new dump's first line repeats that index.
    EXPECT_EQ(memoLines().first(), "FlashIndex = 5");
}

TEST_F(CommandWindowTest, ConsoleViewKeepsTheSameTailAsTheConsole) {
    start();
    // Twenty lines past the limit: with a limit of 100, only lines "20" to "119" stay, and the
    // view must hold those same lines.
    for (int i = 0; i < Console::MaxLines + 20; ++i)
        core().console.append(QString::number(i));
    EXPECT_EQ(control<QPlainTextEdit>("memoConsole")->blockCount(), Console::MaxLines);
    EXPECT_EQ(memoLines(), core().console.lines());
}

TEST_F(CommandWindowTest, KeepsItsBoldArialAndBackgroundUnderTheWindowStyle) {
    QFile sheet(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../resources/SapphireKamri.qss"));
    ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    // The guard clears the application-wide sheet even if an assert returns early, so later tests
    // are not styled by it.
    const auto plainAgain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    start();
    showActive(debug);
    for (const char* name : {"btnSetSN", "btnTest1", "btnFlashTest", "btnFlashDump",
                             "cboxGetSNfmDB", "editSetSN", "speditFlash", "rgrpFlash2Test"}) {
        const QFont font = control<QWidget>(name)->font();
        EXPECT_TRUE(font.bold()) << name;
        EXPECT_EQ(font.family(), "Arial") << name;
    }
    const QFont console = control<QWidget>("memoConsole")->font();
    EXPECT_TRUE(console.bold());
    EXPECT_EQ(console.family(), "Courier New");
    // The top-left pixel is expected to show the window background rather than a child control.
    EXPECT_EQ(debug->grab().toImage().pixelColor(0, 0), QColor("#eef3fa"));
}

TEST_F(CommandWindowTest, ClosingTheMainWindowClosesTheOtherWindowsAndTheLogFiles) {
    start();
    releaseKeyInMainWindow(Qt::Key_F12);
    rig->control<QAction>("menuScript")->trigger();
    ASSERT_TRUE(debug->isVisible() && script->isVisible());
    ASSERT_TRUE(core().logs.logOpen());

    // close() returns true only when the close is accepted, and accepting it must hide the other
    // windows and close the log.
    EXPECT_TRUE(rig->window->close());
    EXPECT_FALSE(debug->isVisible());
    EXPECT_FALSE(script->isVisible());
    EXPECT_FALSE(core().logs.logOpen());
}

// Tab leaves the console for the next control and types nothing into it.
TEST_F(CommandWindowTest, TabLeavesTheConsole) {
    start();
    showActive(debug);
    auto* console = control<QPlainTextEdit>("memoConsole");
    console->setFocus();
    const QString text = console->toPlainText();
    // If Tab were typed into the console, the text would change and the focus would stay there;
    // both are checked.
    QTest::keyClick(console, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), console);
    EXPECT_EQ(console->toPlainText(), text);
}

} // namespace
