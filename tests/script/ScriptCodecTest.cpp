/*
 * Checks the script codec both ways. ParseTimeStamp and TimeStampText convert between a time's
 * text and tenths of a second, and BuildScriptRec encodes one editor line into a main control
 * value plus optional flash and pulse values. DecodeControlValue splits one 32-bit word back into
 * fields, and ShowScriptRec puts a record back into the editor's choices. In the expected
 * Motor/LED words the top nibble is the instruction, the next 12 bits the time in tenths, then the
 * LED byte and the motor byte.
 */
#include "script/ScriptCodec.h"
#include "core/RunTimeError.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Builds a line from time text and four motor and four LED choices; the instruction stays at its
// default, which the expected words show encodes as Motor/LED.
LineSettings motorLED(const char* time, std::array<int, 4> motors, std::array<int, 4> leds) {
    LineSettings s;
    s.timeText = time;
    s.motors = motors;
    s.leds = leds;
    return s;
}

using L = LineSettings;

// 0.25 and 1.25 are exact halves and go to the even tenth, 2 and 12; 0.35 and 1.35 are not exact
// as single floats and land on 3 and 14 by where the float falls. 409.54 still gives 4095, a comma
// acts as the point, and surrounding spaces are ignored.
TEST(ParseTimeStamp, RoundsTheSingleFloatHalfToEvenAndTakesPointOrComma) {
    const struct {
        const char* text;
        quint16 tenths;
    } cases[] = {{"1.5", 15},  {"0.25", 2},     {"1.25", 12},     {"0.35", 3},
                 {"1.35", 14}, {"409.5", 4095}, {"409.54", 4095}, {"0", 0},
                 {"0.0", 0},   {"1,5", 15},     {" 2.0 ", 20},    {"10", 100}};
    for (const auto& c : cases)
        EXPECT_EQ(ParseTimeStamp(c.text), c.tenths) << c.text;
}

// Every failure throws RunTimeError quoting the text; malformed numbers, nan and inf fail as no
// number, anything below 0 or above 409.5 s fails on range, 6553.6 included, whose 65536 tenths
// would not fit 16 bits.
TEST(ParseTimeStamp, RefusesWhatIsNoNumberOrOutsideTheTimesALineCarries) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"abc", "'abc' is not a valid floating point value"},
        {"", "'' is not a valid floating point value"},
        {"1.2.3", "'1.2.3' is not a valid floating point value"},
        {"1.000,5", "'1.000,5' is not a valid floating point value"},
        {"nan", "'nan' is not a valid floating point value"},
        {"inf", "'inf' is not a valid floating point value"},
        {"409.6", "'409.6' is outside the times a script line can hold: 0.0 to 409.5 s"},
        {"500", "'500' is outside the times a script line can hold: 0.0 to 409.5 s"},
        {"-0.1", "'-0.1' is outside the times a script line can hold: 0.0 to 409.5 s"},
        {"6553.6", "'6553.6' is outside the times a script line can hold: 0.0 to 409.5 s"},
    };
    for (const auto& c : cases) {
        // A throw of another type escapes the loop and fails the test as an uncaught exception.
        try {
            ParseTimeStamp(c.text);
            ADD_FAILURE() << c.text << " was taken";
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.message, c.message);
        }
    }
}

TEST(TimeStampText, ShowsOneDecimalWithAPoint) {
    EXPECT_EQ(TimeStampText(15), "1.5");
    EXPECT_EQ(TimeStampText(0), "0.0");
    EXPECT_EQ(TimeStampText(4095), "409.5");
    EXPECT_EQ(ParseTimeStamp(TimeStampText(1234)), 1234);
}

