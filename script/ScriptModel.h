#pragma once

#include "script/ScriptCodec.h"

#include <QList>
#include <QObject>

#include <array>
#include <functional>
#include <span>

class Console;
namespace platform {
class Prompts;
}

// The script store and the editor's state: up to 64 lines, the current line, the choices on
// screen, the enable rules and the memory budget. The editor window shows it and forwards the
// user's actions; the file reader and the board transfer feed it through AddControlValue.
// Knows no widget: every change is announced with changed().
class ScriptModel : public QObject {
    Q_OBJECT
public:
    ScriptModel(Console& console, platform::Prompts& prompts, QObject* parent = nullptr);

    // ---- State shown by the window
    int TotalLines() const { return FTotalLines; }
    int LineIndex() const { return FLineIndex; }
    int MemoryAvailable() const { return FMemoryAvailable; }
    int InstrucitonIndex() const { return FInstructionIndex; }
    quint32 LastControlF() const { return FLastControlF; }
    quint32 LastControlP() const { return FLastControlP; }
    const LineSettings& settings() const { return m_settings; }
    const ScriptRecType& record(int line) const { return m_records.at(line); }
    // Lines 1 to TotalLines, in order.
    std::span<const ScriptRecType> lines() const {
        return std::span(m_records).subspan(1, std::size_t(FTotalLines));
    }
    // CtrlValues: the main control value of a line, 0 above TotalLines.
    quint32 GetCrtlValues(int index) const;

    struct Enables {
        bool previous = false;
        bool next = false;
        bool insert = true;
        bool remove = false;
        bool waitEvent = false;
        bool motorLED = true;
    };
    const Enables& enables() const { return m_enables; }

    // ---- The user's choices (items as in LineSettings)
    void setMotorChoice(int motor, int item);
    void setLEDChoice(int led, int item);
    void setWaitEventChoice(int item);
    void setTimeText(const QString& text);
    void rgrpInstructionClick(int item);

    // ---- The editor's actions. Errors are shown in a message box; nothing changes then.
    void btnNextClick();
    void btnPreviousClick();
    void btnInsertClick();
    void btnDeleteClick();
    // As Next and Previous, to any line: commits the current line (nothing moves when that
    // fails), then shows `line`, or the last line when the commit has cut the script shorter.
    void goToLine(int line);
    void scmenuClearScriptClick();
    // Computes the budget, enables Insert After by it and shows the "No memory left" box when it
    // is used up.
    void memoryCheck();
    // LineIndex 1, shown (after a file has been read).
    void showFirstLine();

    // ---- Words
    // Hands the script's control values in order to `sink` with their line numbers, leaving
    // out flash and pulse values whose pattern equals the last one written.
    void EmitScriptWords(const std::function<void(quint32 value, int line)>& sink);
    // The words EmitScriptWords would hand out, leaving LastControlF and LastControlP alone.
    QList<quint32> scriptWords() const;
    // The script as it stands is the one last loaded, saved, stored or retrieved: from here on
    // isModified() tells whether its words differ from it, or the choices on screen differ
    // from the line they show. Such choices are not part of the script until Next, Previous or
    // Insert After takes them in (Save and Store leave them out), yet they are the user's work.
    void markUnchanged();
    bool isModified() const;
    // The choices on screen differ from those of the line they show: changed by the user and
    // not taken into the script (nor dropped by showing a line, Delete or Clear Script).
    bool screenEdited() const { return m_settings != m_screenAsShown; }
    // Takes the choices on screen into the current line, as Next does without moving on. False
    // when they cannot be (the error was shown); nothing changes then.
    bool commitCurrentLine();
    // Takes the next word of a sequence read from a file or the board. Never blocks: it is
    // called from the dispatcher.
    void AddControlValue(quint32 CtrlValue);
    // Reading has stopped because the store is full or a value came after the script's end
    // line; further words are dropped until the next Clear Script.
    bool readingStopped() const { return m_readStopped; }
    // A Reset Script or Stop Script line has been read since the last Clear Script.
    bool readComplete() const { return m_readComplete; }
    quint8 CalcMemoryLeft() const;

signals:
    void changed();

private:
    void setLineIndex(int n);
    void setTotalLines(int n);
    void setMemoryAvailable(int n);
    void setInstrucitonIndex(int n);
    // The budget and Insert After's enable as the memory check sets them, without its box.
    void updateMemoryLeft();
    bool commit();
    void showLine(int line);
    bool advanceLine();
    void storeAsCurrent(quint32 value);
    void applyToCurrent(quint32 value, quint8 code);
    void stopReading(const QString& text);

    Console& m_console;
    platform::Prompts& m_prompts;
    std::array<ScriptRecType, ScriptRecordCount> m_records{};
    int FTotalLines = 0;
    int FLineIndex = 0;
    int FMemoryAvailable = 0;
    int FInstructionIndex = 0;
    quint32 FLastControlF = 0;
    quint32 FLastControlP = 0;
    LineSettings m_settings;
    Enables m_enables;
    bool m_storeFull = false;
    bool m_readStopped = false;
    bool m_readComplete = false;
    QList<quint32> m_unchangedWords;
    // The choices as the current line last showed them, or as it was committed with them.
    LineSettings m_screenAsShown;
};

namespace script_text {
constexpr const char* NoMemoryLeft = "No memory left, you must delete commands!";
constexpr const char* StoreFull = "A script holds at most 64 lines: the lines after line 64 were "
                                  "not read";
constexpr const char* ControlValuePrefix = "Control Value:";
} // namespace script_text
