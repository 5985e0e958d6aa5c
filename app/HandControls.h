#pragma once

#include <QObject>

#include <array>

class Console;
class DeviceLink;

// The hand controls of the main window: four motor words and four LED words, and the commands
// each user action sends. Open-loop: nothing is read back, and without an active device the
// words change but nothing is sent.
class HandControls : public QObject {
    Q_OBJECT
public:
    static constexpr int MotorCount = 4;
    static constexpr int LEDCount = 4;
    // The menu item's caption, which also names the command in messages.
    static constexpr const char* FactoryResetCaption = "Factory Reset";

    HandControls(DeviceLink& link, Console& console, QObject* parent = nullptr);

    static quint16 directionBit(int motor) { return quint16(0x01 << (motor - 1)); }
    static quint16 runBit(int motor) { return quint16(0x10 << (motor - 1)); }
    // "Motor OFF" while the run bit is set, "Motor ON" otherwise: what the next click does.
    static QString toggleCaption(int motor, quint16 word);
    // The items of LED n's radio group ("Pulse" only for LED 3).
    static QStringList ledItems(int led);

    quint16 MotorValue(int motor) const { return m_motor.at(motor - 1); }
    void setMotorValue(int motor, quint16 value);
    quint16 LEDValue(int led) const { return m_led.at(led - 1); }

    // ---- User actions (motor and LED numbers count from 1)
    void toggleClicked(int motor);
    // Press of any mouse button on a direction button.
    void directionPressed(int motor, bool forward);
    // Release of the mouse button that was pressed on a direction button.
    void directionReleased(int motor);
    // A click on a direction button: a left press released over it, or keyboard activation.
    // Only motors 3 and 4 act on it.
    void directionClicked(int motor, bool forward);
    // An item of LED n's group that was not selected before has been chosen (items from 0).
    void ledChosen(int led, int item);
    // Sent at once, without a question, and waits for nothing.
    void factoryReset();
    QString apiLevelText() const;

    // ---- Senders
    // Each returns whether the frame was written.
    bool UpdateMotor(quint8 MotorID, quint16 MotorValue);
    bool UpdateLED(quint8 LEDID, quint16 LEDValue);
    void UpdateLEDFlashing(quint8 LEDvalue1, quint8 LEDvalue2);
    void UpdateLEDPulsing(quint8 LEDvalue1, quint8 LEDvalue2);

signals:
    void motorValueChanged(int motor, quint16 value);

private:
    void changeMotor(int motor, quint16 value);

    DeviceLink& m_link;
    Console& m_console;
    std::array<quint16, MotorCount> m_motor{};
    std::array<quint16, LEDCount> m_led{};
};
