#include "core/RecentFolders.h"
#include "firmware/PICUpgrade.h"
#include "help/HelpScreen.h"
#include "script/ScriptFile.h"
#include "script/ScriptForm.h"
#include "script/ScriptTimelineView.h"
#include "script/TimelinePainter.h"
#include "service/DebugWindow.h"
#include "tests/ui/MainWindowRig.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace {

// The program's windows against the virtual board, the script window shown from the main menu.
class ScriptWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<MainWindowRig>();
        ASSERT_TRUE(rig->waitForConnection());
        rig->createWindows();
        script = rig->script.get();
        rig->control<QAction>("menuScript")->trigger();
        script->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(script));
    }
    void TearDown() override { rig.reset(); }

    template <typename Widget> Widget* control(const QString& name) {
        auto* widget = script->findChild<Widget*>(name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }
    // A click on the radio button's indicator, where a user clicks.
    void choose(const char* group, int item) {
        auto* radio = control<QRadioButton>(QStringLiteral("%1_%2").arg(group).arg(item));
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(6, radio->height() / 2));
    }
    void typeTime(const char* text) {
        auto* edit = control<QLineEdit>("editTimeStamp");
        QTest::mouseDClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(edit, text);
    }
    void click(const char* button) {
        QTest::mouseClick(control<QPushButton>(button), Qt::LeftButton);
    }
    void menu(const char* action) { control<QAction>(action)->trigger(); }
    QString label(const char* name) { return control<QLabel>(name)->text(); }
    // The example script: a line at 1.5 s, motor 1 Forward, motor 2 Reverse, LED 1 ON, LED 2
    // Burst, then Stop Script at 10.0 s.
    void writeExample() {
        choose("rgrpMotor1", 1);
        choose("rgrpMotor2", 2);
        choose("rgrpLED1", 1);
        choose("rgrpLED2", 2);
        typeTime("1.5");
        click("btnInsert");
        choose("rgrpInstruction", 3);
        typeTime("10.0");
        click("btnInsert");
    }
    QByteArray fileBytes(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    ScriptModel& model() { return rig->window->core().script; }

    std::unique_ptr<MainWindowRig> rig;
    TformScript* script = nullptr;
};

TEST_F(ScriptWindowTest, OpensAsDesignedAndEscapeHidesIt) {
    EXPECT_EQ(script->windowTitle(), "Script - untitled[*]");
    EXPECT_FALSE(script->isWindowModified());
    EXPECT_EQ(control<QWidget>("panelUpper")->size(), QSize(428, 286));
    EXPECT_EQ(control<QWidget>("panelLower")->size(), QSize(428, 214));
    EXPECT_EQ(label("labelLineIndex"), "Line Number: 1");
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 1");
    EXPECT_EQ(label("labelMemAvail"), "Memory Left: 60");
    EXPECT_EQ(control<QLineEdit>("editTimeStamp")->text(), "0.0");
    EXPECT_FALSE(control<QPushButton>("btnPrevious")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("btnNext")->isEnabled());
    EXPECT_FALSE(control<QPushButton>("btnDelete")->isEnabled());
    EXPECT_TRUE(control<QPushButton>("btnInsert")->isEnabled());
    EXPECT_FALSE(control<QGroupBox>("rgrpWaitEvent")->isEnabled());
    EXPECT_TRUE(control<QRadioButton>("rgrpMotor1_0")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("rgrpInstruction_0")->isChecked());
    EXPECT_EQ(control<QGroupBox>("rgrpLED3")->findChildren<QRadioButton*>().size(), 5);

    QStringList captions;
    for (QAction* action : control<QMenuBar>("menuScript")->actions().first()->menu()->actions())
        captions << (action->isSeparator() ? QStringLiteral("-") : action->text());
    captions.replaceInStrings("&", "");
    EXPECT_EQ(captions, (QStringList{"Store Script", "Retrieve Script", "Save Script",
                                     "Load Script", "Clear Script", "-", "Start Script"}));

    QTest::keyClick(script, Qt::Key_Escape);
    EXPECT_FALSE(script->isVisible());
}

