#pragma once

#include "script/ScriptTimeline.h"

#include <QWidget>

class ScriptModel;

// The script window's timeline of the script as it stands in the model, redrawn on every
// change of the model, with the current line highlighted. A click makes the line in force at
// that moment the current line, as Next and Previous move: the line on screen is committed
// first. It takes the keyboard focus too.
class ScriptTimelineView : public QWidget {
    Q_OBJECT
public:
    explicit ScriptTimelineView(ScriptModel& model, QWidget* parent = nullptr);

    const script_timeline::Timeline& timeline() const { return m_timeline; }
    // The line a click at `x` makes current.
    int lineAtX(int x) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The arrow keys move the current line as Previous and Next do; Home and End go to the
    // first and last line.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void rebuild();

    ScriptModel& m_model;
    script_timeline::Timeline m_timeline;
};
