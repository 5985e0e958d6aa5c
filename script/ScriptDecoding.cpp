/*
 * Decodes stored script lines for display. recordInForce fills in the flash and pulse values a
 * Motor/LED line inherits from earlier lines, decodeLines runs the editor's ShowScriptRec on the
 * result, and the name functions turn decoded states into the editor's captions.
 */
#include "script/ScriptDecoding.h"

#include "script/ScriptCaptions.h"
#include "script/ScriptModel.h"

namespace script_decoding {

namespace {

constexpr quint32 TimeBits = 0x0FFF0000;

// `value` (a flash or pulse value of an earlier line) moved to the time in `timeBits`.
quint32 retimed(quint32 value, quint32 timeBits) {
    // The flash word 0xC00F0301 moved to time bits 0x00140000 becomes 0xC0140301.
    return (value & ~TimeBits) | timeBits;
}

LineKind kindOf(const ScriptRecType& rec) {
    switch (rec.Instruction) {
    case sciMotorLED:
        return LineKind::MotorLED;
    case sciWaitEvent:
        return LineKind::WaitEvent;
    case sciReset:
        return LineKind::ResetScript;
    case sciStop:
        return LineKind::StopScript;
    default:
        // Only an all-zero word is empty; a nonzero word with an instruction the editor lacks,
        // such as a lone flash word, is unknown.
        return rec.ControlValue == 0 ? LineKind::Empty : LineKind::Unknown;
    }
}

} // namespace

ScriptRecType recordInForce(std::span<const ScriptRecType> lines, std::size_t index) {
    ScriptRecType rec = lines[index];
    // Only an extended Motor/LED line can borrow values.
    if (rec.Instruction != sciMotorLED || !rec.ExtendedCMD) return rec;
    quint32 flash = 0;
    quint32 pulse = 0;
    // The last nonzero value before the line wins, so the nearest earlier line that carried one
    // sets it.
    for (std::size_t i = 0; i < index; ++i) {
        if (lines[i].ControlValueF != 0) flash = lines[i].ControlValueF;
        if (lines[i].ControlValueP != 0) pulse = lines[i].ControlValueP;
    }
    const quint32 time = rec.ControlValue & TimeBits;
    // A borrowed flash value goes only to a line with a field 11 and no flash of its own. The
    // pulse check below then sees that borrowed flash, so LED 3 picks up the earlier pulse value
    // only when the flash in force pulses LED 3.
    if (hasPatternField(rec.LEDValue) && rec.ControlValueF == 0 && flash != 0)
        rec.ControlValueF = retimed(flash, time);
    // Only a pulsing LED 3 runs with a pulse value.
    if ((rec.LEDValue & LED3PatternBit) && pulsesLED3(rec.ControlValueF) &&
        rec.ControlValueP == 0 && pulse != 0)
        rec.ControlValueP = retimed(pulse, time);
    return rec;
}

std::vector<DecodedLine> decodeLines(std::span<const ScriptRecType> lines) {
    std::vector<DecodedLine> decoded;
    decoded.reserve(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const ScriptRecType rec = recordInForce(lines, i);
        DecodedLine line;
        line.line = int(i) + 1;
        line.timeStamp = rec.TimeStamp;
        line.kind = kindOf(rec);
        line.controlValue = rec.ControlValue;
        // The editor's own reading of the line. An LED it leaves as it was (a pattern field
        // with no pattern to tell which) keeps the mark put here.
        LineSettings shown;
        shown.leds.fill(LineSettings::NoSelection);
        ShowScriptRec(rec, shown);
        if (line.kind == LineKind::MotorLED) {
            // The casts rely on MotorState and LEDState listing their members in LineSettings'
            // order, from Off at 0.
            for (int n = 0; n < LineSettings::MotorCount; ++n)
                line.motors[n] = MotorState(shown.motors[n]);
            for (int n = 0; n < LineSettings::LEDCount; ++n)
                line.leds[n] = shown.leds[n] == LineSettings::NoSelection ? LEDState::PatternUnknown
                                                                          : LEDState(shown.leds[n]);
        }
        if (line.kind == LineKind::WaitEvent) line.waitEvent = shown.waitEvent;
        decoded.push_back(line);
    }
    return decoded;
}

std::vector<DecodedLine> decodeScript(const ScriptModel& model) {
    return decodeLines(model.lines());
}

QString motorStateName(MotorState state) {
    return script_captions::MotorItems.at(int(state));
}

QString ledStateName(LEDState state) {
    // LEDItems has no caption for PatternUnknown, so it gets its own.
    if (state == LEDState::PatternUnknown) return QStringLiteral("Flashing");
    return script_captions::LEDItems.at(int(state));
}

QString instructionName(const DecodedLine& line) {
    switch (line.kind) {
    case LineKind::MotorLED:
        return script_captions::InstructionItems.at(LineSettings::MotorLED);
    case LineKind::WaitEvent:
        return script_captions::InstructionItems.at(LineSettings::WaitEvent);
    case LineKind::ResetScript:
        return script_captions::InstructionItems.at(LineSettings::ResetScript);
    case LineKind::StopScript:
        return script_captions::InstructionItems.at(LineSettings::StopScript);
    case LineKind::Empty:
        return QStringLiteral("(empty)");
    case LineKind::Unknown:
        break;
    }
    return QStringLiteral("unknown ") + hex8(line.controlValue);
}

QString waitEventName(const DecodedLine& line) {
    if (line.waitEvent >= 0) return script_captions::WaitEventItems.at(line.waitEvent);
    // The operand's low 16 bits as four hex digits, as in "event 0108".
    return QStringLiteral("event ") +
           QStringLiteral("%1").arg(line.controlValue & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

QString timeText(const DecodedLine& line) {
    return TimeStampText(line.timeStamp);
}

} // namespace script_decoding
