#include "core/SystemConventions.h"
#include "tests/FlashFileCases.h"
#include "tests/UpgradeCommands.h"
#include "tests/ui/MainWindowRig.h"

#include "firmware/PICUpgrade.h"
#include "help/HelpScreen.h"
#include "script/ScriptForm.h"
#include "service/DebugWindow.h"
#include "sim/VirtualBootloader.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// The main window and the upgrade window as the program creates them, with the virtual board
// attached and connected; the board restarts into the virtual bootloader on request.
class UpgradeWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<MainWindowRig>();
        bootloader = std::make_shared<sim::VirtualBootloader>();
        rig->board->bootloader = bootloader;
        rig->createWindows();
        upgradeWindow = rig->upgrade.get();
        ASSERT_TRUE(rig->waitForConnection());
    }
    void TearDown() override { rig.reset(); }

    AppCore& core() { return rig->window->core(); }
    template <typename Widget> Widget* control(const char* name) {
        return upgradeWindow->findChild<Widget*>(QString::fromLatin1(name));
    }
    QAction* action(QWidget* parent, const char* name) {
        return parent->findChild<QAction*>(QString::fromLatin1(name));
    }
    QString consoleText() { return control<QPlainTextEdit>("memoUpgradeConsole")->toPlainText(); }
    bool consoleEndsWith(const QString& line) { return consoleText().endsWith(line); }

    // "Options" > "Firmware Upgrade" confirmed; returns once the window shows it connected.
    void handOver() {
        QAction* fwUpdate = action(rig->window.get(), "subOptions_FWUpdate");
        ASSERT_NE(fwUpdate, nullptr);
        ASSERT_TRUE(fwUpdate->isEnabled());
        rig->prompts.okCancelAnswers = {true};
        fwUpdate->trigger();
        ASSERT_TRUE(processEventsUntil([&] { return upgradeWindow->isVisible(); }));
        ASSERT_TRUE(
            processEventsUntil([&] { return consoleEndsWith("Device bootloader connected..."); }));
    }

    std::unique_ptr<MainWindowRig> rig;
    std::shared_ptr<sim::VirtualBootloader> bootloader;
    TformPICUpgrade* upgradeWindow = nullptr;
};

TEST_F(UpgradeWindowTest, LayoutCaptionsAndHints) {
    handOver();
    // The board is its bootloader now: the main window's hand controls stay usable, and its
    // status bar keeps its two panels.
    EXPECT_TRUE(rig->control<QWidget>("panelHandControls")->isEnabled());
    EXPECT_EQ(rig->statusBarTexts(), MainWindowRig::twoStatusPanels());
    EXPECT_EQ(rig->window->width(), 500);
    EXPECT_EQ(upgradeWindow->windowTitle(), "Firmware Upgrade");
    EXPECT_TRUE(upgradeWindow->isModal());
    EXPECT_EQ(upgradeWindow->width(), 500);
    EXPECT_FALSE(upgradeWindow->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(upgradeWindow->windowFlags() & Qt::WindowMaximizeButtonHint);

    const struct {
        const char* name;
        const char* hint;
    } buttons[] = {{"tbtnFileOpen", "Open File"},
                   {"tbtnProgram", "Program Device"},
                   {"tbtnVerify", "Verify Device"},
                   {"tbtnClose", "Exit"}};
    for (const auto& b : buttons) {
        auto* button = control<QToolButton>(b.name);
        ASSERT_NE(button, nullptr) << b.name;
        EXPECT_EQ(button->toolTip(), b.hint);
        EXPECT_EQ(button->size(), QSize(38, 38));
        EXPECT_FALSE(button->icon().isNull()) << b.name;
    }
    // What Exit does is said beside the hint, not in it.
    EXPECT_EQ(control<QToolButton>("tbtnClose")->statusTip(),
              "Reset the board, which leaves its bootloader");

    auto* menuBar = upgradeWindow->findChild<QMenuBar*>();
    ASSERT_NE(menuBar, nullptr);
    QStringList top;
    for (QAction* a : menuBar->actions())
        top << a->text();
    EXPECT_EQ(top, (QStringList{"&Options", "&Program"}));
    QStringList options;
    for (QAction* a : upgradeWindow->findChild<QMenu*>("menuOptions")->actions())
        options << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(options, (QStringList{"&Device Info", "&Extended Device Info", "&Verify",
                                    "&Save Board Firmware As...", "-", "&Reset PIC"}));

    auto* console = control<QPlainTextEdit>("memoUpgradeConsole");
    EXPECT_TRUE(console->isReadOnly());
    EXPECT_EQ(console->font().family(), "Courier New");
    EXPECT_TRUE(console->font().bold());
    EXPECT_EQ(console->font().pixelSize(), 13);
    EXPECT_EQ(upgradeWindow->font().family(), "Arial");
    // A scroll bar when the text is longer than the box; after Device Info one for good.
    EXPECT_EQ(console->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    action(upgradeWindow, "menuGetdeviceInfo")->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return consoleEndsWith("\n "); }));
    EXPECT_EQ(console->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(consoleText().contains("Packet Data Field Size:3A"));
    EXPECT_EQ(upgradeWindow->width(), 500); // the bar takes its room from the text

    // A line longer than the window is shown whole: wrapped, nothing to scroll sideways to.
    const QString longLine =
        "The file has no data in the program range 00001000-00007FFF; its data lies at "
        "00000000-00000FFF and 00300000-0030000D. It was not programmed.";
    core().upgrade.memoUpgradeConsole.append(longLine);
    ASSERT_TRUE(consoleEndsWith(longLine));
    const QTextBlock last = console->document()->lastBlock();
    EXPECT_GT(last.layout()->lineCount(), 1);
    EXPECT_EQ(console->horizontalScrollBar()->maximum(), 0);
}

