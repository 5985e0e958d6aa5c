#pragma once

#include "core/Prompts.h"

#include <QTextStream>

// The core's message boxes for a program without windows: every message is a line on stderr,
// questions take their default button (the command line already said what to do; a question
// that defaults to Cancel guards against something it did not say), and file dialogs choose
// the file named on the command line. An error names that file when its text does not, and
// only the first error is printed: the command ends with it, and a later one (the editor's
// memory check after a refused load) would only add to it.
class StderrPrompts : public platform::Prompts {
public:
    explicit StderrPrompts(QTextStream& err) : m_err(err) {}
    // With --quiet only errors are printed.
    bool quiet = false;

    void showMessage(Kind kind, const QString& text) override;
    void postMessage(Kind kind, const QString& text) override { showMessage(kind, text); }
    bool askOkCancel(Kind kind, const QString& text, Default preselected) override;
    // No command replaces unsaved work of a window; should one ask, nothing is lost.
    SaveAnswer askSaveDiscardCancel(const QString&) override { return SaveAnswer::Cancel; }
    // A file dialog takes `chosenFile`, the file the command line named (empty: cancelled).
    QString getOpenFileName(const QString&, const QString&, const QString&) override {
        return chosenFile;
    }
    QString getSaveFileName(const QString&, const QString&, const QString&,
                            const QString&) override {
        return chosenFile;
    }
    SaveChoice getSaveFileNameAndFilter(const QString&, const QString&,
                                        const QStringList& filters) override {
        return {chosenFile, filters.value(0)};
    }

    QString chosenFile;  // also the file an error is about
    int errorsShown = 0; // error messages printed so far
    QString lastError;   // the text of the last of them

private:
    QTextStream& m_err;
};
