/*
 * Converts between the editor's choices for a script line and the board's 32-bit control values.
 * BuildScriptRec packs the choices into state bytes, adding a flash word for patterned LEDs and a
 * pulse word for a pulsing LED 3. DecodeControlValue splits one word back into a record, and
 * ShowScriptRec turns a record into choices.
 */
#include "script/ScriptCodec.h"

#include "core/RunTimeError.h"

#include <QLocale>

#include <cmath>

namespace {

// LED field values: 01 on, 11 a pattern the flash value names, 00 off.
constexpr quint16 FieldOn = 0b01;
constexpr quint16 FieldPattern = 0b11;

quint32 timeBits(quint16 timeStamp) {
    return quint32(timeStamp & 0xFFF) << 16;
}

// Instruction bytes have a zero low nibble, so word(0x90, 15, 0x0102) is 0x900F0102.
quint32 word(quint8 instruction, quint16 timeStamp, quint16 operand) {
    return quint32(instruction) << 24 | timeBits(timeStamp) | operand;
}

} // namespace

quint16 ParseTimeStamp(const QString& text) {
    QString number = text.trimmed();
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator);
    bool ok = false;
    const double value = c.toDouble(number, &ok);
    if (!ok || !std::isfinite(value))
        throw RunTimeError{QStringLiteral("'%1' is not a valid floating point value").arg(text)};
    const float single = float(value);
    // nearbyint rounds half to even in the default rounding mode.
    const double tenths = std::nearbyint(double(single) * 10.0);
    // The sign is tested on the parsed value, so "-0.04" is refused though it rounds to 0.
    // "409.55" is float 409.54999, giving 4095, while "409.56" gives 4096 and is refused.
    if (value < 0 || tenths > MaxTimeStamp)
        throw RunTimeError{
            QStringLiteral("'%1' is outside the times a script line can hold: 0.0 to 409.5 s")
                .arg(text)};
    return quint16(tenths);
}

// Dividing in float and printing one decimal hides float error: 3 gives 0.3f (0.30000001), shown
// as "0.3".
QString TimeStampText(quint16 timeStamp) {
    return QString::number(double(float(timeStamp) / 10.0f), 'f', 1);
}

// 0x0C (LED 2 field 11) gives true; 0x08 (field 10) gives false.
bool hasPatternField(quint8 ledValue) {
    for (int n = 0; n < LineSettings::LEDCount; ++n)
        if ((ledValue >> 2 * n & 0b11) == FieldPattern) return true;
    return false;
}

// Bit 4+n makes motor n run and bit n makes it go forward: motor 1 Forward gives 0x11, motor 2
// Reverse 0x20.
quint8 motorStateByte(const LineSettings& settings) {
    quint8 value = 0;
    for (int n = 0; n < LineSettings::MotorCount; ++n) {
        const int choice = settings.motors[n];
        if (choice == LineSettings::Forward || choice == LineSettings::Reverse)
            value |= quint8(0x10 << n);
        if (choice == LineSettings::Forward) value |= quint8(0x01 << n);
    }
    return value;
}

// Every pattern gives field 11, so LED 1 On with LED 3 Pulse gives 0x31; no selection counts as
// off.
quint8 ledStateByte(const LineSettings& settings) {
    quint8 value = 0;
    for (int n = 0; n < LineSettings::LEDCount; ++n) {
        const int choice = settings.leds[n];
        if (choice == LineSettings::LEDOn) value |= quint8(FieldOn << 2 * n);
        if (choice >= LineSettings::Burst) value |= quint8(FieldPattern << 2 * n);
    }
    return value;
}

// LED 1 Burst with LED 3 Pulse gives 0x0301; 0 means no pattern.
quint16 flashPattern(const LineSettings& settings) {
    quint16 pattern = 0;
    for (int n = 0; n < LineSettings::LEDCount; ++n) {
        const int choice = settings.leds[n];
        quint16 code = lpcNone;
        if (choice == LineSettings::Burst) code = lpcBurst;
        if (choice == LineSettings::Cycle) code = lpcCycle;
        if (choice == LineSettings::Pulse) code = lpcPulse;
        pattern |= quint16(code << 4 * n);
    }
    return pattern;
}

