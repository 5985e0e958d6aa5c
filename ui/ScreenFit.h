#pragma once

#include <QSize>

class QWidget;

namespace screen_fit {

// Room a window manager takes around a window for its title bar and frame (a title bar at
// 200 % included). The real frame is known only once the window is shown, after its size is set.
constexpr QSize WindowFrameAllowance(16, 48);

// Gives `window` its designed size, or less where the available area of its screen, less the
// frame allowance, is smaller; the window must then scroll or shrink its contents. It never
// grows past the designed size.
void fitToScreen(QWidget& window, QSize designed);

// The designed size of a window whose layout puts a menu bar above a client area of `client`:
// the menu bar takes the height the layout gives it at that width, which on some styles is a
// little more than the bar's size hint.
QSize withMenuBar(const QWidget& window, QSize client);

} // namespace screen_fit
