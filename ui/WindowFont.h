#pragma once

#include "ui/BoldFont.h"

#include <QFont>
#include <QMenu>
#include <QMenuBar>
#include <QString>
#include <QWidget>

// Under the window style a control takes its class's default font, not its window's: each
// control of `window` gets the window's font itself. `keep` (and what lies inside it) keeps a
// font of its own; menus keep the desktop's menu font, as the main window's menus do.
inline void giveControlsWindowFont(QWidget* window, const QWidget* keep = nullptr) {
    for (QWidget* control : window->findChildren<QWidget*>()) {
        if (keep && (control == keep || keep->isAncestorOf(control))) continue;
        if (qobject_cast<QMenuBar*>(control) || qobject_cast<QMenu*>(control)) continue;
        control->setFont(window->font());
    }
}
