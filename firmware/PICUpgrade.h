#pragma once

#include <QDialog>

class FirmwareUpgrade;
class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QToolButton;

// The firmware upgrade window, shown modally while the board's bootloader is attached. Its
// title bar offers only the close box. It binds its toolbar, menu, console and progress bar to
// the upgrade's operations; each showing connects to the bootloader, and closing ends whatever
// command is waiting.
class TformPICUpgrade : public QDialog {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 500;
    static constexpr int ClientHeight = 221;
    static constexpr int ToolButtonSize = 38;

    // `hexFileDir`: the folder last used, from the settings ("HEX File Dir").
    TformPICUpgrade(FirmwareUpgrade& upgrade, const QString& hexFileDir, QWidget* parent = nullptr);

    // Shows the window application-modal, as the take-over of the bootloader does.
    void showForBootloader();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildMenu();
    void buildToolBar();
    void buildConsole();
    void buildProgress();
    QToolButton* toolButton(const char* name, const char* hint, int picture);
    void setCommandsEnabled(bool enabled);
    void showProgress(const QString& stage, int done, int total);
    // How Program or Verify ended: the verify's result, or the line that says why it failed.
    void showOutcome(bool ok);
    // `outcome` in place of the progress bar until the next command; nothing when empty.
    void showOutcomeText(const QString& outcome);
    void appendConsoleLine(const QString& line);

    FirmwareUpgrade& m_upgrade;
    QToolButton* tbtnFileOpen = nullptr;
    QToolButton* tbtnProgram = nullptr;
    QToolButton* tbtnVerify = nullptr;
    QToolButton* tbtnClose = nullptr;
    QAction* menuGetdeviceInfo = nullptr;
    QAction* menuExtDeviceInfo = nullptr;
    QAction* menuVerify = nullptr;
    QAction* menuSaveBoardFirmware = nullptr;
    QAction* menuReset = nullptr;
    QAction* menuProgram = nullptr;
    QPlainTextEdit* memoUpgradeConsole = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QWidget* m_progressRow = nullptr;
};