TEST_F(ScriptWindowTest, StopScriptEmptiesAndDisablesTheGroups) {
    choose("rgrpMotor1", 1);
    choose("rgrpInstruction", 3);
    EXPECT_FALSE(control<QGroupBox>("rgrpMotor1")->isEnabled());
    EXPECT_EQ(
        control<QGroupBox>("rgrpMotor1")->findChild<QRadioButton*>("rgrpMotor1_1")->isChecked(),
        false);
    choose("rgrpInstruction", 1);
    EXPECT_TRUE(control<QGroupBox>("rgrpWaitEvent")->isEnabled());
    typeTime("1.0");
    click("btnInsert"); // no event chosen
    ASSERT_FALSE(rig->prompts.shown.empty());
    EXPECT_EQ(rig->prompts.shown.back().text, "Choose the event this Wait Event line waits for");
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 1");
}

TEST_F(ScriptWindowTest, AScriptWrittenByHandIsSavedLoadedStoredAndRetrieved) {
    writeExample();
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 2");
    EXPECT_EQ(label("labelLineIndex"), "Line Number: 2");
    EXPECT_EQ(label("labelMemAvail"), "Memory Left: 58");

    const QString path = rig->dir.filePath("example.spt");
    rig->prompts.fileAnswers.push_back(path);
    menu("scmenuSaveScript");
    EXPECT_EQ(fileBytes(path), hexBytes("31 0D 0F 90 10 00 0F C0 00 00 64 F0"));

    menu("scmenuClearScript");
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 1");
    rig->prompts.fileAnswers.push_back(path);
    menu("scmenuLoadScript");
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 2");
    EXPECT_EQ(label("labelLineIndex"), "Line Number: 1");
    EXPECT_EQ(label("labelMemAvail"), "Memory Left: 58");
    EXPECT_EQ(control<QLineEdit>("editTimeStamp")->text(), "1.5");
    EXPECT_TRUE(control<QRadioButton>("rgrpLED2_2")->isChecked());

    // While the store runs, nothing may change the script, save it or reset the board.
    bool lockedDuringStore = false;
    QString progressTitle;
    QString progressText;
    QString checkingLabel;
    QObject::connect(&rig->window->core().scriptTransfer, &ScriptTransfer::progress,
                     [&](const QString& stage, int done, int) {
                         if (done != 1) return;
                         auto* progress = script->findChild<QProgressDialog*>();
                         if (stage == "Checking") checkingLabel = progress->labelText();
                         if (stage != "Storing") return;
                         lockedDuringStore =
                             !control<QAction>("scmenuLoadScript")->isEnabled() &&
                             !control<QAction>("scmenuClearScript")->isEnabled() &&
                             !control<QAction>("scmenuSaveScript")->isEnabled() &&
                             !control<QPushButton>("btnNext")->isEnabled() &&
                             !rig->control<QAction>("subOptions_FactoryReset")->isEnabled() &&
                             progress->isVisible();
                         progressTitle = progress->windowTitle();
                         progressText = progress->labelText();
                     });
    rig->mark();
    menu("scmenuStoreScript");
    ASSERT_TRUE(
        processEventsUntil([&] { return !rig->window->core().scriptTransfer.isRunning(); }));
    EXPECT_TRUE(lockedDuringStore);
    EXPECT_EQ(progressTitle, "Storing script");
    EXPECT_EQ(progressText, "Storing script: value 1 of 3");
    EXPECT_EQ(checkingLabel, "Checking script: value 1 of 3");
    // The rig's time-outs are short: on a busy machine a frame may go out twice.
    std::vector<std::string> frames = rig->framesSinceMark();
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    EXPECT_EQ(frames, (std::vector<std::string>{"24 00", "23 90 0F 0D 31", "23 C0 0F 00 10",
                                                "23 F0 64 00 00", "22 00"}));
    EXPECT_EQ(rig->window->core().statusBar.panelText(1), "Script stored");
    EXPECT_TRUE(control<QAction>("scmenuLoadScript")->isEnabled());
    EXPECT_TRUE(control<QAction>("scmenuSaveScript")->isEnabled());
    EXPECT_TRUE(rig->control<QAction>("subOptions_FactoryReset")->isEnabled());

    menu("scmenuClearScript");
    menu("scmenuRetrieveScript");
    EXPECT_EQ(script->findChild<QProgressDialog*>()->windowTitle(), "Retrieving script");
    EXPECT_EQ(script->findChild<QProgressDialog*>()->labelText(),
              "Retrieving script: 0 values received");
    ASSERT_TRUE(
        processEventsUntil([&] { return !rig->window->core().scriptTransfer.isRunning(); }));
    EXPECT_EQ(rig->window->core().statusBar.panelText(1), "Script Retrieved");
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 2");
    EXPECT_EQ(label("labelMemAvail"), "Memory Left: 58");
    EXPECT_EQ(model().record(1).ControlValueF, 0xC00F0010u);
    EXPECT_TRUE(control<QRadioButton>("rgrpMotor1_1")->isChecked());
    EXPECT_TRUE(control<QRadioButton>("rgrpMotor2_2")->isChecked());
}

