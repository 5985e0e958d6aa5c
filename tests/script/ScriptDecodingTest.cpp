/*
 * Checks script_decoding, which turns a ScriptModel's lines into DecodedLine values giving each
 * line's kind, time, motor and LED states and wait event, and names them as the editor captions
 * them. Words go in through AddControlValue as a file load feeds them, so a flash or pulse word
 * joins the line before it. A script not ended by Reset or Stop gets a trailing Empty line, and an
 * LED pattern left out of a line comes from the one in force.
 */
#include "script/ScriptDecoding.h"
#include "core/Console.h"
#include "script/ScriptModel.h"
#include "tests/ScriptFixtures.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace script_fixtures;
using script_decoding::DecodedLine;
using script_decoding::LEDState;
using script_decoding::LineKind;
using script_decoding::MotorState;
constexpr auto Off = MotorState::Off;
constexpr auto Fwd = MotorState::Forward;
constexpr auto Rev = MotorState::Reverse;

// The words read as Load Script reads a file, then decoded.
std::vector<DecodedLine> decoded(const std::vector<quint32>& values) {
    // Each call builds a fresh model with its own console and prompts, so cases share no lines.
    Console console;
    RecordingPrompts prompts;
    ScriptModel model(console, prompts);
    for (quint32 value : values)
        model.AddControlValue(value);
    return script_decoding::decodeScript(model);
}

DecodedLine motorLine(int line, quint16 time, std::array<MotorState, 4> motors,
                      std::array<LEDState, 4> leds, quint32 value) {
    DecodedLine d;
    d.line = line;
    d.timeStamp = time;
    d.kind = LineKind::MotorLED;
    d.motors = motors;
    d.leds = leds;
    d.controlValue = value;
    return d;
}

// waitEvent defaults to -1, which Stop, Reset, Empty and Unknown lines carry, as does a wait whose
// code is not recognised.
DecodedLine otherLine(int line, quint16 time, LineKind kind, quint32 value, int wait = -1) {
    DecodedLine d;
    d.line = line;
    d.timeStamp = time;
    d.kind = kind;
    d.controlValue = value;
    d.waitEvent = wait;
    return d;
}

