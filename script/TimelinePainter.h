#pragma once

#include "script/ScriptTimeline.h"

#include <QFont>
#include <QPalette>
#include <QRect>

class QPainter;

// Draws a script's timeline into a rectangle: a lane per motor and per LED, the waits, the end
// of the script and the notes (a line late, a word that is no instruction) above them, and a time
// axis in seconds below. Colours come from the palette; every state is told apart without colour as
// well: Forward carries arrows to the right, Reverse arrows to the left over a hatch, and each LED
// pattern is drawn as it looks (Burst as groups of short flashes, Cycle as even on and off, Pulse
// as a swelling wave), each with its name where it fits. The window, the picture files and the
// benchmark all draw with it.
class TimelinePainter {
public:
    TimelinePainter(const script_timeline::Timeline& timeline, const QRect& area,
                    const QPalette& palette, const QFont& font);

    // Draws everything; the span of `currentLine` (0: none) is highlighted.
    void paint(QPainter& painter, int currentLine) const;

    // Where the lanes are, and the time (tenths) at x, clamped to the axis.
    const QRect& plotArea() const { return m_plot; }
    int timeAt(int x) const;
    int xOf(int time) const;
    // The line a click at `x` picks: a line whose moment is within a few pixels, else the line
    // in force at timeAt(x). 0 for a script of empty lines.
    int lineAtX(int x) const;

private:
    void paintAxis(QPainter& painter) const;
    void paintLane(QPainter& painter, const script_timeline::Lane& lane, const QRect& row) const;
    void paintSegment(QPainter& painter, const script_timeline::Segment& segment,
                      const QRect& box) const;
    void paintMarkers(QPainter& painter) const;
    void paintLabel(QPainter& painter, const QRect& box, const QString& text) const;
    QRect laneRow(int index) const;
    int tickStep() const;

    const script_timeline::Timeline& m_timeline;
    QRect m_area;
    QPalette m_palette;
    QFont m_font;
    QFont m_smallFont;
    QRect m_plot;
    int m_lineHeight = 0;
    QColor m_forward, m_reverse, m_led;
};
