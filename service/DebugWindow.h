#pragma once

#include <QWidget>

#include <array>

class Console;
class ServiceCommands;
namespace platform {
class Prompts;
}
class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

// The command window for service work: serial number assignment, flash test and dump, the test
// commands, and the console, the program's on-screen log. Created hidden; only the main window's
// F12 key shows and hides it, so its title bar offers no close or minimise button.
class TformDebug : public QWidget {
    Q_OBJECT
public:
    static constexpr int ClientWidth = 494;
    static constexpr int ClientHeight = 515;

    TformDebug(ServiceCommands& service, Console& console, platform::Prompts& prompts,
               QWidget* parent = nullptr);
    ~TformDebug() override;

    // The command groups; the console stays usable. Off while a script exchange waits for the
    // board's reply, which an acknowledged command could otherwise stand in for.
    void setCommandsEnabled(bool enabled);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildSetSNGroup();
    QWidget* buildTestGroup();
    QWidget* buildFlashGroup();
    void buildConsole();

    void editSetSNExit();
    void cboxGetSNfmDBClick(bool checked);
    void btnSetSNClick();
    void btnFlashDumpClick();
    quint8 flashSource() const;

    ServiceCommands& m_service;
    Console& m_console;
    platform::Prompts& m_prompts;
    QMetaObject::Connection m_focusWatch;
    QLineEdit* editSetSN = nullptr;
    QPushButton* btnSetSN = nullptr;
    QCheckBox* cboxGetSNfmDB = nullptr;
    QButtonGroup* rgrpFlash2Test = nullptr;
    QSpinBox* speditFlash = nullptr;
    QPlainTextEdit* memoConsole = nullptr;
    std::array<QWidget*, 3> m_commandGroups{};
};
