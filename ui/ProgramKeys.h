#pragma once

#include <QKeySequence>

#include <functional>

class QAction;
class QKeyEvent;
class QWidget;

// The keys that do the same in every window of the program. They are defined here and nowhere
// else: the main window, its menu and the other windows all take them from here.
namespace program_keys {

// Shows the help window (or brings it to the front), acted on at the key's release.
constexpr Qt::Key HelpKey = Qt::Key_F1;

// Ends the program as closing the main window does, asking first about unsaved work.
QKeySequence quitKey();

// Whether `event` is the release of the help key (not one repeated while it is held).
bool isHelpRelease(const QKeyEvent& event);

// Gives `window` the quit key: `quit` runs wherever the focus is in the window. For windows
// without a menu item that carries the key (the main window's File > Quit carries it).
QAction* addQuitKey(QWidget* window, std::function<void()> quit);

} // namespace program_keys