// Three words make two lines, the flash word joining the Motor/LED line; waits and unknown words
// are followed by an Empty line at time 0, Stop and Reset by none. Code 0x0107 is not recognised,
// and a flashing LED with no flash value ever read decodes as PatternUnknown.
TEST(ScriptDecoding, EachLineIsWhatTheEditorShowsForIt) {
    const auto on = LEDState::On, off = LEDState::Off;
    const struct {
        const char* script;
        std::vector<quint32> words;
        std::vector<DecodedLine> lines;
    } cases[] = {
        {"the example: both motor directions, ON and Burst, Stop Script",
         {0x900F0D31, 0xC00F0010, 0xF0640000},
         {motorLine(1, 15, {Fwd, Rev, Off, Off}, {on, LEDState::Burst, off, off}, 0x900F0D31),
          otherLine(2, 100, LineKind::StopScript, 0xF0640000)}},
        {"every LED pattern at once, LED 3 pulsing",
         words({motorLED("2.0", {}, {L::Burst, L::Cycle, L::Pulse, L::LEDOn}),
                ending("3.0", L::ResetScript)}),
         {motorLine(1, 20, {Off, Off, Off, Off},
                    {LEDState::Burst, LEDState::Cycle, LEDState::Pulse, on}, 0x90147F00),
          otherLine(2, 30, LineKind::ResetScript, 0x801E0000)}},
        {"a wait for each kind of event code, a known one and an odd one",
         {0xA0140102, 0xA0150107},
         {otherLine(1, 20, LineKind::WaitEvent, 0xA0140102, 4),
          otherLine(2, 21, LineKind::WaitEvent, 0xA0150107), otherLine(3, 0, LineKind::Empty, 0)}},
        {"a line that makes an LED flash with no flash value ever given",
         {0x90140300, 0x901E0000, 0x10000005},
         {motorLine(1, 20, {Off, Off, Off, Off}, {LEDState::PatternUnknown, off, off, off},
                    0x90140300),
          motorLine(2, 30, {Off, Off, Off, Off}, {off, off, off, off}, 0x901E0000),
          otherLine(3, 0, LineKind::Unknown, 0x10000005), otherLine(4, 0, LineKind::Empty, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(decoded(c.words), c.lines);
    }
}

// A repeated pattern is written once; the lines that repeat it run with it, and the editor, the
// table and the timeline show them so, wherever the editor came from.
TEST(ScriptDecoding, ALineWhosePatternWasLeftOutRunsWithThePatternInForce) {
    // LED 1 Burst and LED 3 Pulse at 1.0 s and again at 2.0 s, where the writer leaves out the
    // flash and pulse values that repeat; all OFF at 3.0 s.
    const std::vector<quint32> written{0x900A3300, 0xC00A0301, 0xD00A0014, 0x90143300, 0x901E0000};
    const std::vector<DecodedLine> lines = decoded(written);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], motorLine(2, 20, {Off, Off, Off, Off},
                                  {LEDState::Burst, LEDState::Off, LEDState::Pulse, LEDState::Off},
                                  0x90143300));

    Console console;
    RecordingPrompts prompts;
    ScriptModel model(console, prompts);
    for (quint32 value : written)
        model.AddControlValue(value);
    EXPECT_EQ(model.record(2).ControlValueF, 0u) << "the store keeps the line as read";
    // Indexed from 0 here, recordInForce takes the earlier values and puts this line's time in
    // them: 0xC00A0301 becomes 0xC0140301, 0xD00A0014 becomes 0xD0140014.
    const ScriptRecType inForce = script_decoding::recordInForce(model.lines(), 1);
    EXPECT_EQ(inForce.ControlValueF, 0xC0140301u) << "the pattern in force, at the line's time";
    EXPECT_EQ(inForce.ControlValueP, 0xD0140014u);
    // The editor coming back to line 2 from line 3, where every LED is OFF, shows them too.
    model.goToLine(3);
    EXPECT_EQ(model.settings().leds,
              (std::array<int, 4>{L::LEDOff, L::LEDOff, L::LEDOff, L::LEDOff}));
    model.goToLine(2);
    EXPECT_EQ(model.settings().leds,
              (std::array<int, 4>{L::Burst, L::LEDOff, L::Pulse, L::LEDOff}));
}

TEST(ScriptDecoding, NamesAreTheEditorsCaptions) {
    // Three words give four lines, so lines[3] is the trailing Empty line; an unrecognised wait
    // code prints as four hex digits and an unknown instruction as the whole word.
    const std::vector<DecodedLine> lines = decoded({0xA0140110, 0xA0140107, 0x10000005});
    EXPECT_EQ(script_decoding::waitEventName(lines[0]), "Blue LED");
    EXPECT_EQ(script_decoding::waitEventName(lines[1]), "event 0107");
    EXPECT_EQ(script_decoding::instructionName(lines[0]), "Wait Event");
    EXPECT_EQ(script_decoding::instructionName(lines[2]), "unknown 10000005");
    EXPECT_EQ(script_decoding::instructionName(lines[3]), "(empty)");
    EXPECT_EQ(script_decoding::timeText(lines[0]), "2.0");
    EXPECT_EQ(script_decoding::ledStateName(LEDState::PatternUnknown), "Flashing");
    EXPECT_EQ(script_decoding::motorStateName(MotorState::Reverse), "Reverse");
}

TEST(ScriptDecoding, AFullScriptDecodesEveryLine) {
    // The first 63 lines are compared choice by choice, MotorState and LEDState values matching
    // the editor's choice numbers; the last is Stop at 4095 tenths, the longest time a line holds.
    const std::vector<L> script = fullScript();
    const std::vector<DecodedLine> lines = decoded(words(script));
    ASSERT_EQ(lines.size(), 64u);
    for (std::size_t i = 0; i < 63; ++i) {
        SCOPED_TRACE(i + 1);
        const L& chosen = script[i];
        if (chosen.instruction == L::WaitEvent) {
            EXPECT_EQ(lines[i].kind, LineKind::WaitEvent);
            EXPECT_EQ(lines[i].waitEvent, chosen.waitEvent);
            continue;
        }
        EXPECT_EQ(lines[i].kind, LineKind::MotorLED);
        for (int n = 0; n < 4; ++n) {
            EXPECT_EQ(int(lines[i].motors[n]), chosen.motors[n]);
            EXPECT_EQ(int(lines[i].leds[n]), chosen.leds[n]);
        }
    }
    EXPECT_EQ(lines[63].kind, LineKind::StopScript);
    EXPECT_EQ(lines[63].timeStamp, 4095);
}

} // namespace