// The title names the file and marks a change; nothing replaces or drops a changed script
// without asking, and Cancel keeps everything as it was.
TEST_F(ScriptWindowTest, ChangedWorkIsNeverReplacedOrDroppedWithoutAsking) {
    using Answer = platform::Prompts::SaveAnswer;
    RecordingPrompts& prompts = rig->prompts;
    const auto questions = [&prompts] {
        return std::count_if(prompts.shown.begin(), prompts.shown.end(), [](const auto& box) {
            return box.text == script_file::UnsavedQuestion;
        });
    };
    writeExample();
    EXPECT_TRUE(script->isWindowModified());

    prompts.saveAnswers = {Answer::Cancel, Answer::Cancel};
    menu("scmenuClearScript");
    menu("scmenuLoadScript");
    EXPECT_EQ(questions(), 2);
    EXPECT_TRUE(prompts.fileDialogs.empty());
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 2");
    rig->window->close();
    EXPECT_EQ(questions(), 3);
    EXPECT_TRUE(rig->window->isVisible());
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 2");

    // Save from the question, then the script is cleared: a new, unnamed one.
    const QString path = rig->dir.filePath("example.spt");
    prompts.saveAnswers = {Answer::Save};
    prompts.fileAnswers = {path};
    menu("scmenuClearScript");
    EXPECT_EQ(fileBytes(path), hexBytes("31 0D 0F 90 10 00 0F C0 00 00 64 F0"));
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 1");
    EXPECT_EQ(script->windowTitle(), "Script - untitled[*]");
    EXPECT_FALSE(script->isWindowModified());

    prompts.fileAnswers = {path};
    menu("scmenuLoadScript");
    EXPECT_EQ(questions(), 4); // only the one that saved
    EXPECT_EQ(script->windowTitle(), "Script - example.spt[*]");
    EXPECT_FALSE(script->isWindowModified());
    choose("rgrpMotor3", 1);
    click("btnNext");
    EXPECT_TRUE(script->isWindowModified());
    // Save overwrites without a question and the change is saved.
    prompts.fileAnswers = {path};
    menu("scmenuSaveScript");
    EXPECT_EQ(questions(), 4);
    EXPECT_FALSE(script->isWindowModified());
    EXPECT_EQ(fileBytes(path).mid(0, 4), hexBytes("75 0D 0F 90"));

    click("btnPrevious");
    choose("rgrpMotor4", 1);
    click("btnNext");
    prompts.saveAnswers = {Answer::Discard};
    rig->window->close();
    EXPECT_EQ(questions(), 5);
    EXPECT_FALSE(rig->window->isVisible());
    QCoreApplication::processEvents(); // the quit the close asked for, with no loop to end
}

