#pragma once

#include "script/ScriptCodec.h"

#include <QString>

#include <array>
#include <span>
#include <vector>

class ScriptModel;

// What each line of a script does, decoded the way the editor shows it: the editor's own
// ShowScriptRec, applied to the line with the flash and pulse values in force. The editor, the
// command line's table and the timeline all take their lines from here.
namespace script_decoding {

enum class LineKind { MotorLED, WaitEvent, ResetScript, StopScript, Empty, Unknown };
enum class MotorState { Off, Forward, Reverse };
// PatternUnknown: the line makes the LED flash, but no flash value came before it to say how.
enum class LEDState { Off, On, Burst, Cycle, Pulse, PatternUnknown };

struct DecodedLine {
    int line = 0;          // from 1
    quint16 timeStamp = 0; // the line's own time, tenths of a second
    LineKind kind = LineKind::Empty;
    // Set by a Motor/LED line only; every other line leaves motors and LEDs as they are.
    std::array<MotorState, LineSettings::MotorCount> motors{};
    std::array<LEDState, LineSettings::LEDCount> leds{};
    int waitEvent = LineSettings::NoSelection; // index into WaitEventCodes; none for an odd code
    quint32 controlValue = 0;

    bool setsOutputs() const { return kind == LineKind::MotorLED; }
    bool endsScript() const {
        return kind == LineKind::ResetScript || kind == LineKind::StopScript;
    }
    bool operator==(const DecodedLine&) const = default;
};

// A line whose flash or pulse value was left out of the words, because it repeated the one
// written before it, runs with the value in force on the board: the last one among the lines
// before it. `lines` are the script's lines in order; returns lines[index] with such a value
// filled in (with the line's own time). A line with values of its own is returned as it is.
ScriptRecType recordInForce(std::span<const ScriptRecType> lines, std::size_t index);

// The model's lines 1 to TotalLines, as stored (choices on screen that were not committed are
// not part of the script).
std::vector<DecodedLine> decodeScript(const ScriptModel& model);
// The same for lines given in order (line 1 first).
std::vector<DecodedLine> decodeLines(std::span<const ScriptRecType> lines);

QString motorStateName(MotorState state);
QString ledStateName(LEDState state);
// The editor's caption of the line's instruction; "(empty)" for a line never filled and
// "unknown XXXXXXXX" (the control value) for an instruction the editor does not know.
QString instructionName(const DecodedLine& line);
// The wait event's caption; its code in hexadecimal when it is none of the six.
QString waitEventName(const DecodedLine& line);
// The line's time in seconds with one decimal: "1.5".
QString timeText(const DecodedLine& line);

} // namespace script_decoding