// 0x900F0D31 splits as instruction 9, time 0x00F = 15 tenths = 1.5 s, LED byte 0x0D, motor byte
// 0x31; the flash value 0xC00F0010 repeats the time under nibble C, pulse values use D, and all-ON
// LEDs need no flash value.
TEST(BuildScriptRec, EncodesTheWorkedLines) {
    const struct {
        LineSettings settings;
        quint32 main, flash, pulse;
        bool extended, last;
    } cases[] = {
        // motor 1 Forward, motor 2 Reverse, LED 1 ON, LED 2 Burst
        {motorLED("1.5", {L::Forward, L::Reverse, L::MotorOff, L::MotorOff},
                  {L::LEDOn, L::Burst, L::LEDOff, L::LEDOff}),
         0x900F0D31, 0xC00F0010, 0, true, false},
        // only LED 3 Pulse: a flash value with nibble 3 and a pulse value
        {motorLED("10.0", {0, 0, 0, 0}, {0, 0, L::Pulse, 0}), 0x90643000, 0xC0640300, 0xD0640014,
         true, false},
        // no selection counts as OFF; Cycle on LED 4
        {motorLED("0.1", {L::NoSelection, 0, 0, L::Forward}, {L::NoSelection, 0, 0, L::Cycle}),
         0x9001C088, 0xC0012000, 0, true, false},
        {motorLED("2.0", {0, 0, 0, 0}, {L::LEDOn, L::LEDOn, L::LEDOn, L::LEDOn}), 0x90145500, 0, 0,
         false, false},
    };
    for (const auto& c : cases) {
        const ScriptRecType rec = BuildScriptRec(c.settings);
        // Each message prints the case's main word, to tell the cases apart.
        EXPECT_EQ(rec.ControlValue, c.main) << hex8(c.main).toStdString();
        EXPECT_EQ(rec.ControlValueF, c.flash) << hex8(c.main).toStdString();
        EXPECT_EQ(rec.ControlValueP, c.pulse) << hex8(c.main).toStdString();
        EXPECT_EQ(rec.ExtendedCMD, c.extended) << hex8(c.main).toStdString();
        EXPECT_EQ(rec.LastCMD, c.last);
    }
    const ScriptRecType first = BuildScriptRec(cases[0].settings);
    EXPECT_EQ(first.MotorValue, 0x31);
    EXPECT_EQ(first.LEDValue, 0x0D);
    EXPECT_EQ(first.LEDFlash, 0x0010);
    EXPECT_EQ(first.TimeStamp, 15);
    EXPECT_EQ(BuildScriptRec(cases[1].settings).LEDPWM, LEDPulsePWM);
}

// 0xA0140102 is instruction A, 20 tenths for 2.0 s and wait code 0x0102 in the low 16 bits, with
// the motor choice dropped; Stop at 10.0 s is 0xF0640000.
TEST(BuildScriptRec, WaitEventResetAndStopLines) {
    LineSettings wait;
    wait.instruction = L::WaitEvent;
    wait.waitEvent = 4; // "Sensor #2"
    wait.timeText = "2.0";
    wait.motors = {L::Forward, 0, 0, 0}; // not part of a Wait Event line
    const ScriptRecType w = BuildScriptRec(wait);
    EXPECT_EQ(w.ControlValue, 0xA0140102u);
    EXPECT_EQ(w.WaitInstruction, wevSensor2);
    EXPECT_EQ(w.MotorValue, 0);
    EXPECT_FALSE(w.LastCMD);

    LineSettings stop;
    stop.instruction = L::StopScript;
    stop.timeText = "10.0";
    stop.motors.fill(L::NoSelection);
    stop.leds.fill(L::NoSelection);
    EXPECT_EQ(BuildScriptRec(stop).ControlValue, 0xF0640000u);
    EXPECT_TRUE(BuildScriptRec(stop).LastCMD);

    // Reset Script takes the groups as they stand and has no flash value.
    LineSettings reset = motorLED("1.0", {L::Forward, 0, 0, 0}, {L::Burst, 0, 0, 0});
    reset.instruction = L::ResetScript;
    const ScriptRecType r = BuildScriptRec(reset);
    // Instruction 8 at 1.0 s keeps LED byte 0x03 and motor byte 0x11, ends the script and, though
    // LED 1 is Burst, carries no flash value.
    EXPECT_EQ(r.ControlValue, 0x800A0311u);
    EXPECT_TRUE(r.LastCMD);
    EXPECT_FALSE(r.ExtendedCMD);
    EXPECT_EQ(r.ControlValueF, 0u);
}

// With the wait event left at its default, the line cannot be encoded and BuildScriptRec throws.
TEST(BuildScriptRec, WaitEventWithoutAnEventIsRefused) {
    LineSettings wait;
    wait.instruction = L::WaitEvent;
    EXPECT_THROW(BuildScriptRec(wait), RunTimeError);
}