// A line changed on screen and not yet taken into the script (Next, Previous, Insert After)
// is work like any other: the title marks it and quitting asks first.
TEST_F(ScriptWindowTest, AnEditNotYetTakenIntoTheScriptIsUnsavedWork) {
    using Answer = platform::Prompts::SaveAnswer;
    RecordingPrompts& prompts = rig->prompts;
    EXPECT_FALSE(script->isWindowModified());
    choose("rgrpMotor2", 1);
    EXPECT_TRUE(script->isWindowModified());
    choose("rgrpMotor2", 0); // back as the line shows it
    EXPECT_FALSE(script->isWindowModified());
    typeTime("1.5");
    EXPECT_TRUE(script->isWindowModified());
    choose("rgrpMotor2", 1);

    prompts.saveAnswers = {Answer::Cancel};
    rig->window->close();
    ASSERT_EQ(prompts.shown.size(), 1u);
    EXPECT_EQ(prompts.shown[0].text, QString(script_file::UnsavedLineQuestion).arg(1));
    EXPECT_TRUE(rig->window->isVisible());
    EXPECT_TRUE(control<QRadioButton>("rgrpMotor2_1")->isChecked());
    EXPECT_EQ(control<QLineEdit>("editTimeStamp")->text(), "1.5");

    // Saved from the question, the line is in the file, taken in as Next would take it.
    const QString path = rig->dir.filePath("line.spt");
    prompts.saveAnswers = {Answer::Save};
    prompts.fileAnswers = {path};
    rig->window->close();
    EXPECT_FALSE(rig->window->isVisible());
    EXPECT_EQ(fileBytes(path), hexBytes("22 00 0F 90"));
    QCoreApplication::processEvents(); // the quit the close asked for, with no loop to end
}

// Retrieve asks before the board's script replaces changed work; what it brings is unchanged
// and in no file, so Save asks for a name and the file loaded before keeps its script.
TEST_F(ScriptWindowTest, RetrieveAsksFirstAndItsScriptIsInNoFile) {
    using Answer = platform::Prompts::SaveAnswer;
    RecordingPrompts& prompts = rig->prompts;
    const QString example = rig->dir.filePath("example.spt");
    writeExample();
    prompts.fileAnswers = {example};
    menu("scmenuSaveScript");
    const QByteArray exampleBytes = fileBytes(example);
    rig->board->script = {0xF0140000}; // Stop Script at 2.0 s
    click("btnPrevious");
    choose("rgrpLED4", 1);
    click("btnNext");
    ASSERT_TRUE(script->isWindowModified());

    rig->mark();
    prompts.saveAnswers = {Answer::Cancel};
    menu("scmenuRetrieveScript");
    EXPECT_EQ(prompts.shown.size(), 1u);
    processEventsUntil([] { return false; }, 50);
    EXPECT_TRUE(rig->framesSinceMark().empty());
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 2");
    EXPECT_TRUE(script->isWindowModified());

    prompts.saveAnswers = {Answer::Discard};
    menu("scmenuRetrieveScript");
    ASSERT_TRUE(
        processEventsUntil([&] { return !rig->window->core().scriptTransfer.isRunning(); }));
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 1");
    EXPECT_EQ(model().record(1).ControlValue, 0xF0140000u);
    EXPECT_EQ(script->windowTitle(), "Script - untitled[*]");
    EXPECT_FALSE(script->isWindowModified());

    const QString other = rig->dir.filePath("board.spt");
    prompts.fileAnswers = {other};
    const std::size_t dialogs = prompts.fileDialogs.size();
    menu("scmenuSaveScript");
    ASSERT_EQ(prompts.fileDialogs.size(), dialogs + 1);
    EXPECT_EQ(prompts.fileDialogs.back().title, "Save Script File");
    EXPECT_EQ(fileBytes(other), hexBytes("00 00 14 F0"));
    EXPECT_EQ(fileBytes(example), exampleBytes);
    EXPECT_EQ(script->windowTitle(), "Script - board.spt[*]");
}

