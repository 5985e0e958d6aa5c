/*
 * Checks the timeline drawn from a script. Each test feeds control words into a fresh ScriptModel
 * as if they were read from the board, decodes the model into lines and builds a Timeline. It then
 * compares the lanes, markers, axis end and line lookups with the expected values. Times are in
 * tenths of a second, so a line at "1.5" s sits at 15.
 */
#include "script/ScriptTimeline.h"
#include "core/Console.h"
#include "script/ScriptModel.h"
#include "tests/ScriptFixtures.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace script_timeline {
// Google Test finds this overload by argument-dependent lookup, because it sits in Segment's
// namespace, so a failed comparison prints the start, end and state name.
void PrintTo(const Segment& s, std::ostream* os) {
    *os << "{" << s.start << ", " << s.end << ", " << stateName(s.state).toStdString() << "}";
}
void PrintTo(const Marker& m, std::ostream* os) {
    *os << "{" << m.time << ", line " << m.line << ", " << m.text.toStdString() << "}";
}
} // namespace script_timeline

namespace {

using namespace script_fixtures;
using namespace script_timeline;
using S = LaneState;
using Segments = std::vector<Segment>;

// The model is new, so nothing needs clearing. The timeline is built and returned by value before
// the model, console and prompts go out of scope.
Timeline timelineOf(const std::vector<quint32>& values) {
    Console console;
    RecordingPrompts prompts;
    ScriptModel model(console, prompts);
    for (quint32 value : values)
        model.AddControlValue(value);
    return buildTimeline(script_decoding::decodeScript(model));
}

const Segments& lane(const Timeline& timeline, const char* name) {
    for (const Lane& l : timeline.lanes)
        if (l.name == QLatin1String(name)) return l.segments;
    // A missing lane fails the test but still returns a reference. The static empty vector
    // outlives the call, so the caller's comparison still runs and reports.
    ADD_FAILURE() << "no lane " << name;
    static const Segments none;
    return none;
}

TEST(ScriptTimeline, LanesHoldEachStateFromItsLineToTheNextChange) {
    const Timeline t = timelineOf(
        words({motorLED("1.5", {L::Forward, L::Reverse, 0, 0}, {L::LEDOn, L::Burst, 0, 0}),
               motorLED("4.0", {L::Forward, L::Forward, L::Reverse, 0},
                        {L::Cycle, L::Burst, L::Pulse, 0}),
               motorLED("6.0", {0, L::Forward, 0, 0}, {0, L::Burst, L::LEDOn, L::LEDOn}),
               ending("10.0", L::StopScript)}));
    // The Stop Script line at 10.0 s fixes the axis at 100. The lanes begin at the first line's
    // 15, not at 0.
    EXPECT_EQ(t.axisEnd, 100);
    EXPECT_EQ(lane(t, "Motor 1"), (Segments{{15, 60, S::Forward}, {60, 100, S::Off}}));
    EXPECT_EQ(lane(t, "Motor 2"), (Segments{{15, 40, S::Reverse}, {40, 100, S::Forward}}));
    EXPECT_EQ(lane(t, "Motor 3"),
              (Segments{{15, 40, S::Off}, {40, 60, S::Reverse}, {60, 100, S::Off}}));
    EXPECT_EQ(lane(t, "Motor 4"), (Segments{{15, 100, S::Off}}));
    EXPECT_EQ(lane(t, "LED 1"), (Segments{{15, 40, S::On}, {40, 60, S::Cycle}, {60, 100, S::Off}}));
    EXPECT_EQ(lane(t, "LED 2"), (Segments{{15, 100, S::Burst}}));
    EXPECT_EQ(lane(t, "LED 3"), (Segments{{15, 40, S::Off}, {40, 60, S::Pulse}, {60, 100, S::On}}));
    EXPECT_EQ(lane(t, "LED 4"), (Segments{{15, 60, S::Off}, {60, 100, S::On}}));
    EXPECT_EQ(t.end, (Marker{100, 4, "Stop Script"}));
    EXPECT_FALSE(t.repeats);
    EXPECT_TRUE(t.waits.empty());
}

TEST(ScriptTimeline, WaitsAreMarkersAndTheEndDecidesTheAxis) {
    // Without an end line, the expected axis end is the last line's time plus the larger of one
    // second and a tenth of that time: 20 gives 30 and 1000 gives 1100. An end at 0 still gives an
    // axis of 1, an empty script gives 10, and only Reset Script repeats.
    const struct {
        const char* script;
        std::vector<quint32> words;
        int axisEnd;
        std::vector<Marker> waits;
        std::optional<Marker> end;
        bool repeats;
    } cases[] = {
        {"a wait between two lines, then Reset Script",
         words({motorLED("1.0", {L::Forward, 0, 0, 0}, {}), waitFor("2.0", 4),
                motorLED("3.0", {}, {}), ending("5.0", L::ResetScript)}),
         50,
         {{20, 2, "Sensor #2"}},
         Marker{50, 4, "Reset Script"},
         true},
        {"no end line: a second past the last line",
         words({motorLED("1.0", {L::Forward, 0, 0, 0}, {}), waitFor("2.0", 0)}),
         30,
         {{20, 2, "Blue LED"}},
         std::nullopt,
         false},
        {"no end line: a tenth of the time past the last line",
         words({motorLED("100.0", {L::Forward, 0, 0, 0}, {})}),
         1100,
         {},
         std::nullopt,
         false},
        {"an end line at 0.0 s still has an axis",
         words({ending("0.0", L::StopScript)}),
         1,
         {},
         Marker{0, 1, "Stop Script"},
         false},
        {"nothing but an empty line", {}, 10, {}, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Timeline t = timelineOf(c.words);
        EXPECT_EQ(t.axisEnd, c.axisEnd);
        EXPECT_EQ(t.waits, c.waits);
        EXPECT_EQ(t.end, c.end);
        EXPECT_EQ(t.repeats, c.repeats);
    }
}

TEST(ScriptTimeline, ALineEarlierThanTheOneAboveTakesEffectRightAfterIt) {
    const Timeline t = timelineOf(words(
        {motorLED("1.0", {L::Forward, 0, 0, 0}, {}), motorLED("5.0", {L::Reverse, 0, 0, 0}, {}),
         motorLED("2.0", {L::Forward, 0, 0, 0}, {}), motorLED("7.0", {0, 0, 0, 0}, {}),
         ending("9.0", L::StopScript)}));
    EXPECT_EQ(t.lines, (std::vector<LineTime>{{1, 10}, {2, 50}, {3, 50}, {4, 70}, {5, 90}}));
    // Reverse lasts no time: no segment for it, and Forward goes on as one.
    EXPECT_EQ(lane(t, "Motor 1"), (Segments{{10, 70, S::Forward}, {70, 90, S::Off}}));
    // The picture says why line 3 is not where the table puts it.
    EXPECT_EQ(t.notes, (std::vector<Marker>{{50, 3, "line 3 at 5.0 s, not 2.0 s"}}));
}

// Nothing is drawn past the end line, however short the script; a word that is no instruction
// is noted where it falls and changes nothing else.
TEST(ScriptTimeline, NothingRunsPastTheEndAndOddWordsAreNoted) {
    const struct {
        const char* script;
        std::vector<quint32> words;
        int axisEnd;
        Segments motor1;
        std::vector<Marker> notes;
    } cases[] = {
        {"Stop Script at 0.0 after a motor line",
         words({motorLED("0.0", {L::Forward, 0, 0, 0}, {}), ending("0.0", L::StopScript)}),
         1,
         {},
         {}},
        {"Stop Script written before the motor line's time",
         words({motorLED("5.0", {L::Forward, 0, 0, 0}, {}), ending("2.0", L::StopScript)}),
         50,
         {},
         {{50, 2, "line 2 at 5.0 s, not 2.0 s"}}},
        {"a word that is no instruction between two lines",
         [] {
             std::vector<quint32> odd =
                 words({motorLED("1.0", {L::Forward, 0, 0, 0}, {}), motorLED("2.0", {}, {}),
                        ending("3.0", L::StopScript)});
             odd.insert(odd.begin() + 1, 0x70000000);
             return odd;
         }(),
         30,
         {{10, 20, S::Forward}, {20, 30, S::Off}},
         {{10, 2, "line 2: 70000000 is no instruction"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        const Timeline t = timelineOf(c.words);
        EXPECT_EQ(t.axisEnd, c.axisEnd);
        EXPECT_EQ(lane(t, "Motor 1"), c.motor1);
        EXPECT_EQ(t.notes, c.notes);
        // Every case has an end line, so the marker must exist before its time can bound the
        // segments checked below.
        ASSERT_TRUE(t.end);
        for (const Lane& l : t.lanes)
            for (const Segment& s : l.segments)
                EXPECT_LE(s.end, t.end->time) << l.name.toStdString();
    }
}

TEST(ScriptTimeline, TheLineInForceIsTheLastThatHasTakenEffect) {
    const Timeline t =
        timelineOf(words({motorLED("1.5", {L::Forward, 0, 0, 0}, {}), waitFor("3.0", 1),
                          motorLED("6.0", {}, {}), ending("10.0", L::StopScript)}));
    const struct {
        int time;
        int line;
    } clicks[] = {{0, 1}, {14, 1}, {15, 1}, {29, 1}, {30, 2}, {59, 2}, {60, 3}, {99, 3}, {100, 4}};
    for (const auto& c : clicks)
        EXPECT_EQ(t.lineAt(c.time), c.line) << "at " << c.time;
    EXPECT_EQ(t.spanOf(1), (std::pair{15, 30}));
    EXPECT_EQ(t.spanOf(3), (std::pair{60, 100}));
    // The end line has a zero-length span at its own time. A line number past the script has no
    // span.
    EXPECT_EQ(t.spanOf(4), (std::pair{100, 100}));
    EXPECT_EQ(t.spanOf(5), std::nullopt);
    // An empty script holds only its empty line, which has no time, so no line is in force and
    // lineAt gives 0.
    EXPECT_EQ(timelineOf({}).lineAt(5), 0) << "an empty line is never in force";
}

TEST(ScriptTimeline, AFullScriptFillsEveryLaneToItsEnd) {
    const Timeline t = timelineOf(words(fullScript()));
    // 4095 is the largest time a line holds, 409.5 s. The full fixture fills all 64 lines, and its
    // first line is at 64.
    EXPECT_EQ(t.axisEnd, 4095);
    EXPECT_EQ(t.lines.size(), 64u);
    EXPECT_EQ(t.waits.size(), 7u);
    ASSERT_EQ(t.lanes.size(), 8u);
    for (const Lane& l : t.lanes) {
        SCOPED_TRACE(l.name.toStdString());
        ASSERT_FALSE(l.segments.empty());
        EXPECT_EQ(l.segments.front().start, 64);
        EXPECT_EQ(l.segments.back().end, 4095);
        // Each lane must be contiguous, with no gaps or overlaps. Neighbouring segments must
        // differ in state, because equal ones merge.
        for (std::size_t i = 1; i < l.segments.size(); ++i) {
            EXPECT_EQ(l.segments[i].start, l.segments[i - 1].end);
            EXPECT_NE(l.segments[i].state, l.segments[i - 1].state);
        }
    }
}

} // namespace
