#pragma once

#include "script/ScriptDecoding.h"

#include <QString>

#include <optional>
#include <vector>

// A script laid out over time, for the timeline picture: one lane per motor and per LED with
// the state each is in from one moment to the next, the waits, and how the script ends.
//
// Times are tenths of a second. A line takes effect at its time; a line whose time lies before
// the time of the line above it takes effect right after that line (the board is already past
// its time). A wait takes no time in the picture: the lines after it keep their own times. The
// axis runs to the end line's time (at least a tenth), or, in a script without one, past the
// last line's time by a tenth of it (at least a second). Nothing runs past the end line. A line
// that takes effect later than its own time, and a word that is no instruction, are noted where
// they fall, so the picture says why it differs from the table.
namespace script_timeline {

enum class LaneState { Off, Forward, Reverse, On, Burst, Cycle, Pulse, PatternUnknown };

struct Segment {
    int start = 0; // tenths of a second
    int end = 0;
    LaneState state = LaneState::Off;
    bool operator==(const Segment&) const = default;
};

struct Lane {
    QString name; // "Motor 1", "LED 3"
    bool motor = true;
    // In order, without gaps from the first line that sets the lane to the axis' end; the
    // same state over several lines is one segment.
    std::vector<Segment> segments;
};

struct Marker {
    int time = 0;
    int line = 0;
    QString text; // the wait's event ("Sensor #2"); "Stop Script" or "Reset Script" at the end
    bool operator==(const Marker&) const = default;
};

// When a line takes effect, for the lines that do something (not empty or unknown ones).
struct LineTime {
    int line = 0;
    int time = 0;
    bool operator==(const LineTime&) const = default;
};

struct Timeline {
    int axisEnd = 0;         // tenths; at least 1
    std::vector<Lane> lanes; // Motor 1 to 4, then LED 1 to 4
    std::vector<Marker> waits;
    // "line 3 at 2.0 s, not 1.0 s": a line that takes effect later than its own time; "line 4:
    // 70000000 is no instruction": a word the board does not run.
    std::vector<Marker> notes;
    std::optional<Marker> end; // the Stop Script or Reset Script line
    bool repeats = false;      // ends with Reset Script: runs again from the start
    std::vector<LineTime> lines;

    // The line in force at `time`: the last line that has taken effect by then; before the
    // first line, the first line. 0 for a script of empty lines only.
    int lineAt(int time) const;
    // The span from when `line` takes effect to when the next line does (or the axis' end);
    // nullopt for a line that does nothing.
    std::optional<std::pair<int, int>> spanOf(int line) const;
};

Timeline buildTimeline(const std::vector<script_decoding::DecodedLine>& lines);

QString stateName(LaneState state);

} // namespace script_timeline
