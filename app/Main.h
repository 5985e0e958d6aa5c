#pragma once

#include "app/AppCore.h"

#include <QMainWindow>

#include <array>

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QPushButton;
class QStackedWidget;
class MotorDirectionButton;
class TformDebug;
class TformHelp;
class TformPICUpgrade;
class TformScript;

namespace platform {
class HidController;
class Prompts;
} // namespace platform

// The main window: the hand controls of the four motors and four LEDs, the status bar, the
// main menu and the F1/F12 keys (F1 and the quit key in the other windows too). It owns the
// program's core and runs its creation, show and close steps; closing it ends the program.
class TformMain : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int DesignedClientWidth = 500;
    static constexpr int DesignedClientHeight = 386;
    static constexpr int StatusBarHeight = 24;

    TformMain(AppCore::Options options, platform::HidController& hid, platform::Prompts& prompts,
              QWidget* parent = nullptr);

    // The windows created after this one. They must outlive it; none of them may be null.
    void setWindows(TformDebug* debug, TformScript* script, TformHelp* help,
                    TformPICUpgrade* upgrade);

    AppCore& core() { return m_core; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMotorGroup(int motor);
    void connectDirectionButton(MotorDirectionButton* button, int motor, bool forward);
    void showToggleCaption(int motor, quint16 value);
    void buildLEDGroup(int led);
    void buildStatusBar();
    void buildMenu();
    void cutToHandControls();
    void showStatusBar();
    void toggleDebugWindow();
    // This window or one of those set by setWindows.
    bool isProgramWindow(const QWidget* window) const;

    void menuScriptClick();
    void subOptions_APILevelClick();

    AppCore m_core;
    bool m_showStepDone = false;

    std::array<QPushButton*, HandControls::MotorCount> btnMotorOff{};
    std::array<QGroupBox*, HandControls::LEDCount> rzradiogrpLED{};

    QStackedWidget* m_statusPages = nullptr;
    QLabel* m_statusSimpleText = nullptr;
    std::array<QLabel*, StatusBarModel::PanelCount> m_statusPanels{};

    TformDebug* m_debug = nullptr;
    TformScript* m_script = nullptr;
    TformHelp* m_help = nullptr;
    TformPICUpgrade* m_upgrade = nullptr;
};
