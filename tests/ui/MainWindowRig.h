#pragma once

#include "app/Main.h"
#include "firmware/PICUpgrade.h"
#include "help/HelpScreen.h"
#include "platform/HidController.h"
#include "platform/VirtualHidBackend.h"
#include "script/ScriptForm.h"
#include "service/DebugWindow.h"
#include "sim/VirtualController.h"
#include "tests/TestSupport.h"

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

// The real main window started as the program starts it, against the virtual board, with timers
// 100 times faster than documented, but the board's replies given their documented time (a
// busy machine must not turn a late reply into a resent request). A scratch folder serves as the
// program's folder (settings, database) and as the current folder (log files).
class MainWindowRig {
public:
    enum class Board { Attached, Absent };

    // `settings`: the contents of VorelController1.INI; no file when empty.
    explicit MainWindowRig(Board board = Board::Attached, const QByteArray& settings = {},
                           Timing timing = Timing{100, 1});
    ~MainWindowRig();

    // Creates the other four windows as the program does and hands them to the main window.
    void createWindows();

    // Handles events until a connection handshake has ended with "Connection complete" since the
    // rig started or since the previous call, so every request of the handshake has gone out.
    // Marks the frames from there.
    bool waitForConnection();

    // Frames the board took since the last mark, each as "<code> <payload>" in upper-case hex.
    std::vector<std::string> framesSinceMark() const;
    void mark() { m_mark = board->received.size(); }

    QTemporaryDir dir;
    RecordingPrompts prompts;
    std::shared_ptr<sim::VirtualController> board = std::make_shared<sim::VirtualController>();
    platform::VirtualHidBackend* backend = nullptr; // owned by the controller
    std::unique_ptr<platform::HidController> controller;
    std::unique_ptr<TformMain> window;
    std::unique_ptr<TformDebug> debug;
    std::unique_ptr<TformScript> script;
    std::unique_ptr<TformHelp> help;
    std::unique_ptr<TformPICUpgrade> upgrade;

    template <typename Widget> Widget* control(const char* name) const {
        return window->findChild<Widget*>(QString::fromLatin1(name));
    }

    // What the status bar shows, left to right: each visible text's name with its edges in the
    // bar (the right one just past the text's last pixel), then "bar" with the bar's width.
    QStringList statusBarTexts() const;
    // statusBarTexts() while panels 0 and 1 show: 260 pixels, then the rest of the bar.
    static QStringList twoStatusPanels();

private:
    QString m_previousDir;
    std::size_t m_mark = 0;
    int m_connectionsCompleted = 0;
    int m_connectionsAwaited = 0;
};
