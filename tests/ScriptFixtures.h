#pragma once

#include "script/ScriptCodec.h"

#include <QByteArray>
#include <QString>
#include <QtEndian>

#include <array>
#include <vector>

// Scripts for the decoding, timeline, table and picture tests: lines chosen as in the editor,
// built by the editor's encoder and written as the words of a script file.
namespace script_fixtures {

using L = LineSettings;

inline L motorLED(const char* time, std::array<int, 4> motors, std::array<int, 4> leds) {
    L line;
    line.timeText = QString::fromLatin1(time);
    line.motors = motors;
    line.leds = leds;
    return line;
}

inline L waitFor(const char* time, int event) {
    L line;
    line.instruction = L::WaitEvent;
    line.waitEvent = event;
    line.timeText = QString::fromLatin1(time);
    return line;
}

inline L ending(const char* time, int instruction) {
    L line;
    line.instruction = instruction;
    line.timeText = QString::fromLatin1(time);
    return line;
}

// Every line's own values: the main value, then its flash and pulse values.
inline std::vector<quint32> words(const std::vector<L>& lines) {
    std::vector<quint32> out;
    for (const L& line : lines) {
        const ScriptRecType rec = BuildScriptRec(line);
        out.push_back(rec.ControlValue);
        if (rec.ControlValueF != 0) out.push_back(rec.ControlValueF);
        if (rec.ControlValueP != 0) out.push_back(rec.ControlValueP);
    }
    return out;
}

// 64 lines: every eighth a wait, the others every motor and LED state in turn, one every
// 6.4 s, and Stop Script at 409.5 s.
inline std::vector<L> fullScript() {
    std::vector<L> lines;
    for (int i = 1; i <= 63; ++i) {
        const QByteArray time = QByteArray::number(i * 6.4, 'f', 1);
        if (i % 8 == 0) {
            lines.push_back(waitFor(time.constData(), i / 8 % 6));
            continue;
        }
        L line = motorLED(time.constData(), {}, {});
        for (int n = 0; n < 4; ++n) {
            line.motors[n] = (i + n) % 3;
            line.leds[n] = (i + n) % L::ledItemCount(n + 1);
        }
        lines.push_back(line);
    }
    lines.push_back(ending("409.5", L::StopScript));
    return lines;
}

// The bytes of a script file holding `values`.
inline QByteArray fileBytes(const std::vector<quint32>& values) {
    QByteArray bytes(qsizetype(values.size()) * 4, '\0');
    for (std::size_t i = 0; i < values.size(); ++i)
        qToLittleEndian(values[i], bytes.data() + 4 * i);
    return bytes;
}

} // namespace script_fixtures
