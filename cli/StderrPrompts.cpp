/*
 * Prints the core's messages and questions as lines on stderr, each with a prefix for its kind.
 */
#include "cli/StderrPrompts.h"

namespace {
const char* prefix(platform::Prompts::Kind kind) {
    switch (kind) {
    case platform::Prompts::Kind::Error:
        return "error: ";
    case platform::Prompts::Kind::Confirmation:
        return "question: ";
    case platform::Prompts::Kind::Information:
        break;
    }
    return "note: ";
}
} // namespace

void StderrPrompts::showMessage(Kind kind, const QString& text) {
    if (kind == Kind::Error) {
        ++errorsShown;
        lastError = text;
        // Every error is counted and kept in lastError, but only the first is printed. When a file
        // is named and the text does not mention it, the file name takes the place of the "error:
        // " prefix.
        if (errorsShown > 1) return;
        if (!chosenFile.isEmpty() && !text.contains(chosenFile)) {
            m_err << "voreldesk-cli: " << chosenFile << ": " << text << Qt::endl;
            return;
        }
    }
    if (quiet && kind != Kind::Error) return;
    m_err << "voreldesk-cli: " << prefix(kind) << text << Qt::endl;
}

bool StderrPrompts::askOkCancel(Kind kind, const QString& text, Default preselected) {
    // The answer is always the preselected button. The question is still printed with that answer
    // unless quiet is set.
    const bool ok = preselected == Default::Ok;
    if (!quiet)
        m_err << "voreldesk-cli: " << prefix(kind) << text.simplified()
              << (ok ? " (answered OK)" : " (answered Cancel)") << Qt::endl;
    return ok;
}
