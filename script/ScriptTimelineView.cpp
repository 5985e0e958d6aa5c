#include "script/ScriptTimelineView.h"

#include "script/ScriptModel.h"
#include "script/TimelinePainter.h"

#include <QMouseEvent>
#include <QPainter>

ScriptTimelineView::ScriptTimelineView(ScriptModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    setObjectName("timelineScript");
    setAccessibleName(QStringLiteral("Script timeline"));
    setCursor(Qt::PointingHandCursor);
    connect(&m_model, &ScriptModel::changed, this, &ScriptTimelineView::rebuild);
    rebuild();
}

void ScriptTimelineView::rebuild() {
    m_timeline = script_timeline::buildTimeline(script_decoding::decodeScript(m_model));
    update();
}

int ScriptTimelineView::lineAtX(int x) const {
    return TimelinePainter(m_timeline, rect(), palette(), font()).lineAtX(x);
}

void ScriptTimelineView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    TimelinePainter(m_timeline, rect(), palette(), font()).paint(painter, m_model.LineIndex());
}

void ScriptTimelineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    const int line = lineAtX(event->position().toPoint().x());
    if (line > 0) m_model.goToLine(line);
}
