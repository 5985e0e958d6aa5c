/*
 * Shows the model's script as a timeline: a Timeline is rebuilt from the decoded model on every
 * changed() signal, and drawing and hit-testing are both handed to a TimelinePainter built afresh
 * from the widget's rect, palette and font. Clicks and the navigation keys call goToLine. When
 * goToLine goes through, the model announces the change, which rebuilds and repaints this view
 * with the new current line highlighted.
 */
#include "script/ScriptTimelineView.h"

#include "script/ScriptModel.h"
#include "script/TimelinePainter.h"

#include "ui/AccessibleWindows.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

ScriptTimelineView::ScriptTimelineView(ScriptModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName("timelineScript");
    exposeAsGraphic(this); // before anything asks assistive software's view of it
    setAccessibleName(QStringLiteral("Script timeline"));
    setAccessibleDescription(QStringLiteral(
        "The whole script over time: a lane per motor and LED, the waits and the end; the "
        "current line is highlighted. Left and Right move to the previous and next line, Home "
        "and End to the first and last."));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Connected before the first rebuild so no change is missed; the direct call shows the script
    // as it already stands.
    connect(&m_model, &ScriptModel::changed, this, &ScriptTimelineView::rebuild);
    rebuild();
}

void ScriptTimelineView::rebuild() {
    // The whole script is decoded again on each change.
    m_timeline = script_timeline::buildTimeline(script_decoding::decodeScript(m_model));
    update();
}

int ScriptTimelineView::lineAtX(int x) const {
    // Built with the same rect, palette and font as paintEvent, so a click maps to the line drawn
    // under it.
    return TimelinePainter(m_timeline, rect(), palette(), font()).lineAtX(x);
}

void ScriptTimelineView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TimelinePainter(m_timeline, rect(), palette(), font()).paint(painter, m_model.LineIndex());
    // The focus frame is drawn one pixel inside the edge, over the timeline.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = rect().adjusted(1, 1, -1, -1);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void ScriptTimelineView::keyPressEvent(QKeyEvent* event) {
    const int current = m_model.LineIndex();
    int line = 0;
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        line = current - 1;
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        line = current + 1;
        break;
    case Qt::Key_Home:
        line = 1;
        break;
    case Qt::Key_End:
        // For a script with no lines this is 0, and the range check below then moves nothing.
        line = m_model.TotalLines();
        break;
    default:
        // Keys not handled here go to the base class, so they can travel on to the parent.
        return QWidget::keyPressEvent(event);
    }
    // As Next and Previous: the line on screen is committed first.
    if (line >= 1 && line <= m_model.TotalLines() && line != current) m_model.goToLine(line);
}

void ScriptTimelineView::focusInEvent(QFocusEvent* event) {
    // Repaints so the focus frame appears.
    QWidget::focusInEvent(event);
    update();
}

// Repaints so the focus frame goes away.
void ScriptTimelineView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void ScriptTimelineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int line = lineAtX(event->position().toPoint().x());
    // 0 means the click hit no line, and nothing moves.
    if (line > 0) m_model.goToLine(line);
}
