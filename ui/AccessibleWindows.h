#pragma once

// Assistive software is offered a top-level window made from a plain QWidget as a "filler",
// Qt's role for a widget's client area, and cannot tell it is a window. Installs, once for
// the program, a factory that offers such windows as windows named by their caption, as the
// main window and the dialogs are offered. Each such window calls it before its first use.
void exposePlainWindowsAsWindows();

class QWidget;
// Offers `widget`, a picture drawn by the program, to assistive software in the role of a
// graphic (with its accessible name and description) instead of a frame.
void exposeAsGraphic(QWidget* widget);
