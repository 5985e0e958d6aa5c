#include "script/ScriptModel.h"

#include "core/Console.h"
#include "core/Prompts.h"
#include "core/RunTimeError.h"
#include "script/ScriptDecoding.h"

ScriptModel::ScriptModel(Console& console, platform::Prompts& prompts, QObject* parent)
    : QObject(parent), m_console(console), m_prompts(prompts) {
    setTotalLines(1);
    setLineIndex(1);
    setMemoryAvailable(ScriptMemoryWords);
    scmenuClearScriptClick();
    markUnchanged();
}

quint32 ScriptModel::GetCrtlValues(int index) const {
    if (index < 0 || index > FTotalLines) return 0;
    return m_records.at(index).ControlValue;
}

// ---- Property setters and enable rules

void ScriptModel::setLineIndex(int n) {
    FLineIndex = n;
    m_enables.previous = FLineIndex > 1;
    m_enables.next = FLineIndex < FTotalLines;
}

void ScriptModel::setTotalLines(int n) {
    FTotalLines = n;
    // Next is re-evaluated only when the line number is set.
    m_enables.remove = FTotalLines > 1;
}

void ScriptModel::setMemoryAvailable(int n) {
    FMemoryAvailable = n;
}

void ScriptModel::setInstrucitonIndex(int n) {
    if (n == FInstructionIndex) return;
    FInstructionIndex = n;
    m_settings.instruction = n;
    m_enables.waitEvent = n == LineSettings::WaitEvent;
    m_enables.motorLED = n == LineSettings::MotorLED;
    if (n == LineSettings::StopScript) {
        m_settings.motors.fill(LineSettings::NoSelection);
        m_settings.leds.fill(LineSettings::NoSelection);
    }
}

// ---- Choices

void ScriptModel::setMotorChoice(int motor, int item) {
    m_settings.motors.at(motor - 1) = item;
    emit changed();
}

void ScriptModel::setLEDChoice(int led, int item) {
    m_settings.leds.at(led - 1) = item;
    emit changed();
}

void ScriptModel::setWaitEventChoice(int item) {
    m_settings.waitEvent = item;
    emit changed();
}

void ScriptModel::setTimeText(const QString& text) {
    if (text == m_settings.timeText) return;
    m_settings.timeText = text;
    emit changed();
}

void ScriptModel::rgrpInstructionClick(int item) {
    m_settings.instruction = item;
    setInstrucitonIndex(item);
    emit changed();
}

// ---- Actions

bool ScriptModel::commit() {
    ScriptRecType rec;
    try {
        rec = BuildScriptRec(m_settings);
    } catch (const RunTimeError& error) {
        m_prompts.showMessage(platform::Prompts::Kind::Error, error.message);
        return false;
    }
    m_records.at(FLineIndex) = rec;
    if (rec.LastCMD) setTotalLines(FLineIndex);
    m_screenAsShown = m_settings;
    return true;
}

bool ScriptModel::commitCurrentLine() {
    const bool committed = commit();
    if (committed) updateMemoryLeft();
    emit changed();
    return committed;
}

void ScriptModel::showLine(int line) {
    // A read-back line whose flash or pulse value was left out shows the one in force.
    ShowScriptRec(script_decoding::recordInForce(lines(), std::size_t(line - 1)), m_settings);
    // Selecting an instruction applies its enable rules, which run only for a new choice.
    setInstrucitonIndex(m_settings.instruction);
    m_screenAsShown = m_settings;
}

void ScriptModel::goToLine(int line) {
    if (!commit()) {
        emit changed();
        return;
    }
    // A Stop Script or Reset Script line just committed may have cut the script short. Staying
    // on the line sets nothing: Next stays as it was, as it does at the last line.
    const int target = qBound(1, line, FTotalLines);
    if (target != FLineIndex) setLineIndex(target);
    showLine(FLineIndex);
    emit changed();
    memoryCheck();
}

void ScriptModel::btnNextClick() {
    goToLine(FLineIndex + 1);
}

void ScriptModel::btnPreviousClick() {
    goToLine(FLineIndex - 1);
}

void ScriptModel::btnInsertClick() {
    if (FTotalLines >= MaxScriptLines) {
        m_prompts.showMessage(platform::Prompts::Kind::Error,
                              QStringLiteral("A script holds at most 64 lines"));
        return;
    }
    if (FLineIndex == FTotalLines) {
        if (!commit()) {
            emit changed();
            return;
        }
        if (!m_records.at(FLineIndex).LastCMD) {
            setLineIndex(FLineIndex + 1);
            setTotalLines(FTotalLines + 1);
        }
    } else {
        for (int i = FTotalLines; i >= FLineIndex; --i)
            m_records.at(i + 1) = m_records.at(i);
        setTotalLines(FTotalLines + 1);
    }
    emit changed();
    memoryCheck();
}

void ScriptModel::btnDeleteClick() {
    if (FTotalLines <= 1) return;
    for (int i = FLineIndex; i < FTotalLines; ++i)
        m_records.at(i) = m_records.at(i + 1);
    setTotalLines(FTotalLines - 1);
    if (FTotalLines < FLineIndex) setLineIndex(FTotalLines);
    showLine(FLineIndex);
    emit changed();
    memoryCheck();
}

void ScriptModel::scmenuClearScriptClick() {
    m_records.fill(ScriptRecType{});
    setTotalLines(1);
    setLineIndex(1);
    FLastControlF = FLastControlP = 0;
    setMemoryAvailable(ScriptMemoryWords);
    m_settings.timeText = QStringLiteral("0.0");
    // The choices left on screen belong to no line now: they are no edit.
    m_screenAsShown = m_settings;
    m_storeFull = m_readStopped = m_readComplete = false;
    emit changed();
}

