/*
 * Lays a decoded script out over time for the timeline picture. buildTimeline walks the lines once
 * with a running time that never goes back. It records when each acting line takes effect, feeds
 * each output line's states into per-lane segment lists through enter, and collects waits, notes
 * and the end marker. It then sets the axis end and cuts every lane off where the script stops.
 * lineAt and spanOf answer queries from the recorded line times, and stateName maps a lane state
 * back to its motor or LED name through the same enum offsets the static_asserts guard.
 */
#include "script/ScriptTimeline.h"

#include "script/ScriptCaptions.h"

#include <algorithm>

namespace script_timeline {

namespace {

using script_decoding::DecodedLine;
using script_decoding::LEDState;
using script_decoding::LineKind;
using script_decoding::MotorState;

constexpr int MinimumMargin = 10; // tenths: a second past the last line of a script without end

// The lane states follow the motor states and then the LED states, each in their order.
static_assert(int(LaneState::Reverse) == int(MotorState::Reverse));
// The On to PatternUnknown runs must be equally long in both enums, so the offset arithmetic in
// laneState and stateName stays inside both of them.
static_assert(int(LaneState::PatternUnknown) - int(LaneState::On) ==
              int(LEDState::PatternUnknown) - int(LEDState::On));

// A plain cast: it relies on the motor states numbering as the lane states Off to Reverse, which
// the first static_assert checks at Reverse.
LaneState laneState(MotorState state) {
    return LaneState(state);
}

// LED Off shares the motors' Off; every other LED state is shifted by the gap between the two On
// values, so the LED state one past On becomes Burst.
LaneState laneState(LEDState state) {
    if (state == LEDState::Off) return LaneState::Off;
    return LaneState(int(state) - int(LEDState::On) + int(LaneState::On));
}

// The lane takes `state` at `time`. A state that lasted no time (two lines at one moment)
// leaves no segment.
void enter(Lane& lane, int time, LaneState state) {
    std::vector<Segment>& segments = lane.segments;
    if (!segments.empty()) {
        // The state already in force just continues, so the same state over several lines stays
        // one segment.
        if (segments.back().state == state) return;
        segments.back().end = time;
        // The segment closed here began at this same moment and lasted no time, so it is dropped.
        // If the one before it has the new state, that one continues: Off at 0, Forward at 5, Off
        // at 5 leaves a single Off from 0.
        if (segments.back().start == time) {
            segments.pop_back();
            if (!segments.empty() && segments.back().state == state) return;
        }
    }
    // Opens with start equal to end; the next change or the final cut in buildTimeline sets its
    // real end.
    segments.push_back({time, time, state});
}

} // namespace

int Timeline::lineAt(int time) const {
    if (lines.empty()) return 0;
    int found = lines.front().line;
    for (const LineTime& at : lines)
        if (at.time <= time) found = at.line;
    return found;
}

// Two lines at one moment give the first an empty span, for example (10, 10).
std::optional<std::pair<int, int>> Timeline::spanOf(int line) const {
    const auto at = std::find_if(lines.begin(), lines.end(),
                                 [line](const LineTime& l) { return l.line == line; });
    if (at == lines.end()) return std::nullopt;
    const auto next = std::next(at);
    return std::pair{at->time, next == lines.end() ? axisEnd : next->time};
}

Timeline buildTimeline(const std::vector<DecodedLine>& lines) {
    Timeline timeline;
    // Lanes are pushed motors first, so lane n is motor n + 1 and lane MotorCount + n is LED n +
    // 1, as the loops below index them.
    for (int n = 1; n <= LineSettings::MotorCount; ++n)
        timeline.lanes.push_back({QStringLiteral("Motor %1").arg(n), true, {}});
    for (int n = 1; n <= LineSettings::LEDCount; ++n)
        timeline.lanes.push_back({QStringLiteral("LED %1").arg(n), false, {}});

    // Running time in tenths; only ever raised, so a late line takes effect after the one above
    // it.
    int now = 0;
    for (const DecodedLine& line : lines) {
        if (line.kind == LineKind::Empty) continue;
        // Unknown words get a note but no LineTime, so lineAt and spanOf pass over them.
        if (line.kind == LineKind::Unknown) {
            timeline.notes.push_back({now, line.line,
                                      QStringLiteral("line %1: %2 is no instruction")
                                          .arg(line.line)
                                          .arg(hex8(line.controlValue))});
            continue;
        }
        // With now at 30 and a stamp of 20, the line is noted and takes effect at 30.
        if (int(line.timeStamp) < now)
            timeline.notes.push_back(
                {now, line.line,
                 QStringLiteral("line %1 at %2 s, not %3 s")
                     .arg(line.line)
                     .arg(TimeStampText(quint16(now)), script_decoding::timeText(line))});
        now = std::max(now, int(line.timeStamp));
        timeline.lines.push_back({line.line, now});
        // Every lane is entered even when its state is unchanged; enter merges those.
        if (line.setsOutputs()) {
            for (int n = 0; n < LineSettings::MotorCount; ++n)
                enter(timeline.lanes[n], now, laneState(line.motors[n]));
            for (int n = 0; n < LineSettings::LEDCount; ++n)
                enter(timeline.lanes[LineSettings::MotorCount + n], now, laneState(line.leds[n]));
        } else if (line.kind == LineKind::WaitEvent) {
            timeline.waits.push_back({now, line.line, script_decoding::waitEventName(line)});
        } else if (line.endsScript()) {
            timeline.end = Marker{now, line.line, script_decoding::instructionName(line)};
            timeline.repeats = line.kind == LineKind::ResetScript;
            break; // nothing after the end line runs
        }
    }

    // Without an end line the margin is a tenth of the last time rounded up, at least a second:
    // now 250 gives 275, now 40 gives 50.
    if (timeline.end)
        timeline.axisEnd = timeline.end->time;
    else
        timeline.axisEnd = now + std::max((now + 9) / 10, MinimumMargin);
    // Keeps the axis at least a tenth long, as for an end line at time 0.
    timeline.axisEnd = std::max(timeline.axisEnd, 1);
    // Nothing runs past the end line, even where the axis is longer than the script.
    const int stop = timeline.end ? timeline.end->time : timeline.axisEnd;
    // Each lane's last segment is stretched or cut to the stop time, and states that begin at or
    // after it are removed.
    for (Lane& lane : timeline.lanes) {
        // A state taken at the very moment the script ends is never in force.
        while (!lane.segments.empty() && lane.segments.back().start >= stop)
            lane.segments.pop_back();
        if (!lane.segments.empty()) lane.segments.back().end = stop;
    }
    return timeline;
}

QString stateName(LaneState state) {
    if (state <= LaneState::Reverse) return script_decoding::motorStateName(MotorState(state));
    return script_decoding::ledStateName(
        LEDState(int(state) - int(LaneState::On) + int(LEDState::On)));
}

} // namespace script_timeline
