#pragma once

#include "core/Prompts.h"

namespace platform {

// The message boxes and file dialogs of the running program: QMessageBox titled with the
// program's name and placed over the window that is active when it is asked for, and Qt's
// file dialogs.
class QtPrompts : public Prompts {
public:
    void showMessage(Kind kind, const QString& text) override;
    void postMessage(Kind kind, const QString& text) override;
    bool askOkCancel(Kind kind, const QString& text, Default preselected) override;
    SaveAnswer askSaveDiscardCancel(const QString& text) override;
    QString getOpenFileName(const QString& title, const QString& folder,
                            const QString& filter) override;
    QString getSaveFileName(const QString& title, const QString& folder, const QString& filter,
                            const QString& defaultSuffix) override;
    SaveChoice getSaveFileNameAndFilter(const QString& title, const QString& folder,
                                        const QStringList& filters) override;
};

} // namespace platform