TEST(DecodeControlValue, SplitsEveryTopNibble) {
    for (quint32 nibble = 0; nibble < 16; ++nibble) {
        // 0x0ABCDEF0 fills every field below the nibble: time 0xABC, LED byte 0xDE, motor byte
        // 0xF0, low half 0xDEF0. Only 8 and F end a script, only A keeps a wait code, only 9 keeps
        // motor and LED bytes, and one word never gives a flash value.
        const quint32 value = nibble << 28 | 0x0ABCDEF0;
        const ScriptRecType rec = DecodeControlValue(value);
        EXPECT_EQ(rec.ControlValue, value);
        EXPECT_EQ(rec.Instruction, nibble << 4);
        EXPECT_EQ(rec.TimeStamp, 0xABC);
        EXPECT_EQ(rec.LastCMD, nibble == 0x8 || nibble == 0xF) << nibble;
        EXPECT_EQ(rec.WaitInstruction, nibble == 0xA ? 0xDEF0 : 0) << nibble;
        EXPECT_EQ(rec.MotorValue, nibble == 0x9 ? 0xF0 : 0) << nibble;
        EXPECT_EQ(rec.LEDValue, nibble == 0x9 ? 0xDE : 0) << nibble;
        EXPECT_EQ(rec.ControlValueF, 0u);
    }
    // ExtendedCMD is set when any 2-bit LED field is binary 10 or 11: 0x0D has LED 2 at 11, 0x08
    // has LED 2 at 10, 0x55 has every field at 01.
    EXPECT_TRUE(DecodeControlValue(0x900F0D31).ExtendedCMD);  // LED 2 field 11
    EXPECT_TRUE(DecodeControlValue(0x90000800).ExtendedCMD);  // a field of 10 counts too
    EXPECT_FALSE(DecodeControlValue(0x90005531).ExtendedCMD); // all ON
}

TEST(ShowScriptRec, PutsALineIntoTheChoices) {
    // A Motor/LED line returns false, as it does not end the script, and overwrites every LED
    // choice, the preset Cycle included.
    ScriptRecType rec = DecodeControlValue(0x900F0D31);
    rec.ControlValueF = 0xC00F0010;
    LineSettings s;
    s.leds = {L::Cycle, L::Cycle, L::Cycle, L::Cycle};
    EXPECT_FALSE(ShowScriptRec(rec, s));
    EXPECT_EQ(s.motors, (std::array<int, 4>{L::Forward, L::Reverse, L::MotorOff, L::MotorOff}));
    EXPECT_EQ(s.leds, (std::array<int, 4>{L::LEDOn, L::Burst, L::LEDOff, L::LEDOff}));
    EXPECT_EQ(s.instruction, L::MotorLED);
    EXPECT_EQ(s.timeText, "1.5");

    // A pattern field without a flash value leaves the LED as it was; a nibble beyond the
    // group's items selects its last item; a pulse value selects Pulse on LED 3.
    rec = DecodeControlValue(0x90003F00);
    rec.ControlValueF = 0xC0000033;
    rec.ControlValueP = 0xD0000014;
    s.leds = {L::LEDOn, L::LEDOn, L::LEDOn, L::LEDOn};
    ShowScriptRec(rec, s);
    EXPECT_EQ(s.leds, (std::array<int, 4>{L::Cycle, L::Cycle, L::Pulse, L::LEDOff}));
}

// Wait codes 0x0110, 0x0120, 0x0140, 0x0101, 0x0102 and 0x0104 map to choices 0 to 5 and any other
// to NoSelection; 8 and F return true, and words without a wait code leave waitEvent at 2. Every
// word holds time 0x064, hence 10.0.
TEST(ShowScriptRec, InstructionsWaitEventsAndEnds) {
    const struct {
        quint32 value;
        int instruction;
        int waitEvent;
        bool ends;
    } cases[] = {
        {0xA0640110, L::WaitEvent, 0, false},
        {0xA0640120, L::WaitEvent, 1, false},
        {0xA0640140, L::WaitEvent, 2, false},
        {0xA0640101, L::WaitEvent, 3, false},
        {0xA0640102, L::WaitEvent, 4, false},
        {0xA0640104, L::WaitEvent, 5, false},
        {0xA0640199, L::WaitEvent, L::NoSelection, false},
        {0x80640000, L::ResetScript, 2, true},
        {0xF0640000, L::StopScript, 2, true},
        {0x30640000, L::ResetScript, 2, false}, // unknown: the instruction stays
    };
    for (const auto& c : cases) {
        LineSettings s;
        s.instruction = L::ResetScript;
        s.waitEvent = 2;
        EXPECT_EQ(ShowScriptRec(DecodeControlValue(c.value), s), c.ends)
            << hex8(c.value).toStdString();
        EXPECT_EQ(s.instruction, c.instruction) << hex8(c.value).toStdString();
        EXPECT_EQ(s.waitEvent, c.waitEvent) << hex8(c.value).toStdString();
        EXPECT_EQ(s.timeText, "10.0");
    }
    // A Stop line sets every motor and LED choice to -1.
    LineSettings s;
    ShowScriptRec(DecodeControlValue(0xF0640000), s);
    EXPECT_EQ(s.motors, (std::array<int, 4>{-1, -1, -1, -1}));
    EXPECT_EQ(s.leds, (std::array<int, 4>{-1, -1, -1, -1}));
}

} // namespace