TEST_F(UpgradeWindowTest, OpenProgramVerifyAndExitBackToTheBoard) {
    handOver();
    rig->prompts.fileAnswers = {QStringLiteral(HEX_FIXTURE_DIR "/full-range.hex")};
    control<QToolButton>("tbtnFileOpen")->click();
    EXPECT_TRUE(consoleEndsWith("Hex File imported successfully."));

    // While the command runs, no other can be started and its progress shows.
    bool disabledWhileBusy = true;
    bool progressShown = false;
    QObject::connect(&core().upgrade, &FirmwareUpgrade::progress, upgradeWindow,
                     [&](const QString& stage, int done, int) {
                         if (stage != "Programming" || done != 100) return;
                         for (const char* name : {"tbtnFileOpen", "tbtnProgram", "tbtnVerify"})
                             disabledWhileBusy =
                                 disabledWhileBusy && !control<QToolButton>(name)->isEnabled();
                         disabledWhileBusy = disabledWhileBusy &&
                                             !action(upgradeWindow, "menuProgram")->isEnabled();
                         progressShown = control<QWidget>("panelProgress")->isVisible();
                     });
    auto* console = control<QPlainTextEdit>("memoUpgradeConsole");
    const int consoleHeight = console->height();
    // Earlier lines, so that the program's lines run past the box.
    for (int i = 0; i < 10; ++i)
        core().upgrade.memoUpgradeConsole.append(QStringLiteral("an earlier line"));
    control<QToolButton>("tbtnProgram")->click();
    EXPECT_TRUE(processEventsUntil([&] { return consoleEndsWith("Verify passed!"); }, 30000));
    EXPECT_TRUE(disabledWhileBusy);
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(control<QToolButton>("tbtnProgram")->isEnabled());
    // The outcome stays in the progress row until the next command.
    EXPECT_TRUE(control<QWidget>("panelProgress")->isVisible());
    EXPECT_EQ(control<QLabel>("labelProgress")->text(), "Verify passed!");
    EXPECT_FALSE(control<QWidget>("progressUpgrade")->isVisible());
    EXPECT_EQ(console->height(), consoleHeight) << "the progress row takes no room from it";

    // The last line is in view: scrolled to the end, with a scroll bar for the rest.
    QScrollBar* bar = console->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(bar->isVisible());
    QTextCursor end(console->document());
    end.movePosition(QTextCursor::End);
    const QRect lastLine = console->cursorRect(end);
    EXPECT_GE(lastLine.top(), 0);
    EXPECT_LE(lastLine.bottom(), console->viewport()->height());

    action(upgradeWindow, "menuGetdeviceInfo")->trigger();
    EXPECT_FALSE(control<QWidget>("panelProgress")->isVisible()) << "a new command";
    ASSERT_TRUE(processEventsUntil([&] { return !core().upgrade.busy(); }));

    // Exit resets the board: the bootloader goes away, the window closes, the board connects.
    control<QToolButton>("tbtnClose")->click();
    EXPECT_TRUE(processEventsUntil([&] { return !upgradeWindow->isVisible(); }));
    EXPECT_TRUE(rig->waitForConnection());
}

