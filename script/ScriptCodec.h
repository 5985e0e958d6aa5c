#pragma once

#include <QString>
#include <QtGlobal>

#include <array>

// One script line and the 32-bit control values the board, the link and script files carry.
//
// Control value: bits 31-28 instruction nibble, bits 27-16 time in tenths of a second
// (0 to 4095), bits 15-0 operand (LED state byte << 8 | motor state byte, a wait event code,
// a flash pattern or a pulse value).

// Instruction bytes: the nibble in the high half of ScriptRecType::Instruction.
constexpr quint8 sciReset = 0x80;
constexpr quint8 sciMotorLED = 0x90;
constexpr quint8 sciWaitEvent = 0xA0;
constexpr quint8 sciLEDFlash = 0xC0;
constexpr quint8 sciLEDPulse = 0xD0;
constexpr quint8 sciStop = 0xF0;

// LED pattern codes, one nibble per LED in a flash pattern (LED 1 in bits 3-0).
constexpr quint16 lpcNone = 0;
constexpr quint16 lpcBurst = 1;
constexpr quint16 lpcCycle = 2;
constexpr quint16 lpcPulse = 3;

// Wait event codes, in the order of the editor's choices.
constexpr quint16 wevBlueLED = 0x0110;
constexpr quint16 wevRedLED = 0x0120;
constexpr quint16 wevGreenLED = 0x0140;
constexpr quint16 wevSensor1 = 0x0101;
constexpr quint16 wevSensor2 = 0x0102;
constexpr quint16 wevSensor3 = 0x0104;
constexpr std::array<quint16, 6> WaitEventCodes{wevBlueLED, wevRedLED,  wevGreenLED,
                                                wevSensor1, wevSensor2, wevSensor3};

constexpr quint16 LEDPulsePWM = 20;
constexpr int ScriptRecordCount = 65; // index 0 unused: lines 1 to 64
constexpr int MaxScriptLines = ScriptRecordCount - 1;
constexpr int ScriptMemoryWords = 60; // the board's script memory
constexpr int MaxTimeStamp = 4095;    // 409.5 s, the largest time a control value carries

struct ScriptRecType {
    bool ExtendedCMD = false; // a flash and/or pulse control value follows the main one
    bool LastCMD = false;     // Reset Script or Stop Script: the line ends the script
    quint8 MotorValue = 0;
    quint8 LEDValue = 0;
    quint8 Instruction = 0; // 0 in a line that was never filled
    quint16 TimeStamp = 0;  // tenths of a second
    quint16 LEDFlash = 0;
    quint16 LEDPWM = 0;
    quint16 WaitInstruction = 0;
    quint32 ControlValue = 0;
    quint32 ControlValueF = 0; // flash control value, 0 when none
    quint32 ControlValueP = 0; // pulse control value, 0 when none

    bool operator==(const ScriptRecType&) const = default;
};

// The editor's choices for one line. -1 is "no selection" in every group.
struct LineSettings {
    enum Instruction { MotorLED = 0, WaitEvent = 1, ResetScript = 2, StopScript = 3 };
    enum Motor { MotorOff = 0, Forward = 1, Reverse = 2 };
    enum LED { LEDOff = 0, LEDOn = 1, Burst = 2, Cycle = 3, Pulse = 4 };
    static constexpr int NoSelection = -1;
    static constexpr int MotorCount = 4;
    static constexpr int LEDCount = 4;

    int instruction = MotorLED;
    std::array<int, MotorCount> motors{MotorOff, MotorOff, MotorOff, MotorOff};
    std::array<int, LEDCount> leds{LEDOff, LEDOff, LEDOff, LEDOff};
    int waitEvent = NoSelection; // index into WaitEventCodes
    QString timeText = QStringLiteral("0.0");

    // Number of items in LED n's group (n from 1): LED 3 also offers "Pulse".
    static int ledItemCount(int led) { return led == 3 ? 5 : 4; }

    bool operator==(const LineSettings&) const = default;
};

// The time text in tenths of a second. Point and comma both work as the decimal separator.
// The number is taken as a 32-bit float and times ten is rounded half to even (0.35 gives 3,
// 1.35 gives 14, 1.25 gives 12). Throws RunTimeError for text that is not a number and for a
// time below 0 or above 409.5 s, which no control value can carry.
quint16 ParseTimeStamp(const QString& text);

// The time field's text for a time stamp: one decimal, always with a point ("1.5", "0.0").
QString TimeStampText(quint16 timeStamp);

// Encodes the choices into a line. Throws RunTimeError for a bad time and for a Wait Event line
// without an event; the caller changes nothing then.
ScriptRecType BuildScriptRec(const LineSettings& settings);

// One control value as a line (flash and pulse values stay 0; the reader fills them).
ScriptRecType DecodeControlValue(quint32 CtrlValue);

// Puts a line's values into the choices as the editor shows them. Returns true for a Reset
// Script or Stop Script line. The instruction choice is left alone for an unknown instruction;
// applying the enable rules that go with a new instruction is the caller's part.
bool ShowScriptRec(const ScriptRecType& record, LineSettings& settings);

// Whether any LED field of an LED state byte is 11 (Burst, Cycle or Pulse), which a flash value
// goes with; bit 5, the high bit of LED 3's field, goes with a pulse value.
bool hasPatternField(quint8 ledValue);
constexpr quint8 LED3PatternBit = 0x20;
// Whether a flash value (or pattern) has LED 3 pulse, which a pulse value goes with.
inline bool pulsesLED3(quint32 flash) {
    return (flash >> 8 & 0xF) == lpcPulse;
}

// Encoding helpers shared with the tests.
quint8 motorStateByte(const LineSettings& settings);
quint8 ledStateByte(const LineSettings& settings);
quint16 flashPattern(const LineSettings& settings);

// The value as eight upper-case hexadecimal digits.
QString hex8(quint32 value);
