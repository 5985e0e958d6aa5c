#pragma once

#include "Verdict.h"
#include "core/Prompts.h"

// Message boxes have nobody to close them here; their text goes to the output instead.
class PrintedPrompts : public platform::Prompts {
public:
    explicit PrintedPrompts(Verdict& verdict) : m_verdict(verdict) {}
    void showMessage(Kind, const QString& text) override {
        m_verdict.note(QStringLiteral("message box: ") + text);
    }
    void postMessage(Kind kind, const QString& text) override { showMessage(kind, text); }
    bool askOkCancel(Kind kind, const QString& text) override {
        showMessage(kind, text);
        return true;
    }
    QString getOpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString getSaveFileName(const QString&, const QString&, const QString&,
                            const QString&) override {
        return {};
    }

private:
    Verdict& m_verdict;
};