// "Save Board Firmware As..." reads the board into the file the user chooses, with the progress
// bar while it reads and, after it, where the firmware went; a cancelled dialog reads nothing.
TEST_F(UpgradeWindowTest, SaveBoardFirmwareAsReadsTheBoardIntoTheChosenFile) {
    bootloader->preload(0x1000, {0x12, 0x34, 0x56});
    handOver();
    QAction* save = action(upgradeWindow, "menuSaveBoardFirmware");
    ASSERT_NE(save, nullptr);
    EXPECT_TRUE(save->isEnabled()) << "no file needed";

    QTemporaryDir files;
    const QString path = files.filePath("board.hex");
    rig->prompts.fileAnswers = {path};
    bool progressShown = false;
    bool disabledWhileBusy = true;
    QObject::connect(&core().upgrade, &FirmwareUpgrade::progress, upgradeWindow,
                     [&](const QString&, int done, int) {
                         if (done != 100) return;
                         progressShown =
                             control<QWidget>("progressUpgrade")->isVisible() &&
                             control<QLabel>("labelProgress")->text() == "Reading: 100 of 496";
                         disabledWhileBusy = !save->isEnabled() &&
                                             !control<QToolButton>("tbtnFileOpen")->isEnabled();
                     });
    save->trigger();
    const QString saved =
        "Board firmware saved in " + QDir::toNativeSeparators(path) + " (28686 bytes read).";
    ASSERT_TRUE(processEventsUntil([&] { return consoleEndsWith(saved); }, 30000));
    EXPECT_TRUE(consoleText().contains("\nReading the board, please wait.....\n"));
    EXPECT_TRUE(progressShown);
    EXPECT_TRUE(disabledWhileBusy);
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(control<QLabel>("labelProgress")->text(), saved);
    ASSERT_FALSE(rig->prompts.fileDialogs.empty());
    EXPECT_EQ(rig->prompts.fileDialogs.back().title, "Save Board Firmware As");
    EXPECT_EQ(rig->prompts.fileDialogs.back().filter, system_conventions::hexFileFilter());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith(":10100000123456FFFFFFFFFFFFFFFFFFFFFFFFFF51\r\n"))
        << text.left(200).toStdString();

    save->trigger(); // the dialog is cancelled
    EXPECT_TRUE(consoleEndsWith("No file selected!"));
    EXPECT_EQ(bootloader->received.back().code, sim::bootGetData) << "nothing asked since";
}

// Program and Verify can always be pressed; without a good import they say what is missing:
// before any file, after a cancelled Open, and once the window is shown again after a good one.
TEST_F(UpgradeWindowTest, ProgramAndVerifyWithoutAGoodImportSayWhatIsMissing) {
    handOver();
    const auto expectAnswers = [&] {
        for (const char* name : {"tbtnProgram", "tbtnVerify"})
            EXPECT_TRUE(control<QToolButton>(name)->isEnabled()) << name;
        for (const char* name : {"menuProgram", "menuVerify"})
            EXPECT_TRUE(action(upgradeWindow, name)->isEnabled()) << name;
        control<QToolButton>("tbtnProgram")->click();
        EXPECT_TRUE(consoleEndsWith("Must select a hex file first!"));
        action(upgradeWindow, "menuVerify")->trigger();
        EXPECT_TRUE(consoleEndsWith("No file selected!"));
        action(upgradeWindow, "menuProgram")->trigger();
        EXPECT_TRUE(consoleEndsWith("Must select a hex file first!"));
        control<QToolButton>("tbtnVerify")->click();
        EXPECT_TRUE(consoleEndsWith("No file selected!"));
        EXPECT_EQ(core().upgrade.verifyPicture(), FirmwareUpgrade::VerifyNoFilePicture);
    };
    {
        SCOPED_TRACE("before any file");
        expectAnswers();
    }
    {
        SCOPED_TRACE("after a cancelled Open");
        rig->prompts.fileAnswers = {QString()};
        control<QToolButton>("tbtnFileOpen")->click();
        EXPECT_TRUE(consoleEndsWith("No file selected!"));
        control<QToolButton>("tbtnProgram")->click();
        EXPECT_TRUE(consoleEndsWith("No file selected!\nMust select a hex file first!"));
        expectAnswers();
    }
    {
        SCOPED_TRACE("shown again after a good import");
        rig->prompts.fileAnswers = {QStringLiteral(HEX_FIXTURE_DIR "/full-range.hex")};
        control<QToolButton>("tbtnFileOpen")->click();
        ASSERT_TRUE(consoleEndsWith("Hex File imported successfully."));
        upgradeWindow->close();
        action(rig->window.get(), "subOptions_FWUpdate")->trigger();
        ASSERT_TRUE(processEventsUntil([&] { return upgradeWindow->isVisible(); }));
        ASSERT_TRUE(
            processEventsUntil([&] { return consoleEndsWith("Device bootloader connected..."); }));
        expectAnswers();
    }
    EXPECT_TRUE(std::none_of(bootloader->received.begin(), bootloader->received.end(),
                             [](const auto& c) { return c.code == sim::bootErase; }));
}

