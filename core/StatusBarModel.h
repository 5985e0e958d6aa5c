#pragma once

#include <QObject>
#include <QString>

#include <array>

class Console;

// The main window's status bar: two panels and a simple mode in which one text replaces them.
class StatusBarModel : public QObject {
    Q_OBJECT
public:
    static constexpr int PanelCount = 2;

    using QObject::QObject;

    bool simpleMode() const { return m_simpleMode; }
    const QString& simpleText() const { return m_simpleText; }
    QString panelText(int panel) const;

    void setSimpleMode(bool on);
    void setSimpleText(const QString& text);
    // Panels beyond the last are ignored.
    void setPanelText(int panel, const QString& text);

signals:
    void changed();

private:
    bool m_simpleMode = false;
    QString m_simpleText;
    std::array<QString, PanelCount> m_panels;
};

// SbarInfoMsg and WriteDebugString: the status bar and console messages of the main window.
class StatusMessages {
public:
    StatusMessages(StatusBarModel& bar, Console& console) : m_bar(bar), m_console(console) {}

    // PanelNum < 0: the simple text while simple mode is on, panel 0 otherwise; PanelNum >= 0:
    // that panel whatever the mode. The text is then appended to the console.
    void SbarInfoMsg(const QString& MsgStr, int PanelNum);
    void WriteDebugString(const QString& DebugStr);

    StatusBarModel& bar() { return m_bar; }
    Console& console() { return m_console; }

private:
    StatusBarModel& m_bar;
    Console& m_console;
};
