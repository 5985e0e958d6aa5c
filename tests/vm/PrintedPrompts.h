#pragma once

#include "Verdict.h"
#include "tests/HeadlessPrompts.h"

// Message boxes have nobody to close them here; their text goes to the output instead.
class PrintedPrompts : public HeadlessPrompts {
public:
    explicit PrintedPrompts(Verdict& verdict) : m_verdict(verdict) {}

protected:
    void message(Kind, const QString& text) override {
        m_verdict.note(QStringLiteral("message box: ") + text);
    }

private:
    Verdict& m_verdict;
};
