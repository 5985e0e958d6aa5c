#include "app/MotorDirectionButton.h"

#include <QMouseEvent>

MotorDirectionButton::MotorDirectionButton(const QString& text, QWidget* parent)
    : QPushButton(text, parent) {
    // QPushButton emits clicked both at the end of a left mouse gesture and on keyboard
    // activation. The mouse case is handled in mouseReleaseEvent, so only a click outside a
    // gesture counts here.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_heldButton == Qt::NoButton) emit clickAction();
    });
}

void MotorDirectionButton::mousePressEvent(QMouseEvent* event) {
    // Every mouse button's press belongs to this button; none travels on to the group box.
    event->accept();
    if (m_heldButton != Qt::NoButton) return;
    m_heldButton = event->button();
    if (m_heldButton == Qt::LeftButton) {
        QPushButton::mousePressEvent(event); // the pressed-down look
        event->accept();
    }
    emit pressAction();
}

void MotorDirectionButton::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != m_heldButton) return;
    const bool left = m_heldButton == Qt::LeftButton;
    const bool overButton = left && hitButton(event->position().toPoint());
    if (left)
        QPushButton::mouseReleaseEvent(event); // still inside the gesture: its clicked is ignored
    m_heldButton = Qt::NoButton;
    if (overButton) emit clickAction();
    emit releaseAction();
}
