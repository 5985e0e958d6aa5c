#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Message boxes and file dialogs behind a small interface so core code can ask for them and
// tests can answer them; the windows provide the real ones, tests record what was asked.
class Prompts {
public:
    enum class Kind { Information, Confirmation, Error };
    // The button of a question that Enter presses: Cancel where OK would do something that
    // cannot be undone on a file the user may not have meant.
    enum class Default { Ok, Cancel };

    virtual ~Prompts() = default;

    // Shows `text` with a single OK button and returns when the user has closed it. Runs a
    // nested event loop: never call it from the receive path or the dispatcher.
    virtual void showMessage(Kind kind, const QString& text) = 0;

    // Shows `text` with a single OK button and returns at once; the box stays until the user
    // closes it. For code that must not run a nested event loop (the dispatcher).
    virtual void postMessage(Kind kind, const QString& text) = 0;

    // Shows `text` with OK and Cancel, `preselected` being the default button (Escape always
    // cancels); true when the user chose OK. Runs a nested event loop.
    virtual bool askOkCancel(Kind kind, const QString& text, Default preselected) = 0;

    // Asks what becomes of unsaved work before it would be replaced: Save (the default
    // button), Discard or Cancel (Escape). Runs a nested event loop.
    enum class SaveAnswer { Save, Discard, Cancel };
    virtual SaveAnswer askSaveDiscardCancel(const QString& text) = 0;

    // File dialogs. `filter` is a Qt name filter ("Script Files (*.spt)"). Each returns the
    // chosen path, or an empty string when the user cancelled. The save dialog appends
    // `defaultSuffix` (without the dot) to a typed name that has no extension.
    virtual QString getOpenFileName(const QString& title, const QString& folder,
                                    const QString& filter) = 0;
    virtual QString getSaveFileName(const QString& title, const QString& folder,
                                    const QString& filter, const QString& defaultSuffix) = 0;

    // A save dialog that offers several formats, one filter each; the first is chosen at the
    // start. Returns the path as typed or picked (empty: cancelled) and the filter chosen last.
    struct SaveChoice {
        QString path;
        QString filter;
    };
    virtual SaveChoice getSaveFileNameAndFilter(const QString& title, const QString& folder,
                                                const QStringList& filters) = 0;
};

} // namespace platform
