/*
 * Turns hand-control actions into two-byte command frames for the link's active device. Per-motor
 * and per-LED words are kept here; a motor action changes the word, emits motorValueChanged, then
 * sends its low byte with motor ID 0. Motor m's direction bit is 0x01 << (m-1) and its run bit is
 * 0x10 << (m-1), so each motor's bits differ. LED on and off change the LED word, while burst,
 * cycle and pulse send fixed patterns and keep no state.
 */
#include "app/HandControls.h"

#include "core/Console.h"
#include "device/DeviceLink.h"

#include <QStringList>

namespace {
// Flashing patterns: one nibble per LED, LED 1 in the low nibble of the first byte.
constexpr quint8 BurstPattern = 0x09;
constexpr quint8 CyclePattern = 0x0A;
constexpr quint8 PulseOnTime = 0x14;

// The order matches ledItems() and the button-group IDs used as ledChosen's item.
enum LedItem { ItemOff, ItemOn, ItemBurst, ItemCycle, ItemPulse };

// Brace-initialising a QByteArray from two chars would pick its (size, fill) constructor.
QByteArray twoBytes(quint8 first, quint8 second) {
    QByteArray bytes(2, '\0');
    bytes[0] = char(first);
    bytes[1] = char(second);
    return bytes;
}
} // namespace

HandControls::HandControls(DeviceLink& link, Console& console, QObject* parent)
    : QObject(parent), m_link(link), m_console(console) {}

QString HandControls::toggleCaption(int motor, quint16 word) {
    // Motor 2 with word 0x20 has its run bit set, giving "Motor OFF".
    return (word & runBit(motor)) ? QStringLiteral("Motor OFF") : QStringLiteral("Motor ON");
}

QStringList HandControls::ledItems(int led) {
    QStringList items{"OFF", "ON", "Burst", "Cycle"};
    if (led == 3) items << "Pulse";
    return items;
}

void HandControls::setMotorValue(int motor, quint16 value) {
    // at() throws std::out_of_range for a motor outside 1 to 4.
    m_motor.at(motor - 1) = value;
    emit motorValueChanged(motor, value);
}

void HandControls::changeMotor(int motor, quint16 value) {
    setMotorValue(motor, value);
    // The motor ID byte is 0 for every motor; the bit positions in the value tell them apart.
    UpdateMotor(0, value);
}

void HandControls::toggleClicked(int motor) {
    // Motor 1 from 0 sends 0x10; the next click sends 0x00.
    changeMotor(motor, MotorValue(motor) ^ runBit(motor));
}

void HandControls::directionPressed(int motor, bool forward) {
    // Motor 3 forward from 0 gives 0x40 | 0x04 = 0x44; reverse gives 0x40.
    quint16 word = MotorValue(motor) | runBit(motor);
    word = forward ? (word | directionBit(motor)) : quint16(word & ~directionBit(motor));
    changeMotor(motor, word);
}

void HandControls::directionReleased(int motor) {
    // Only the run bit is cleared, so the direction stays for the next press.
    changeMotor(motor, MotorValue(motor) & ~runBit(motor));
}

void HandControls::directionClicked(int motor, bool forward) {
    // Unlike a press, a click keeps the run bit and changes only the direction bit.
    if (motor < 3) return; // only motors 3 and 4 change direction on a click
    const quint16 word = MotorValue(motor);
    changeMotor(motor,
                forward ? (word | directionBit(motor)) : quint16(word & ~directionBit(motor)));
}

void HandControls::ledChosen(int led, int item) {
    const quint8 shift = quint8(led - 1);
    switch (item) {
    case ItemOff:
    case ItemOn: {
        // LED 2 ON sets bit 0x02 and sends UpdateLED(2, 2); OFF clears it and sends UpdateLED(2,
        // 1).
        const quint16 bit = quint16(1u << shift);
        quint16& word = m_led.at(led - 1);
        word = item == ItemOn ? (word | bit) : quint16(word & ~bit);
        UpdateLED(quint8(led), (word & bit) ? 2 : 1);
        break;
    }
    case ItemBurst:
    case ItemCycle: {
        const quint8 pattern = item == ItemBurst ? BurstPattern : CyclePattern;
        // LEDs 1 and 3 use the low nibble, LEDs 2 and 4 the high nibble, of bytes 1 and 2.
        const quint8 nibble = (led % 2 == 1) ? pattern : quint8(pattern << 4);
        if (led <= 2)
            UpdateLEDFlashing(nibble, 0x00);
        else
            UpdateLEDFlashing(0x00, nibble);
        break;
    }
    case ItemPulse:
        // Pulse is only acted on for LED 3; any other LED sends nothing.
        if (led == 3) UpdateLEDPulsing(PulseOnTime, 0x00);
        break;
    default:
        break;
    }
}

void HandControls::factoryReset() {
    m_link.sendCommand(cmdFactoryReset, QByteArray(1, '\0'), QLatin1String(FactoryResetCaption));
}

QString HandControls::apiLevelText() const {
    return QStringLiteral("USB Interface API Level is %1").arg(m_link.APILevel_USB());
}

bool HandControls::UpdateMotor(quint8 MotorID, quint16 MotorValue) {
    // Only the low byte of the word is sent; all run and direction bits lie within it.
    return m_link.SendToActiveDevice(cmdMotor, twoBytes(MotorID, quint8(MotorValue)));
}

bool HandControls::UpdateLED(quint8 LEDID, quint16 LEDValue) {
    // Without an active device nothing is sent and no console line is written.
    if (!m_link.ActiveDevice) return false;
    const bool sent = m_link.SendToActiveDevice(cmdLED, twoBytes(LEDID, quint8(LEDValue)));
    m_console.append(QStringLiteral("%1--%2").arg(LEDID).arg(LEDValue));
    return sent;
}

void HandControls::UpdateLEDFlashing(quint8 LEDvalue1, quint8 LEDvalue2) {
    m_link.SendToActiveDevice(cmdLEDFlashing, twoBytes(LEDvalue1, LEDvalue2));
}

void HandControls::UpdateLEDPulsing(quint8 LEDvalue1, quint8 LEDvalue2) {
    m_link.SendToActiveDevice(cmdLEDPulsing, twoBytes(LEDvalue1, LEDvalue2));
}