ScriptRecType BuildScriptRec(const LineSettings& settings) {
    ScriptRecType rec;
    static constexpr quint8 instructions[] = {sciMotorLED, sciWaitEvent, sciReset, sciStop};
    // qBound turns no selection (-1) into Motor/LED.
    rec.Instruction = instructions[qBound(0, settings.instruction, 3)];
    rec.TimeStamp = ParseTimeStamp(settings.timeText);

    if (rec.Instruction == sciWaitEvent) {
        if (settings.waitEvent < 0 || settings.waitEvent >= int(WaitEventCodes.size()))
            throw RunTimeError{QStringLiteral("Choose the event this Wait Event line waits for")};
        rec.WaitInstruction = WaitEventCodes[settings.waitEvent];
        // Sensor #2 at 2.0 s gives 0xA0140102.
        rec.ControlValue = word(sciWaitEvent, rec.TimeStamp, rec.WaitInstruction);
        return rec;
    }

    rec.LEDValue = ledStateByte(settings);
    rec.MotorValue = motorStateByte(settings);
    rec.ControlValue =
        word(rec.Instruction, rec.TimeStamp, quint16(rec.LEDValue << 8 | rec.MotorValue));
    // Reset and Stop lines keep the packed state in their operand but get no flash or pulse word.
    if (rec.Instruction != sciMotorLED) {
        rec.LastCMD = true;
        return rec;
    }
    rec.LEDFlash = flashPattern(settings);
    if (rec.LEDFlash != 0) {
        rec.ExtendedCMD = true;
        rec.ControlValueF = word(sciLEDFlash, rec.TimeStamp, rec.LEDFlash);
    }
    // Only LED 3 (index 2) adds a pulse word, with 20 (0x14) as operand.
    if (settings.leds[2] == LineSettings::Pulse) {
        rec.ExtendedCMD = true;
        rec.LEDPWM = LEDPulsePWM;
        rec.ControlValueP = word(sciLEDPulse, rec.TimeStamp, LEDPulsePWM);
    }
    return rec;
}

ScriptRecType DecodeControlValue(quint32 CtrlValue) {
    ScriptRecType rec;
    rec.ControlValue = CtrlValue;
    // Shifting right 28 then left 4 keeps the nibble as an instruction byte: 0x900F0102 gives
    // 0x90.
    rec.Instruction = quint8(CtrlValue >> 28 << 4);
    rec.TimeStamp = quint16(CtrlValue >> 16 & 0xFFF);
    switch (rec.Instruction) {
    case sciWaitEvent:
        rec.WaitInstruction = quint16(CtrlValue);
        break;
    case sciReset:
    case sciStop:
        rec.LastCMD = true;
        break;
    case sciMotorLED:
        rec.MotorValue = quint8(CtrlValue);
        rec.LEDValue = quint8(CtrlValue >> 8);
        // 0xAA picks each LED field's high bit, so any field 10 or 11 marks the line extended.
        rec.ExtendedCMD = (rec.LEDValue & 0xAA) != 0;
        break;
    default:
        break;
    }
    return rec;
}

bool ShowScriptRec(const ScriptRecType& record, LineSettings& settings) {
    for (int n = 0; n < LineSettings::MotorCount; ++n) {
        const bool runs = record.MotorValue & (0x10 << n);
        const bool forward = record.MotorValue & (0x01 << n);
        settings.motors[n] = !runs     ? LineSettings::MotorOff
                             : forward ? LineSettings::Forward
                                       : LineSettings::Reverse;
    }
    for (int n = 0; n < LineSettings::LEDCount; ++n) {
        // Fields 11 and 10 keep the caller's choice unless the flash value below settles it.
        const int field = record.LEDValue >> 2 * n & 0b11;
        if (field == 0b01) settings.leds[n] = LineSettings::LEDOn;
        if (field == 0b00) settings.leds[n] = LineSettings::LEDOff;
    }
    if (record.ExtendedCMD) {
        for (int n = 0; n < LineSettings::LEDCount; ++n) {
            // Nibble plus one maps codes 1 to 3 onto Burst, Cycle and Pulse; qMin caps it at the
            // group's last item, so pulse on LED 1 shows Cycle.
            const int nibble = record.ControlValueF >> 4 * n & 0xF;
            if (nibble != 0)
                settings.leds[n] = qMin(nibble + 1, LineSettings::ledItemCount(n + 1) - 1);
        }
        if ((record.ControlValueP & 0xF) != 0) settings.leds[2] = LineSettings::Pulse;
    }
    switch (record.Instruction) {
    case sciReset:
        settings.instruction = LineSettings::ResetScript;
        break;
    case sciMotorLED:
        settings.instruction = LineSettings::MotorLED;
        break;
    case sciWaitEvent: {
        settings.instruction = LineSettings::WaitEvent;
        // Matched on the low byte alone: 0x0120 matches by 0x20, Red LED; no match leaves no
        // selection.
        const quint8 low = quint8(record.ControlValue);
        settings.waitEvent = LineSettings::NoSelection;
        for (int i = 0; i < int(WaitEventCodes.size()); ++i)
            if (quint8(WaitEventCodes[i]) == low) settings.waitEvent = i;
        break;
    }
    case sciStop:
        settings.instruction = LineSettings::StopScript;
        settings.motors.fill(LineSettings::NoSelection);
        settings.leds.fill(LineSettings::NoSelection);
        break;
    default:
        break;
    }
    settings.timeText = TimeStampText(record.TimeStamp);
    return record.Instruction == sciReset || record.Instruction == sciStop;
}

QString hex8(quint32 value) {
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0')).toUpper();
}