// A file that gives the program range nothing is refused at Open, whatever the reason: the
// console says where its data lies and what the bootloader reported, the Verify button shows a
// file opened, Program and Verify say there is no good file, nothing is erased; Exit takes the
// board back to its firmware.
TEST_F(UpgradeWindowTest, RefusedFilesAreNeverProgrammed) {
    handOver();
    QTemporaryDir dir;
    for (const FlashFileCase& c : flashFileCases()) {
        if (c.program != FlashFileCase::Program::Refused) continue;
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath("case.hex"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.text);
        file.close();
        // A good file first: the refused one replaces it.
        rig->prompts.fileAnswers = {QStringLiteral(HEX_FIXTURE_DIR "/full-range.hex"),
                                    file.fileName()};
        control<QToolButton>("tbtnFileOpen")->click();
        ASSERT_TRUE(core().upgrade.HexImportGood());
        control<QToolButton>("tbtnFileOpen")->click();
        EXPECT_TRUE(consoleEndsWith(c.refusedLine));
        EXPECT_FALSE(core().upgrade.HexImportGood());
        EXPECT_EQ(core().upgrade.verifyPicture(), FirmwareUpgrade::VerifyReadyPicture);
        control<QToolButton>("tbtnVerify")->click();
        EXPECT_TRUE(consoleEndsWith(c.refusedLine + "\nNo file selected!"));
        control<QToolButton>("tbtnProgram")->click();
        EXPECT_TRUE(consoleEndsWith("No file selected!\nMust select a hex file first!"));
        EXPECT_TRUE(control<QToolButton>("tbtnFileOpen")->isEnabled());
    }
    EXPECT_TRUE(std::none_of(bootloader->received.begin(), bootloader->received.end(),
                             [](const auto& c) { return c.code == sim::bootErase; }));
    control<QToolButton>("tbtnClose")->click();
    EXPECT_TRUE(processEventsUntil([&] { return !upgradeWindow->isVisible(); }));
    EXPECT_TRUE(rig->waitForConnection());
}

// The main window's status bar says what is attached: after the hand-over the bootloader, not the
// connection, serial number or firmware version of the controller that has gone.
TEST_F(UpgradeWindowTest, StatusBarSaysTheBootloaderIsAttachedAfterTheHandOver) {
    auto* panel0 = rig->control<QLabel>("sbarInfoPanel0");
    auto* panel1 = rig->control<QLabel>("sbarInfoPanel1");
    ASSERT_EQ(panel0->text(), "Connection complete");
    ASSERT_FALSE(panel1->text().isEmpty());
    handOver();
    EXPECT_EQ(rig->window->findChild<QStackedWidget*>()->currentWidget(), panel0->parentWidget());
    EXPECT_EQ(panel0->text(), "Bootloader attached");
    EXPECT_EQ(panel1->text(), "");

    // Back to the board: its own texts again.
    control<QToolButton>("tbtnClose")->click();
    ASSERT_TRUE(rig->waitForConnection());
    EXPECT_EQ(panel0->text(), "Connection complete");
    EXPECT_FALSE(panel1->text().isEmpty());
}

