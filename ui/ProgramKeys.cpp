/*
 * Defines the keys that every window shares: the quit shortcut, a test for a released help key,
 * and a window action that runs a given quit callback.
 */
#include "ui/ProgramKeys.h"

#include <QAction>
#include <QKeyEvent>
#include <QWidget>

namespace program_keys {

QKeySequence quitKey() {
    return QKeySequence(Qt::CTRL | Qt::Key_Q);
}

bool isHelpRelease(const QKeyEvent& event) {
    // Auto-repeats are excluded, so holding the key down acts only once.
    return event.type() == QEvent::KeyRelease && event.key() == HelpKey && !event.isAutoRepeat();
}

QAction* addQuitKey(QWidget* window, std::function<void()> quit) {
    auto* action = new QAction(window);
    action->setObjectName(QStringLiteral("actionQuitKey"));
    action->setShortcut(quitKey());
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, std::move(quit));
    window->addAction(action);
    return action;
}

} // namespace program_keys