// An empty file is one empty line; bytes after the last whole value are left out and the
// status bar says so.
TEST_F(ScriptWindowTest, AnEmptyFileIsOneLineAndBytesPastTheLastValueAreNoted) {
    writeExample();
    rig->prompts.saveAnswers = {platform::Prompts::SaveAnswer::Discard};
    const QString empty = rig->dir.filePath("empty.spt");
    QFile(empty).open(QIODevice::WriteOnly);
    rig->prompts.fileAnswers = {empty};
    menu("scmenuLoadScript");
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 1");
    EXPECT_EQ(label("labelMemAvail"), "Memory Left: 60");
    EXPECT_EQ(script->windowTitle(), "Script - empty.spt[*]");
    EXPECT_FALSE(script->isWindowModified());

    const QString trailing = rig->dir.filePath("trailing.spt");
    QFile file(trailing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hexBytes("31 0D 0F 90 10 00 0F C0 00 00 64 F0 AA BB"));
    file.close();
    rig->prompts.fileAnswers = {trailing};
    menu("scmenuLoadScript");
    EXPECT_EQ(label("labelTotalLines"), "Total Lines: 2");
    const QString note =
        "trailing.spt: the last 2 bytes after the last whole control value were ignored";
    EXPECT_EQ(rig->control<QLabel>("sbarInfoPanel0")->text(), note);
    EXPECT_EQ(rig->window->core().console.lines().constLast(), note);
    EXPECT_EQ(script->windowTitle(), "Script - trailing.spt[*]");
    for (const auto& box : rig->prompts.shown)
        EXPECT_NE(box.kind, platform::Prompts::Kind::Error) << box.text.toStdString();
}

