#include "tests/ui/MainWindowRig.h"

#include "script/ScriptTransfer.h"
#include "sim/VirtualBootloader.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QProgressDialog>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

bool isButton(QAccessible::Role role) {
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropGrid:
        return true;
    default:
        return false;
    }
}

// What a screen reader says for a button holds its caption (without its mnemonic mark), or its
// hint when it shows a picture.
QString expectedName(const QAbstractButton* button) {
    return button->text().isEmpty() ? button->toolTip() : button->text().remove('&');
}

// What a user reaches and works with, or is shown as a picture; containers other than groups,
// scroll bars and plain labels are left out.
bool isControl(QAccessible::Role role) {
    switch (role) {
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::Graphic:
    case QAccessible::Grouping:
    case QAccessible::MenuItem:
    case QAccessible::ToolBar:
        return true;
    default:
        return isButton(role);
    }
}

std::string describe(QAccessibleInterface* node) {
    const QObject* object = node->object();
    return QStringLiteral("%1 '%2' (role %3)")
        .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QString("?"),
             object ? object->objectName() : QString())
        .arg(int(node->role()))
        .toStdString();
}

// The nodes a screen reader meets in `window` that `keep` selects, by what it would say for each:
// the shown ones.
std::vector<std::pair<QAccessibleInterface*, QString>>
shownNodes(QWidget* window, const std::function<bool(QAccessible::Role)>& keep) {
    std::vector<std::pair<QAccessibleInterface*, QString>> buttons;
    std::vector<QAccessibleInterface*> pending{QAccessible::queryAccessibleInterface(window)};
    while (!pending.empty()) {
        QAccessibleInterface* node = pending.back();
        pending.pop_back();
        if (node->state().invisible) continue;
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface* child = node->child(i)) pending.push_back(child);
        if (keep(node->role())) buttons.emplace_back(node, node->text(QAccessible::Name));
    }
    return buttons;
}

std::vector<std::pair<QAccessibleInterface*, QString>> shownButtons(QWidget* window) {
    return shownNodes(window, isButton);
}

// Every window of the program shown as a user meets it, with the board handed over to its
// bootloader so the upgrade window is open too. The script transfer's progress dialog is looked
// at while a retrieve runs.
class AccessibleTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        rig = std::make_unique<MainWindowRig>();
        rig->board->bootloader = std::make_shared<sim::VirtualBootloader>();
        rig->createWindows();
        ASSERT_TRUE(rig->waitForConnection());

        rig->control<QAction>("menuScript")->trigger();
        rig->debug->show();
        rig->help->showHelp();
        const QMetaObject::Connection running = QObject::connect(
            &rig->window->core().scriptTransfer, &ScriptTransfer::progress, [this] {
                progress = rig->script->findChild<QProgressDialog*>();
                if (progress && progressButtons.empty()) progressButtons = shownButtons(progress);
            });
        rig->board->script = {0xF0640000}; // ends the retrieve with its first value
        rig->script->findChild<QAction*>("scmenuRetrieveScript")->trigger();
        ASSERT_TRUE(
            processEventsUntil([&] { return !rig->window->core().scriptTransfer.isRunning(); }));
        QObject::disconnect(running);
        ASSERT_NE(progress, nullptr);

        rig->prompts.okCancelAnswers = {true};
        rig->control<QAction>("subOptions_FWUpdate")->trigger();
        ASSERT_TRUE(processEventsUntil([&] { return rig->upgrade->isVisible(); }));
    }
    void TearDown() override { rig.reset(); }

    std::vector<QWidget*> windows() const {
        return {rig->window.get(), rig->debug.get(),   rig->script.get(),
                rig->help.get(),   rig->upgrade.get(), progress};
    }

    std::unique_ptr<MainWindowRig> rig;
    QProgressDialog* progress = nullptr;
    std::vector<std::pair<QAccessibleInterface*, QString>> progressButtons;
};

TEST_F(AccessibleTreeTest, EveryWindowIsAWindowNamedByItsCaption) {
    for (QWidget* window : windows()) {
        QAccessibleInterface* node = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(node, nullptr);
        const std::string what = window->objectName().toStdString();
        EXPECT_TRUE(node->role() == QAccessible::Window || node->role() == QAccessible::Dialog)
            << what << " is offered as role " << int(node->role());
        // "[*]" in a title stands for the mark of a change: shown as "*", or nothing.
        QString title = window->windowTitle();
        title.replace("[*]", window->isWindowModified() ? "*" : "");
        EXPECT_EQ(node->text(QAccessible::Name), title) << what;
        EXPECT_FALSE(window->windowTitle().isEmpty()) << what;
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(progress)->text(QAccessible::Name),
              "Retrieving script");
}

TEST_F(AccessibleTreeTest, NoButtonIsUnnamed) {
    auto buttons = progressButtons;
    EXPECT_FALSE(buttons.empty()) << "the progress dialog offers its Cancel button";
    for (QWidget* window : windows())
        if (window != progress)
            for (const auto& button : shownButtons(window))
                buttons.push_back(button);
    for (const auto& [node, name] : buttons) {
        EXPECT_FALSE(name.isEmpty()) << describe(node);
        if (const auto* button = qobject_cast<const QAbstractButton*>(node->object())) {
            EXPECT_TRUE(name.contains(expectedName(button)))
                << describe(node) << ": " << name.toStdString();
        }
    }
}

// A screen reader tells every control of a window apart by its name alone.
TEST_F(AccessibleTreeTest, EveryControlHasANameOfItsOwn) {
    for (QWidget* window : windows()) {
        std::map<QString, std::string> named;
        for (const auto& [node, name] : shownNodes(window, isControl)) {
            EXPECT_FALSE(name.trimmed().isEmpty()) << describe(node);
            if (name.isEmpty()) continue;
            const auto [at, added] = named.emplace(name, describe(node));
            EXPECT_TRUE(added) << window->objectName().toStdString() << ": '" << name.toStdString()
                               << "' is " << at->second << " and " << describe(node);
        }
    }
}

TEST_F(AccessibleTreeTest, TheTimelineIsAGraphicThatSaysWhatItShows) {
    QWidget* timeline = rig->script->findChild<QWidget*>("timelineScript");
    ASSERT_NE(timeline, nullptr);
    QAccessibleInterface* node = QAccessible::queryAccessibleInterface(timeline);
    EXPECT_EQ(node->role(), QAccessible::Graphic);
    EXPECT_EQ(node->text(QAccessible::Name), "Script timeline");
    EXPECT_FALSE(node->text(QAccessible::Description).isEmpty());
}

} // namespace
