/*
 * Holds the status bar's texts and emits changed on each edit; StatusMessages sends a message to
 * the simple text or to a panel and echoes it to the console.
 */
#include "core/StatusBarModel.h"

#include "core/Console.h"

QString StatusBarModel::panelText(int panel) const {
    // An out-of-range panel reads as empty text.
    return panel >= 0 && panel < PanelCount ? m_panels[panel] : QString();
}

void StatusBarModel::setSimpleMode(bool on) {
    // Only the mode skips an unchanged value; the text setters emit even for equal text.
    if (m_simpleMode == on) return;
    m_simpleMode = on;
    emit changed();
}

void StatusBarModel::setSimpleText(const QString& text) {
    m_simpleText = text;
    emit changed();
}

void StatusBarModel::setPanelText(int panel, const QString& text) {
    if (panel < 0 || panel >= PanelCount) return;
    m_panels[panel] = text;
    emit changed();
}

void StatusMessages::SbarInfoMsg(const QString& MsgStr, int PanelNum) {
    if (PanelNum < 0) {
        if (m_bar.simpleMode())
            m_bar.setSimpleText(MsgStr);
        else
            m_bar.setPanelText(0, MsgStr);
    } else {
        m_bar.setPanelText(PanelNum, MsgStr);
    }
    m_console.append(MsgStr);
}

void StatusMessages::WriteDebugString(const QString& DebugStr) {
    m_console.append(DebugStr);
}