// Keyboard only: Tab runs down each column, every menu has a mnemonic, Open and Save have the
// platform's keys, and the timeline moves the current line with the arrow keys.
TEST_F(ScriptWindowTest, EverythingIsReachableFromTheKeyboard) {
    QStringList visited;
    control<QRadioButton>("rgrpMotor1_0")->setFocus();
    for (int press = 0; press < 40 && visited.size() < 14; ++press) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        const auto* group = qobject_cast<QGroupBox*>(focus->parentWidget());
        const QString where = group ? group->objectName() : focus->objectName();
        if (visited.isEmpty() || visited.last() != where) visited << where;
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(visited,
              (QStringList{"rgrpMotor1", "rgrpLED1", "rgrpMotor2", "rgrpLED2", "rgrpMotor3",
                           "rgrpLED3", "rgrpMotor4", "rgrpLED4", "editTimeStamp", "rgrpInstruction",
                           "btnInsert", "timelineScript", "rgrpMotor1", "rgrpLED1"}));

    for (QAction* top : control<QMenuBar>("menuScript")->actions()) {
        EXPECT_TRUE(top->text().contains('&')) << top->text().toStdString();
        for (QAction* item : top->menu()->actions())
            EXPECT_TRUE(item->isSeparator() || item->text().contains('&'))
                << item->text().toStdString();
    }
    EXPECT_EQ(control<QAction>("scmenuSaveScript")->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(control<QAction>("scmenuLoadScript")->shortcut(), QKeySequence(QKeySequence::Open));

    writeExample(); // two lines, the second current
    auto* timeline = control<ScriptTimelineView>("timelineScript");
    timeline->setFocus();
    const struct {
        Qt::Key key;
        int line;
    } moves[] = {{Qt::Key_Left, 1}, {Qt::Key_Left, 1}, {Qt::Key_Right, 2}, {Qt::Key_Right, 2},
                 {Qt::Key_Up, 1},   {Qt::Key_Down, 2}, {Qt::Key_Home, 1},  {Qt::Key_End, 2}};
    for (const auto& move : moves) {
        QTest::keyClick(timeline, move.key);
        EXPECT_EQ(model().LineIndex(), move.line) << move.key;
    }
    EXPECT_EQ(label("labelLineIndex"), "Line Number: 2");
}

// Each kind of file has its own folder, remembered in the settings: at first the user's
// documents (or home), then wherever the last file of that kind was taken from or saved to.
TEST_F(ScriptWindowTest, FileDialogsStartWhereTheLastFileOfTheirKindWas) {
    RecordingPrompts& prompts = rig->prompts;
    const QString scripts = rig->dir.filePath("scripts");
    const QString pictures = rig->dir.filePath("pictures");
    ASSERT_TRUE(QDir().mkpath(scripts) && QDir().mkpath(pictures));
    const auto lastFolder = [&prompts] { return prompts.fileDialogs.back().folder; };

    menu("scmenuLoadScript"); // cancelled
    EXPECT_EQ(lastFolder(), recent_folders::defaultFolder());
    EXPECT_NE(lastFolder(), rig->dir.path());
    writeExample();
    prompts.fileAnswers = {scripts + "/example.spt"};
    menu("scmenuSaveScript");
    menu("scmenuLoadScript");
    EXPECT_EQ(lastFolder(), scripts);
    prompts.fileAnswers = {pictures + "/plan.png"};
    menu("scmenuSaveTimelinePicture");
    EXPECT_EQ(lastFolder(), recent_folders::defaultFolder());
    menu("scmenuSaveTimelinePicture");
    EXPECT_EQ(lastFolder(), pictures);
    menu("scmenuSaveScript");
    EXPECT_EQ(lastFolder(), scripts);

    // Kept for the next start; a folder that has gone is not offered.
    EXPECT_EQ(
        recent_folders::startFolder(rig->window->core().settingsFiles, recent_folders::ScriptKey),
        scripts);
    ASSERT_TRUE(QDir(pictures).removeRecursively());
    menu("scmenuSaveTimelinePicture");
    EXPECT_EQ(lastFolder(), recent_folders::defaultFolder());
}

// At its designed size the window fits a 1024x768 screen; on a smaller one (1920x1080 at 200 %
// leaves 960x540) it shrinks and scrolls, its panels as designed.
TEST_F(ScriptWindowTest, TheWindowFitsOrScrolls) {
    EXPECT_LE(script->maximumWidth(), 1024);
    EXPECT_LE(script->maximumHeight(), 768 - 60); // room for a title bar and a panel
    auto* scroller = control<QScrollArea>("scrollContent");
    script->resize(script->maximumSize());
    QCoreApplication::processEvents();
    EXPECT_EQ(scroller->horizontalScrollBar()->maximum(), 0);
    script->resize(960 - 20, 540 - 60);
    QCoreApplication::processEvents();
    EXPECT_EQ(script->size(), QSize(940, 480));
    EXPECT_GT(scroller->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(control<QWidget>("panelUpper")->size(), QSize(428, 286));
}

// However the time got into the field, that is the time the line gets; and a time that is no
// number is refused whichever way it came.
TEST_F(ScriptWindowTest, TheTimeInTheFieldIsTheTimeCommitted) {
    auto* edit = control<QLineEdit>("editTimeStamp");
    const auto selectAll = [edit] {
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    };
    const struct {
        const char* way;
        std::function<void(const QString&)> enter;
    } ways[] = {
        {"typed",
         [&](const QString& text) {
             selectAll();
             QTest::keyClicks(edit, text);
         }},
        {"pasted",
         [&](const QString& text) {
             QGuiApplication::clipboard()->setText(text);
             selectAll();
             QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
         }},
        {"set by the program", [&](const QString& text) { edit->setText(text); }},
        {"set as the field's value by assistive software",
         [&](const QString& text) {
             QAccessible::queryAccessibleInterface(edit)->setText(QAccessible::Value, text);
         }},
        {"replaced through the editable text of assistive software",
         [&](const QString& text) {
             QAccessibleInterface* field = QAccessible::queryAccessibleInterface(edit);
             field->editableTextInterface()->replaceText(0, int(edit->text().size()), text);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        rig->prompts.saveAnswers = {platform::Prompts::SaveAnswer::Discard};
        menu("scmenuClearScript");
        way.enter("2.5");
        EXPECT_EQ(edit->text(), "2.5");
        choose("rgrpMotor1", 1); // shows the line again
        EXPECT_EQ(edit->text(), "2.5");
        click("btnInsert");
        EXPECT_EQ(model().record(1).TimeStamp, 25);
        EXPECT_EQ(label("labelTotalLines"), "Total Lines: 2");

        const std::size_t boxes = rig->prompts.shown.size();
        way.enter("2,5s");
        click("btnInsert");
        ASSERT_EQ(rig->prompts.shown.size(), boxes + 1);
        EXPECT_EQ(rig->prompts.shown.back().text, "'2,5s' is not a valid floating point value");
        EXPECT_EQ(label("labelTotalLines"), "Total Lines: 2");
    }
}

TEST_F(ScriptWindowTest, AFailureIsShownWithoutBlocking) {
    rig->board->faults.nakAll = true;
    menu("scmenuStoreScript");
    ASSERT_TRUE(
        processEventsUntil([&] { return !rig->window->core().scriptTransfer.isRunning(); }));
    ASSERT_FALSE(rig->prompts.shown.empty());
    EXPECT_EQ(rig->prompts.shown.back().text,
              "The board refused to initialize the script: script not stored");
    EXPECT_FALSE(rig->prompts.shown.back().blocking);
}

// The timeline stands beside the editor's panels, follows every change of the script and
// takes the user to the line in force where they click.
TEST_F(ScriptWindowTest, TheTimelineFollowsTheScriptAndAClickPicksTheLineInForce) {
    auto* view = control<ScriptTimelineView>("timelineScript");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(control<QWidget>("panelUpper")->size(), QSize(428, 286));
    EXPECT_EQ(view->size(), QSize(540, 500));
    EXPECT_GE(view->mapTo(script, QPoint(0, 0)).x(), 428);
    EXPECT_TRUE(view->timeline().lines.empty());

    using script_timeline::LineTime;
    writeExample();
    EXPECT_EQ(view->timeline().lines, (std::vector<LineTime>{{1, 15}, {2, 100}}));
    // Where a point in time lies, as the view draws it.
    const auto xAt = [view](int time) {
        return TimelinePainter(view->timeline(), view->rect(), view->palette(), view->font())
            .xOf(time);
    };
    const auto clickAt = [&](int time, int dx = 0) {
        QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(xAt(time) + dx, view->height() / 2));
    };
    clickAt(50);
    EXPECT_EQ(label("labelLineIndex"), "Line Number: 1");
    EXPECT_EQ(control<QLineEdit>("editTimeStamp")->text(), "1.5");
    clickAt(100, -3); // near the end line's mark, which lasts no time
    EXPECT_EQ(label("labelLineIndex"), "Line Number: 2");
    clickAt(99, -6);
    EXPECT_EQ(label("labelLineIndex"), "Line Number: 1");
    clickAt(100);
    EXPECT_EQ(label("labelLineIndex"), "Line Number: 2");

    // An edit on screen is committed by the click, as Next and Previous commit it; one that
    // cannot be committed keeps the line.
    typeTime("later");
    clickAt(50);
    EXPECT_EQ(label("labelLineIndex"), "Line Number: 2");
    ASSERT_FALSE(rig->prompts.shown.empty());
    EXPECT_EQ(rig->prompts.shown.back().text, "'later' is not a valid floating point value");
    typeTime("12.0");
    clickAt(50);
    EXPECT_EQ(label("labelLineIndex"), "Line Number: 1");
    EXPECT_EQ(view->timeline().end->time, 120);

    click("btnInsert"); // a copy of line 1 after it
    EXPECT_EQ(view->timeline().lines, (std::vector<LineTime>{{1, 15}, {2, 15}, {3, 120}}));
    click("btnDelete");
    EXPECT_EQ(view->timeline().lines, (std::vector<LineTime>{{1, 15}, {2, 120}}));

    const QString picture = rig->dir.filePath("timeline");
    rig->prompts.fileAnswers.push_back(picture);
    menu("scmenuSaveTimelinePicture");
    EXPECT_EQ(QImage(picture + ".png").size(), QSize(800, 440));

    const QString path = rig->dir.filePath("example.spt");
    rig->prompts.fileAnswers.push_back(path);
    menu("scmenuSaveScript");
    menu("scmenuClearScript");
    EXPECT_TRUE(view->timeline().lines.empty());
    rig->prompts.fileAnswers.push_back(path);
    menu("scmenuLoadScript");
    EXPECT_EQ(view->timeline().lines, (std::vector<LineTime>{{1, 15}, {2, 120}}));
}

// The program applies its window style before it creates the windows.
class StyledScriptWindowTest : public ScriptWindowTest {
protected:
    void SetUp() override {
        QFile sheet(QStringLiteral(QT_TESTCASE_SOURCEDIR "/../resources/SapphireKamri.qss"));
        ASSERT_TRUE(sheet.open(QIODevice::ReadOnly));
        qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
        ScriptWindowTest::SetUp();
    }
    void TearDown() override {
        ScriptWindowTest::TearDown();
        qApp->setStyleSheet(QString());
    }
};

TEST_F(StyledScriptWindowTest, EveryControlKeepsTheBoldArialUnderTheWindowStyle) {
    const QList<QWidget*> controls = control<QWidget>("panelUpper")->findChildren<QWidget*>() +
                                     control<QWidget>("panelLower")->findChildren<QWidget*>();
    int checked = 0;
    for (QWidget* control : controls) {
        if (!qobject_cast<QGroupBox*>(control) && !qobject_cast<QAbstractButton*>(control) &&
            !qobject_cast<QLabel*>(control) && !qobject_cast<QLineEdit*>(control))
            continue;
        const QFont font = control->font();
        const std::string name = control->objectName().toStdString();
        EXPECT_EQ(font.family(), "Arial") << name;
        EXPECT_TRUE(font.bold()) << name;
        EXPECT_EQ(font.pixelSize(), 13) << name;
        ++checked;
    }
    // Eight motor and LED groups with 29 choices, the instruction and wait event groups with
    // 10, four buttons, four labels and the time field.
    EXPECT_EQ(checked, 8 + 29 + 2 + 10 + 4 + 4 + 1);
}

// The program quits from its event loop at once when its main window is closed while a store
// waits for a board that has fallen silent: the store ends with its message before the log
// closes, and nothing more is sent.
TEST_F(ScriptWindowTest, ClosingTheMainWindowDuringAStoreQuitsAtOnce) {
    writeExample();
    rig->prompts.saveAnswers = {platform::Prompts::SaveAnswer::Discard};
    AppCore& core = rig->window->core();
    rig->board->faults.silent = true;
    std::size_t framesAtClose = 0;
    QString messageAtClose;
    bool logOpenAtEnd = false;
    QObject::connect(&core.scriptTransfer, &ScriptTransfer::finished,
                     [&](bool, const QString& message) {
                         messageAtClose = message;
                         logOpenAtEnd = core.logs.logOpen();
                     });
    QTimer::singleShot(0, [&] { menu("scmenuStoreScript"); });
    QTimer::singleShot(50, [&] {
        EXPECT_TRUE(core.scriptTransfer.isRunning());
        framesAtClose = rig->board->received.size();
        rig->window->close();
    });
    // A safety net, not a measurement: the store's own time-outs would take 8 s.
    QTimer::singleShot(3000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_FALSE(core.scriptTransfer.isRunning());
    EXPECT_EQ(messageAtClose, "Script store cancelled after 0 of 3 values");
    EXPECT_TRUE(logOpenAtEnd);
    EXPECT_FALSE(core.logs.logOpen());
    processEventsUntil([] { return false; }, 100);
    EXPECT_EQ(rig->board->received.size(), framesAtClose);
}

} // namespace
