#pragma once

#include <QWidget>

#include <array>

class SettingsFiles;
class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressDialog;
class QPushButton;
class ScriptModel;
class ScriptTimelineView;
class ScriptTransfer;
namespace platform {
class Prompts;
}

// The script editor window. Created hidden at start-up and kept for the whole run; the main
// window's "Script" menu shows it, and closing it (or Escape) only hides it. It shows the
// script model and forwards the user's actions to it, to the script file and to the transfer.
class TformScript : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 428;
    static constexpr int UpperPanelHeight = 286;
    static constexpr int LowerPanelHeight = 214;
    static constexpr int ClientHeight = UpperPanelHeight + LowerPanelHeight;
    // The timeline beside the panels, as high as they are.
    static constexpr int TimelineWidth = 540;

    // `settings` keep the folders the file dialogs start in.
    TformScript(ScriptModel& model, ScriptTransfer& transfer, platform::Prompts& prompts,
                const SettingsFiles& settings, QWidget* parent = nullptr);

    // Before the program ends: asks Save / Discard / Cancel when the script has changed since
    // it was last loaded, saved, stored or retrieved. False: the user chose to keep it open.
    bool settleUnsavedChanges();

signals:
    // A note for the status bar (bytes ignored at the end of a loaded file).
    void statusNote(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* buildUpperPanel();
    QWidget* buildLowerPanel();
    void buildMenu(QWidget* menuHost);
    void orderTabs();
    QGroupBox* radioGroup(QWidget* parent, const QString& name, const QString& caption,
                          const QStringList& items, QButtonGroup** choices);
    // Runs one of the transfer's commands; its progress dialog is titled `caption`.
    void runTransfer(const char* caption, void (ScriptTransfer::*command)());
    void saveScript();
    void loadScript();
    void clearScript();
    // Where the script dialogs start, and the folder they start in next time.
    QString scriptFolder() const;
    void rememberScriptFolder(const QString& path);
    // The script now is the one in `path` (empty: in no file, "untitled").
    void takeAsUnchanged(const QString& path);
    void showModel();
    void showRunning(bool running);
    void showProgress(const QString& stage, int done, int total);
    void showFinished(bool ok, const QString& message);

    ScriptModel& m_model;
    ScriptTransfer& m_transfer;
    platform::Prompts& m_prompts;
    const SettingsFiles& m_settings;
    bool m_showing = false;

    std::array<QButtonGroup*, 4> rgrpMotor{};
    std::array<QButtonGroup*, 4> rgrpLED{};
    std::array<QGroupBox*, 8> m_motorLEDGroups{};
    QButtonGroup* rgrpInstruction = nullptr;
    QButtonGroup* rgrpWaitEvent = nullptr;
    QGroupBox* m_waitEventGroup = nullptr;
    QLineEdit* editTimeStamp = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnPrevious = nullptr;
    QPushButton* btnInsert = nullptr;
    QPushButton* btnDelete = nullptr;
    QLabel* labelLineIndex = nullptr;
    QLabel* labelTotalLines = nullptr;
    QLabel* labelMemAvail = nullptr;
    QWidget* m_panels = nullptr;
    ScriptTimelineView* m_timeline = nullptr;
    std::array<QAction*, 7> m_actions{}; // every menu entry; none while a transfer runs
    QProgressDialog* m_progress = nullptr;
    QString m_transferCaption;
    void (ScriptTransfer::*m_transferCommand)() = nullptr;
    QString m_scriptPath; // the file the script was last loaded from or saved to
};