void ScriptModel::updateMemoryLeft() {
    const int budget = CalcMemoryLeft();
    m_enables.insert = budget > 0;
    setMemoryAvailable(budget);
}

void ScriptModel::memoryCheck() {
    updateMemoryLeft();
    emit changed();
    if (FMemoryAvailable <= 0)
        m_prompts.showMessage(platform::Prompts::Kind::Error,
                              QString::fromLatin1(script_text::NoMemoryLeft));
}

void ScriptModel::showFirstLine() {
    setLineIndex(1);
    showLine(1);
    emit changed();
}

quint8 ScriptModel::CalcMemoryLeft() const {
    int m = ScriptMemoryWords;
    for (int i = 1; i <= FTotalLines - 1; ++i) {
        const ScriptRecType& rec = m_records.at(i);
        m -= 1 + (rec.ControlValueF != 0) + (rec.ControlValueP != 0);
    }
    return m > 0 ? quint8(m) : 0;
}

// ---- Words

namespace {

// The writer's rule, over lines 1 to `total`: a flash or pulse value is left out when its
// pattern equals the last one written. `lastF` and `lastP` end holding the last patterns.
template <typename Sink>
void emitWords(const std::array<ScriptRecType, ScriptRecordCount>& records, int total,
               quint32& lastF, quint32& lastP, Sink&& sink) {
    lastF = lastP = 0xFFFF;
    for (int i = 1; i <= total; ++i) {
        const ScriptRecType& rec = records.at(i);
        sink(rec.ControlValue, i);
        if (!rec.ExtendedCMD) continue;
        const quint32 f = rec.ControlValueF;
        if ((f & 0xFFFF) != lastF) {
            if (f != 0) sink(f, i);
            lastF = f & 0xFFFF;
        }
        const quint32 p = rec.ControlValueP;
        if ((p & 0xFFFF) != lastP) {
            if (p != 0) sink(p, i);
            lastP = p & 0xFFFF;
        }
    }
}

} // namespace

void ScriptModel::EmitScriptWords(const std::function<void(quint32, int)>& sink) {
    emitWords(m_records, FTotalLines, FLastControlF, FLastControlP, sink);
}

QList<quint32> ScriptModel::scriptWords() const {
    QList<quint32> words;
    quint32 lastF = 0;
    quint32 lastP = 0;
    emitWords(m_records, FTotalLines, lastF, lastP,
              [&words](quint32 value, int) { words.append(value); });
    return words;
}

void ScriptModel::markUnchanged() {
    m_unchangedWords = scriptWords();
    emit changed();
}

bool ScriptModel::isModified() const {
    return screenEdited() || scriptWords() != m_unchangedWords;
}

void ScriptModel::AddControlValue(quint32 CtrlValue) {
    if (m_readStopped) return;
    if (m_storeFull) {
        // The word would start line 65.
        stopReading(QString::fromLatin1(script_text::StoreFull));
        return;
    }
    if (m_readComplete) {
        // Read on, it would overwrite the script from line 1 while the count grew past the
        // store.
        stopReading(QStringLiteral("The script ended at line %1: the values after it were not read")
                        .arg(FTotalLines));
        return;
    }
    m_console.append(QString::fromLatin1(script_text::ControlValuePrefix) + hex8(CtrlValue));
    const quint8 code = quint8(CtrlValue >> 28 << 4);
    if (!m_records.at(FLineIndex).ExtendedCMD) {
        storeAsCurrent(CtrlValue);
    } else {
        switch (code) {
        case sciReset:
        case sciMotorLED:
        case sciWaitEvent:
        case sciStop:
            if (!advanceLine()) {
                stopReading(QString::fromLatin1(script_text::StoreFull));
                return;
            }
            storeAsCurrent(CtrlValue);
            break;
        case sciLEDFlash:
        case sciLEDPulse:
            applyToCurrent(CtrlValue, code);
            break;
        default:
            break; // the line still waits for its flash or pulse value
        }
    }
    // A script read from the board is never followed by a memory check: its budget would
    // otherwise show the empty script's until the next Next, Previous, Insert or Delete.
    updateMemoryLeft();
    emit changed();
}

bool ScriptModel::advanceLine() {
    if (FLineIndex >= MaxScriptLines || FTotalLines >= MaxScriptLines) return false;
    setLineIndex(FLineIndex + 1);
    setTotalLines(FTotalLines + 1);
    return true;
}

void ScriptModel::storeAsCurrent(quint32 value) {
    ScriptRecType& rec = m_records.at(FLineIndex);
    rec = DecodeControlValue(value);
    showLine(FLineIndex);
    if (rec.ExtendedCMD) return;
    if (rec.LastCMD) {
        m_readComplete = true;
        setLineIndex(1);
        showLine(1);
    } else if (!advanceLine()) {
        m_storeFull = true;
    }
}

void ScriptModel::applyToCurrent(quint32 value, quint8 code) {
    ScriptRecType& rec = m_records.at(FLineIndex);
    if (hasPatternField(rec.LEDValue)) {
        if (code == sciLEDFlash)
            rec.ControlValueF = FLastControlF = value;
        else
            rec.ControlValueF = FLastControlF;
    }
    if (rec.LEDValue & LED3PatternBit) {
        if (code == sciLEDPulse)
            rec.ControlValueP = FLastControlP = value;
        else if (pulsesLED3(rec.ControlValueF))
            // Only a pulsing LED 3 has a pulse value: one that bursts or cycles takes none.
            rec.ControlValueP = FLastControlP;
    }
}

void ScriptModel::stopReading(const QString& text) {
    m_readStopped = true;
    m_console.append(text);
    // Called from the dispatcher too: the box must not block.
    m_prompts.postMessage(platform::Prompts::Kind::Error, text);
}