// Closing the window leaves the board in its bootloader; "Firmware Upgrade" opens the window on
// it again at once, without the hand-over question, and the command window's console says so.
TEST_F(UpgradeWindowTest, ABootloaderLeftAttachedCanAlwaysBeReachedAgain) {
    const struct {
        const char* how;
        std::function<void(TformPICUpgrade*)> close;
    } ways[] = {
        {"Escape", [](TformPICUpgrade* w) { QTest::keyClick(w, Qt::Key_Escape); }},
        {"the close box", [](TformPICUpgrade* w) { w->close(); }},
    };
    handOver();
    QAction* fwUpdate = action(rig->window.get(), "subOptions_FWUpdate");
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        way.close(upgradeWindow);
        ASSERT_TRUE(processEventsUntil([&] { return !upgradeWindow->isVisible(); }));
        EXPECT_TRUE(core().link.BootloaderMode) << "the board stays in its bootloader";
        EXPECT_EQ(rig->control<QLabel>("sbarInfoPanel0")->text(), "Bootloader attached");
        EXPECT_TRUE(std::none_of(bootloader->received.begin(), bootloader->received.end(),
                                 [](const auto& c) { return c.code == sim::bootReset; }));

        const std::size_t asked = rig->prompts.shown.size();
        const qsizetype consoleLines = core().console.lines().size();
        fwUpdate->trigger();
        ASSERT_TRUE(processEventsUntil([&] { return upgradeWindow->isVisible(); }));
        ASSERT_TRUE(
            processEventsUntil([&] { return consoleEndsWith("Device bootloader connected..."); }));
        EXPECT_EQ(rig->prompts.shown.size(), asked) << "no hand-over question";
        EXPECT_EQ(
            core().console.lines().mid(consoleLines),
            QStringList{"Bootloader still attached: the Firmware Upgrade window opens again"});
    }
}

TEST_F(UpgradeWindowTest, UnpluggingTheBootloaderClosesTheWindowAndEndsAWait) {
    handOver();
    bootloader->faults.silent = true;
    action(upgradeWindow, "menuGetdeviceInfo")->trigger(); // waits for its answer
    ASSERT_TRUE(core().upgrade.busy());
    EXPECT_FALSE(action(upgradeWindow, "menuExtDeviceInfo")->isEnabled());
    rig->backend->detach(bootloader.get());
    EXPECT_TRUE(processEventsUntil([&] { return !upgradeWindow->isVisible(); }));
    EXPECT_TRUE(consoleEndsWith("The bootloader has gone away; the operation stopped."));
    EXPECT_FALSE(core().link.BootloaderMode);
    EXPECT_FALSE(core().upgrade.busy());
}

TEST_F(UpgradeWindowTest, ClosingTheWindowStopsProgrammingAtOnce) {
    handOver();
    rig->prompts.fileAnswers = {QStringLiteral(HEX_FIXTURE_DIR "/full-range.hex")};
    control<QToolButton>("tbtnFileOpen")->click();
    ASSERT_TRUE(consoleEndsWith("Hex File imported successfully."));
    std::size_t reportsAtClose = 0;
    QObject::connect(&core().upgrade, &FirmwareUpgrade::progress, upgradeWindow,
                     [&](const QString& stage, int done, int) {
                         if (stage != "Programming" || done != 100) return;
                         reportsAtClose = bootloader->received.size();
                         upgradeWindow->close();
                     });
    control<QToolButton>("tbtnProgram")->click();
    ASSERT_TRUE(processEventsUntil([&] { return !core().upgrade.busy(); }, 30000));
    EXPECT_FALSE(upgradeWindow->isVisible());
    EXPECT_TRUE(consoleEndsWith("The operation stopped: the upgrade window was closed."));
    // A whole exchange later, the board has still been told nothing more.
    UpgradeCommands commands(core().upgrade);
    EXPECT_TRUE(commands.deviceInfo());
    ASSERT_EQ(bootloader->received.size(), reportsAtClose + 1);
    EXPECT_EQ(bootloader->received.back().code, sim::bootQuery);
}

} // namespace
