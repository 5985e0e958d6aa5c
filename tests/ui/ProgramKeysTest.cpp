#include "tests/ui/MainWindowRig.h"

#include "ui/ProgramKeys.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <functional>

namespace {

// Each of the program's windows, shown as the program shows it and active.
struct ProgramWindow {
    const char* name;
    std::function<QWidget*(MainWindowRig&)> show;
};

QWidget* shown(QWidget* window) {
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window)) << window->objectName().toStdString();
    return window;
}

const ProgramWindow programWindows[] = {
    {"main", [](MainWindowRig& rig) { return shown(rig.window.get()); }},
    {"command",
     [](MainWindowRig& rig) {
         rig.debug->show();
         return shown(rig.debug.get());
     }},
    {"script",
     [](MainWindowRig& rig) {
         rig.control<QAction>("menuScript")->trigger();
         return shown(rig.script.get());
     }},
    {"help",
     [](MainWindowRig& rig) {
         rig.help->showHelp();
         return shown(rig.help.get());
     }},
    // Modal, as the take-over of the bootloader shows it.
    {"upgrade",
     [](MainWindowRig& rig) {
         rig.upgrade->showForBootloader();
         return shown(rig.upgrade.get());
     }},
};

// Where the focus is in the window: the keys act wherever it is.
QWidget* focusIn(QWidget* window) {
    QWidget* focus = window->focusWidget();
    return focus != nullptr ? focus : window;
}

// F1 shows the help window from every window, at the key's release; over the modal upgrade
// window the help is modal too, so it can be read and scrolled.
TEST(ProgramKeys, HelpKeyShowsTheHelpFromEveryWindow) {
    for (const ProgramWindow& w : programWindows) {
        SCOPED_TRACE(w.name);
        MainWindowRig rig;
        rig.createWindows();
        QWidget* window = w.show(rig);
        const bool helpWasShown = rig.help->isVisible();
        QTest::keyPress(focusIn(window), program_keys::HelpKey);
        EXPECT_EQ(rig.help->isVisible(), helpWasShown) << "nothing at the press";
        QTest::keyRelease(focusIn(window), program_keys::HelpKey);
        EXPECT_TRUE(rig.help->isVisible());
        if (window == rig.upgrade.get()) {
            EXPECT_EQ(QApplication::activeModalWidget(), rig.help.get());
            rig.help->close();
            rig.upgrade->close();
            rig.window->show();
            QTest::keyRelease(focusIn(shown(rig.window.get())), program_keys::HelpKey);
            EXPECT_TRUE(rig.help->isVisible());
            EXPECT_EQ(rig.help->windowModality(), Qt::NonModal);
        }
    }
}

// The quit key ends the program from every window, as File > Quit does: asking first about
// unsaved work.
TEST(ProgramKeys, QuitKeyEndsTheProgramFromEveryWindow) {
    for (const ProgramWindow& w : programWindows) {
        SCOPED_TRACE(w.name);
        MainWindowRig rig;
        rig.createWindows();
        rig.window->core().script.setMotorChoice(1, LineSettings::Forward); // unsaved work
        QWidget* window = w.show(rig);
        rig.prompts.saveAnswers = {platform::Prompts::SaveAnswer::Cancel,
                                   platform::Prompts::SaveAnswer::Discard};
        QTest::keyClick(focusIn(window), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_TRUE(rig.window->isVisible()) << "cancelled";
        ASSERT_EQ(rig.prompts.shown.size(), 1u);
        QTest::keyClick(focusIn(shown(window)), Qt::Key_Q, Qt::ControlModifier);
        EXPECT_FALSE(rig.window->isVisible());
        EXPECT_FALSE(window->isVisible());
        QCoreApplication::processEvents(); // the quit the close asked for, with no loop to end
    }
    EXPECT_EQ(program_keys::quitKey(), QKeySequence(Qt::CTRL | Qt::Key_Q));
}

} // namespace
