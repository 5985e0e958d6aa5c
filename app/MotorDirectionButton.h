#pragma once

#include <QPushButton>

// A motor's "Motor Forward" or "Motor Reverse" button: a press-and-hold control.
//
// The board expects, for one mouse gesture, the press first, then the click (left button
// released over the button only), then the release. QPushButton's own signals come in another
// order (released before clicked) and also fire for keyboard activation, so this button emits
// its own three signals:
// - pressAction: any mouse button went down on the button;
// - clickAction: the left button came up over the button, or the button was activated from the
//   keyboard (then alone, without press or release);
// - releaseAction: the mouse button that went down came up again, wherever the pointer is.
// Further buttons pressed while one is held are ignored.
class MotorDirectionButton : public QPushButton {
    Q_OBJECT
public:
    explicit MotorDirectionButton(const QString& text, QWidget* parent = nullptr);

signals:
    void pressAction();
    void clickAction();
    void releaseAction();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The button that started the gesture in progress, NoButton between gestures.
    Qt::MouseButton m_heldButton = Qt::NoButton;
};
